/*
 * Wraps the engine's configuration, multi-payment, card data and printing objects, plus an
 * approved-operation response, as automation objects whose methods are all noexcept and return an
 * HResult. Each adapter class sends every accessor through its own Chamar template. Chamar passes
 * SafeCallRegistrada the interface id, the prog id, the adapter's registry, the call name, a
 * callable that serializes the arguments to JSON, DesfechoOk, and a body. The body first resolves
 * the weakly held engine object, so an adapter whose engine object is gone raises inside that
 * guarded body. Getters reset their out parameter before the call. The Criar helper at the end
 * builds each adapter with make_shared inside SafeCall.
 */
#include "automation/zorTefAutomacao.h"

#include "automation/AutomationError.h"
#include "automation/DataHoraTexto.h"
#include "platform/Env.h"

namespace vexa::automation {
namespace {

// One message per adapter kind, raised as EzorAutomacaoException when that adapter's weak
// reference no longer locks. kSemOperacaoAprovada is the exception: it is raised when a response
// adapter holds no approved response.
constexpr char16_t kConfigSemVinculo[] =
    u"O objeto de configuração não está vinculado a um controle zorVexa ativo.";
constexpr char16_t kMultiTefSemVinculo[] = u"O objeto MultiTEF não está vinculado a um controle zorVexa ativo.";
constexpr char16_t kCartaoSemVinculo[] =
    u"O objeto de dados do cartão não está vinculado a um controle zorVexa ativo.";
constexpr char16_t kImpressaoSemVinculo[] =
    u"O objeto de impressão não está vinculado a um controle zorVexa ativo.";
constexpr char16_t kSemOperacaoAprovada[] =
    u"Não há operação aprovada para consultar: nenhum pagamento foi aprovado neste controle.";

// The engine object behind `ref`, kept alive for the call; raises when the
// adapter is bound to nothing.
template <class T>
std::shared_ptr<T> Vinculado(const std::weak_ptr<T>& ref, const char16_t* semVinculo) {
  // lock() yields null for an expired or empty weak_ptr, which becomes the exception below. On
  // success the caller holds shared ownership, so the engine object cannot be destroyed while the
  // call runs.
  std::shared_ptr<T> objeto = ref.lock();
  if (!objeto) throw EzorAutomacaoException(semVinculo);
  return objeto;
}

// Passed by name as the argument producer for parameterless calls, matching the shape of the
// lambdas that return TArgumentosChamada().Json(). It yields an empty JSON object.
std::string SemArgumentos() { return "{}"; }

}  // namespace

// --- TzorTefConfigX -----------------------------------------------------------------

template <class A, class F>
HResult TzorTefConfigX::Chamar(const char* chamada, A&& argumentos, F&& body) noexcept {
  // The argument producer is forwarded as a callable, not evaluated here, so building the JSON is
  // left to SafeCallRegistrada. The temporary shared_ptr from Vinculado lives to the end of the
  // full-expression, so the TzorTEFConfig reference given to body stays valid for the whole body.
  return SafeCallRegistrada(IID_IzorTefConfig, kProgId_zorTefConfigX, fRegistro.get(), chamada,
                            std::forward<A>(argumentos), DesfechoOk,
                            [&] { body(*Vinculado(fTefConfig, kConfigSemVinculo)); });
}

HResult TzorTefConfigX::get_CNPJ(std::u16string& Value) noexcept {
  // Cleared first, so a call that fails (for example on an unbound adapter) hands back an empty
  // string rather than whatever the caller passed in.
  Value.clear();
  return Chamar("Config.get_CNPJ", SemArgumentos, [&](TzorTEFConfig& c) { Value = c.CNPJ(); });
}
HResult TzorTefConfigX::put_CNPJ(const std::u16string& Value) noexcept {
  // Setters capture Value by reference in both lambdas. The logged value and the applied value are
  // therefore the same object, and both lambdas must run before put_CNPJ returns.
  return Chamar("Config.put_CNPJ", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetCNPJ(Value); });
}
HResult TzorTefConfigX::get_NumeroPDV(std::int32_t& Value) noexcept {
  // Numeric getters default to 0 on failure, the counterpart of clear() for strings.
  Value = 0;
  return Chamar("Config.get_NumeroPDV", SemArgumentos, [&](TzorTEFConfig& c) { Value = c.NumeroPDV(); });
}
HResult TzorTefConfigX::put_NumeroPDV(std::int32_t Value) noexcept {
  return Chamar("Config.put_NumeroPDV", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetNumeroPDV(Value); });
}
HResult TzorTefConfigX::get_ChaveAutenticacao(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Config.get_ChaveAutenticacao", SemArgumentos,
                [&](TzorTEFConfig& c) { Value = c.ChaveAutenticacao(); });
}
HResult TzorTefConfigX::put_ChaveAutenticacao(const std::u16string& Value) noexcept {
  // The authentication key is recorded through Segredo with true as its third argument instead of
  // Texto. The card adapter uses Segredo with false for the expiry date and security code, and
  // with true for the card number.
  return Chamar("Config.put_ChaveAutenticacao", [&] { return TArgumentosChamada().Segredo("Value", Value, true).Json(); },
                [&](TzorTEFConfig& c) { c.SetChaveAutenticacao(Value); });
}
HResult TzorTefConfigX::get_DiretorioLog(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Config.get_DiretorioLog", SemArgumentos, [&](TzorTEFConfig& c) { Value = c.DiretorioLog(); });
}
HResult TzorTefConfigX::put_DiretorioLog(const std::u16string& Value) noexcept {
  return Chamar("Config.put_DiretorioLog", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetDiretorioLog(Value); });
}
HResult TzorTefConfigX::get_TempoEspera(std::int32_t& Value) noexcept {
  Value = 0;
  return Chamar("Config.get_TempoEspera", SemArgumentos, [&](TzorTEFConfig& c) { Value = c.TempoEspera(); });
}
HResult TzorTefConfigX::put_TempoEspera(std::int32_t Value) noexcept {
  return Chamar("Config.put_TempoEspera", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetTempoEspera(Value); });
}
HResult TzorTefConfigX::get_AbrirPopUpNativo(VariantBool& Value) noexcept {
  // Boolean getters default to kVariantFalse and convert the engine's value with ParaVariantBool.
  Value = kVariantFalse;
  return Chamar("Config.get_AbrirPopUpNativo", SemArgumentos,
                [&](TzorTEFConfig& c) { Value = ParaVariantBool(c.AbrirPopUpNativo()); });
}
HResult TzorTefConfigX::put_AbrirPopUpNativo(VariantBool Value) noexcept {
  // The VariantBool is logged as a raw number, while the engine receives it only after
  // DeVariantBool.
  return Chamar("Config.put_AbrirPopUpNativo", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetAbrirPopUpNativo(DeVariantBool(Value)); });
}
HResult TzorTefConfigX::get_ExibirMensagemGpplus(VariantBool& Value) noexcept {
  Value = kVariantFalse;
  return Chamar("Config.get_ExibirMensagemGpplus", SemArgumentos,
                [&](TzorTEFConfig& c) { Value = ParaVariantBool(c.ExibirMensagemGpplus()); });
}
HResult TzorTefConfigX::put_ExibirMensagemGpplus(VariantBool Value) noexcept {
  return Chamar("Config.put_ExibirMensagemGpplus", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFConfig& c) { c.SetExibirMensagemGpplus(DeVariantBool(Value)); });
}

// --- TzorTefMultiVexa ---------------------------------------------------------------

template <class A, class F>
HResult TzorTefMultiVexa::Chamar(const char* chamada, A&& argumentos, F&& body) noexcept {
  // Same pattern as the configuration adapter, but bound through fTefMultTef and reporting under
  // the multi-payment interface id and prog id.
  return SafeCallRegistrada(IID_IzorTefMultiTef, kProgId_zorTefMultVexa, fRegistro.get(), chamada,
                            std::forward<A>(argumentos), DesfechoOk,
                            [&] { body(*Vinculado(fTefMultTef, kMultiTefSemVinculo)); });
}

HResult TzorTefMultiVexa::Iniciar(std::int32_t aQtdCartoes) noexcept {
  // aQtdCartoes is logged and passed to the engine unchanged. No range check happens in this
  // adapter.
  return Chamar("MultiTef.Iniciar", [&] { return TArgumentosChamada().Numero("aQtdCartoes", aQtdCartoes).Json(); },
                [&](TzorTefMultiTef& m) { m.Iniciar(aQtdCartoes); });
}
HResult TzorTefMultiVexa::ConfirmarPagamentos() noexcept {
  // ConfirmarPagamentos and CancelarPagamentos take no arguments and only forward to the engine,
  // so any ordering rule relative to Iniciar lives in TzorTefMultiTef.
  return Chamar("MultiTef.ConfirmarPagamentos", SemArgumentos, [&](TzorTefMultiTef& m) { m.ConfirmarPagamentos(); });
}
HResult TzorTefMultiVexa::CancelarPagamentos() noexcept {
  return Chamar("MultiTef.CancelarPagamentos", SemArgumentos, [&](TzorTefMultiTef& m) { m.CancelarPagamentos(); });
}

// --- TzorTefCartaoX -----------------------------------------------------------------

template <class A, class F>
HResult TzorTefCartaoX::Chamar(const char* chamada, A&& argumentos, F&& body) noexcept {
  // Card adapter calls resolve fTefCartao and raise kCartaoSemVinculo when it does not lock.
  return SafeCallRegistrada(IID_IzorTefCartao, kProgId_zorTefCartaoX, fRegistro.get(), chamada,
                            std::forward<A>(argumentos), DesfechoOk,
                            [&] { body(*Vinculado(fTefCartao, kCartaoSemVinculo)); });
}

HResult TzorTefCartaoX::get_CreditoDataVencimento(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Cartao.get_CreditoDataVencimento", SemArgumentos,
                [&](TzorTefCartao& c) { Value = c.CreditoDataVencimento(); });
}
HResult TzorTefCartaoX::put_CreditoDataVencimento(const std::u16string& Value) noexcept {
  return Chamar("Cartao.put_CreditoDataVencimento", [&] { return TArgumentosChamada().Segredo("Value", Value, false).Json(); },
                [&](TzorTefCartao& c) { c.SetCreditoDataVencimento(Value); });
}
HResult TzorTefCartaoX::get_NumeroCartao(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Cartao.get_NumeroCartao", SemArgumentos, [&](TzorTefCartao& c) { Value = c.NumeroCartao(); });
}
HResult TzorTefCartaoX::put_NumeroCartao(const std::u16string& Value) noexcept {
  return Chamar("Cartao.put_NumeroCartao", [&] { return TArgumentosChamada().Segredo("Value", Value, true).Json(); },
                [&](TzorTefCartao& c) { c.SetNumeroCartao(Value); });
}
HResult TzorTefCartaoX::get_CreditoTipoParcelamento(TParcelamento& Value) noexcept {
  // The default of 0, cast to TParcelamento, is what a failed call returns. On success the
  // engine's value is cast to the enum without validation.
  Value = static_cast<TParcelamento>(0);
  return Chamar("Cartao.get_CreditoTipoParcelamento", SemArgumentos,
                [&](TzorTefCartao& c) { Value = static_cast<TParcelamento>(c.CreditoTipoParcelamento()); });
}
HResult TzorTefCartaoX::put_CreditoTipoParcelamento(TParcelamento Value) noexcept {
  // The log records the full Value, but the engine receives it after ByteBaixo, so the logged and
  // applied values can differ if Value is outside what ByteBaixo keeps.
  return Chamar("Cartao.put_CreditoTipoParcelamento", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTefCartao& c) { c.SetCreditoTipoParcelamento(ByteBaixo(Value)); });
}
HResult TzorTefCartaoX::get_CrediarioDataVencimento(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Cartao.get_CrediarioDataVencimento", SemArgumentos,
                [&](TzorTefCartao& c) { Value = c.CrediarioDataVencimento(); });
}
HResult TzorTefCartaoX::put_CrediarioDataVencimento(const std::u16string& Value) noexcept {
  // The installment-plan due date is logged with Texto, unlike the credit due date, which goes
  // through Segredo.
  return Chamar("Cartao.put_CrediarioDataVencimento", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTefCartao& c) { c.SetCrediarioDataVencimento(Value); });
}
HResult TzorTefCartaoX::get_CrediarioDiaParcela(std::int32_t& Value) noexcept {
  Value = 0;
  return Chamar("Cartao.get_CrediarioDiaParcela", SemArgumentos,
                [&](TzorTefCartao& c) { Value = c.CrediarioDiaParcela(); });
}
HResult TzorTefCartaoX::put_CrediarioDiaParcela(std::int32_t Value) noexcept {
  return Chamar("Cartao.put_CrediarioDiaParcela", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTefCartao& c) { c.SetCrediarioDiaParcela(Value); });
}
HResult TzorTefCartaoX::get_CreditoCodigoSeguranca(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Cartao.get_CreditoCodigoSeguranca", SemArgumentos,
                [&](TzorTefCartao& c) { Value = c.CreditoCodigoSeguranca(); });
}
HResult TzorTefCartaoX::put_CreditoCodigoSeguranca(const std::u16string& Value) noexcept {
  // The security code uses Segredo with false, the same flag as the credit expiry date.
  return Chamar("Cartao.put_CreditoCodigoSeguranca", [&] { return TArgumentosChamada().Segredo("Value", Value, false).Json(); },
                [&](TzorTefCartao& c) { c.SetCreditoCodigoSeguranca(Value); });
}

// --- TzorTefImpressaoX --------------------------------------------------------------

template <class A, class F>
HResult TzorTefImpressaoX::Chamar(const char* chamada, A&& argumentos, F&& body) noexcept {
  // Printing adapter calls resolve fTefImpressao and raise kImpressaoSemVinculo when it does not
  // lock.
  return SafeCallRegistrada(IID_IzorTefImpressao, kProgId_zorTefImpressaoX, fRegistro.get(), chamada,
                            std::forward<A>(argumentos), DesfechoOk,
                            [&] { body(*Vinculado(fTefImpressao, kImpressaoSemVinculo)); });
}

HResult TzorTefImpressaoX::get_NomeImpressora(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Impressao.get_NomeImpressora", SemArgumentos,
                [&](TzorTEFImpressao& i) { Value = i.NomeImpressora(); });
}
HResult TzorTefImpressaoX::put_NomeImpressora(const std::u16string& Value) noexcept {
  return Chamar("Impressao.put_NomeImpressora", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTEFImpressao& i) { i.SetNomeImpressora(Value); });
}
HResult TzorTefImpressaoX::get_ModeloRtm(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Impressao.get_ModeloRtm", SemArgumentos, [&](TzorTEFImpressao& i) { Value = i.ModeloRtm(); });
}
HResult TzorTefImpressaoX::put_ModeloRtm(const std::u16string& Value) noexcept {
  return Chamar("Impressao.put_ModeloRtm", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTEFImpressao& i) { i.SetModeloRtm(Value); });
}
HResult TzorTefImpressaoX::get_DiretorioImpressao(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("Impressao.get_DiretorioImpressao", SemArgumentos,
                [&](TzorTEFImpressao& i) { Value = i.DiretorioImpressao(); });
}
HResult TzorTefImpressaoX::put_DiretorioImpressao(const std::u16string& Value) noexcept {
  return Chamar("Impressao.put_DiretorioImpressao", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); },
                [&](TzorTEFImpressao& i) { i.SetDiretorioImpressao(Value); });
}
HResult TzorTefImpressaoX::get_ModoExportacao(TmodoExportacao& Value) noexcept {
  // A failed read reports meTXT rather than a zero cast.
  Value = meTXT;
  return Chamar("Impressao.get_ModoExportacao", SemArgumentos,
                [&](TzorTEFImpressao& i) { Value = static_cast<TmodoExportacao>(i.ModoExportacao()); });
}
HResult TzorTefImpressaoX::put_ModoExportacao(TmodoExportacao Value) noexcept {
  // The adapter's TmodoExportacao is narrowed with ByteBaixo and then cast to the engine's
  // TModoExportacao; the two names differ in case.
  return Chamar("Impressao.put_ModoExportacao", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFImpressao& i) { i.SetModoExportacao(static_cast<TModoExportacao>(ByteBaixo(Value))); });
}
HResult TzorTefImpressaoX::get_ModoImpressao(TModoImpressao& Value) noexcept {
  // A failed read reports miImprimir.
  Value = miImprimir;
  return Chamar("Impressao.get_ModoImpressao", SemArgumentos,
                [&](TzorTEFImpressao& i) { Value = static_cast<TModoImpressao>(i.ModoImpressao()); });
}
HResult TzorTefImpressaoX::put_ModoImpressao(TModoImpressao Value) noexcept {
  // Same narrowing as put_ModoExportacao, with the target named explicitly as
  // vexa::TModoImpressao.
  return Chamar("Impressao.put_ModoImpressao", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); }, 
      [&](TzorTEFImpressao& i) { i.SetModoImpressao(static_cast<vexa::TModoImpressao>(ByteBaixo(Value))); });
}
HResult TzorTefImpressaoX::get_ImpressaoAutomatica(VariantBool& Value) noexcept {
  Value = kVariantFalse;
  return Chamar("Impressao.get_ImpressaoAutomatica", SemArgumentos,
                [&](TzorTEFImpressao& i) { Value = ParaVariantBool(i.ImpressaoAutomatica()); });
}
HResult TzorTefImpressaoX::put_ImpressaoAutomatica(VariantBool Value) noexcept {
  return Chamar("Impressao.put_ImpressaoAutomatica", [&] { return TArgumentosChamada().Numero("Value", Value).Json(); },
                [&](TzorTEFImpressao& i) { i.SetImpressaoAutomatica(DeVariantBool(Value)); });
}
HResult TzorTefImpressaoX::get_UltimoErro(std::u16string& Value) noexcept {
  Value.clear();
  // UltimoErro is exposed read-only: this adapter has no matching put.
  return Chamar("Impressao.get_UltimoErro", SemArgumentos, [&](TzorTEFImpressao& i) { Value = i.UltimoErro(); });
}

// --- TzorRespostaOperacaoAprovadaX ----------------------------------------------------

std::shared_ptr<cappta::IRespostaOperacaoAprovada> TzorRespostaOperacaoAprovadaX::Resposta() const {
  // A null FRespostaOpAprovada means no payment was approved, and it is reported as an exception,
  // not an empty result. The returned copy of the shared_ptr keeps the response alive during the
  // caller's full-expression.
  if (!FRespostaOpAprovada) throw EzorAutomacaoException(kSemOperacaoAprovada);
  return FRespostaOpAprovada;
}

template <class F>
HResult TzorRespostaOperacaoAprovadaX::Chamar(const char* chamada, F&& body) noexcept {
  // No argument producer is taken because every member of this adapter is a parameterless getter,
  // so SemArgumentos is always used. Resposta() runs inside the guarded body, so the no-approval
  // exception surfaces through SafeCallRegistrada.
  return SafeCallRegistrada(IID_IzorRespostaOperacaoAprovada, kProgId_zorRespostaOperacaoAprovadaX, FRegistro.get(),
                            chamada, SemArgumentos, DesfechoOk, [&] { body(*Resposta()); });
}

template <class F>
HResult TzorRespostaOperacaoAprovadaX::Texto(const char* chamada, std::u16string& Value, F&& ler) noexcept {
  // Shared by the string getters: clear first so failure yields "", then assign whatever the
  // reader lambda returns from the response.
  Value.clear();
  return Chamar(chamada, [&](cappta::IRespostaOperacaoAprovada& r) { Value = ler(r); });
}

HResult TzorRespostaOperacaoAprovadaX::get_CodigoAutorizacaoAdquirente(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_CodigoAutorizacaoAdquirente", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.CodigoAutorizacaoAdquirente(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_CupomCliente(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_CupomCliente", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.CupomCliente(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_CupomLojista(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_CupomLojista", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.CupomLojista(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_CupomReduzido(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_CupomReduzido", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.CupomReduzido(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_NomeAdquirente(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_NomeAdquirente", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.NomeAdquirente(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_NomeBandeiraCartao(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_NomeBandeiraCartao", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.NomeBandeiraCartao(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_NumeroControle(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_NumeroControle", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.NumeroControle(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_DataHoraAutorizacao(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_DataHoraAutorizacao", Value, [](cappta::IRespostaOperacaoAprovada& r) {
    // The text depends on the current environment's regional settings at call time, so the same
    // authorization timestamp can be formatted differently under different regional settings.
    return FormatarDataHoraGeral(r.DataHoraAutorizacao(), platform::CurrentEnv()->Regional());
  });
}
HResult TzorRespostaOperacaoAprovadaX::get_CodigoBandeiraCartao(std::int32_t& Value) noexcept {
  // The one non-string getter calls Chamar directly, since Texto only fills a u16string, and uses
  // 0 as its failure default.
  Value = 0;
  return Chamar("RespostaOperacaoAprovada.get_CodigoBandeiraCartao",
                [&](cappta::IRespostaOperacaoAprovada& r) { Value = r.CodigoBandeiraCartao(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_NumeroCartaoCliente(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_NumeroCartaoCliente", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.NumeroCartaoCliente(); });
}
HResult TzorRespostaOperacaoAprovadaX::get_NumeroAfiliacao(std::u16string& Value) noexcept {
  return Texto("RespostaOperacaoAprovada.get_NumeroAfiliacao", Value,
               [](cappta::IRespostaOperacaoAprovada& r) { return r.NumeroAfiliacao(); });
}

// --- creators of the companions -------------------------------------------------------

namespace {
// Generic creator: Classe must be convertible to Interface through shared_ptr. The reset comes
// first so that if construction throws inside SafeCall, the caller's pointer is left null rather
// than pointing at a previous object.
template <class Classe, class Interface>
HResult Criar(std::shared_ptr<Interface>& Value, const TGuid& iid, const char16_t* progId) noexcept {
  Value.reset();
  // make_shared allocates the adapter with no arguments. A newly created adapter therefore holds
  // none of its engine links or response, and its calls raise the matching unbound or no-approval
  // message.
  return SafeCall(iid, progId, [&] { Value = std::make_shared<Classe>(); });
}
}  // namespace

HResult CozorTefConfigX::Create(std::shared_ptr<IzorTefConfig>& Value) noexcept {
  // Each creator pairs a concrete adapter with the interface id and prog id that its own Chamar
  // reports, keeping the creation and call logs under the same identity.
  return Criar<TzorTefConfigX>(Value, IID_IzorTefConfig, kProgId_zorTefConfigX);
}
HResult CozorTefMultVexa::Create(std::shared_ptr<IzorTefMultiTef>& Value) noexcept {
  return Criar<TzorTefMultiVexa>(Value, IID_IzorTefMultiTef, kProgId_zorTefMultVexa);
}
HResult CozorTefCartaoX::Create(std::shared_ptr<IzorTefCartao>& Value) noexcept {
  return Criar<TzorTefCartaoX>(Value, IID_IzorTefCartao, kProgId_zorTefCartaoX);
}
HResult CozorTefImpressaoX::Create(std::shared_ptr<IzorTefImpressao>& Value) noexcept {
  return Criar<TzorTefImpressaoX>(Value, IID_IzorTefImpressao, kProgId_zorTefImpressaoX);
}
HResult CozorRetornoLojistaX::Create(std::shared_ptr<IRetornoLojista>& Value) noexcept {
  // The two return creators use the same Criar path, with their own interface ids and prog ids.
  return Criar<TzorRetornoLojistaX>(Value, IID_IRetornoLojista, kProgId_zorRetornoLojistaX);
}
HResult CozorRetornoClienteX::Create(std::shared_ptr<IRetornoCliente>& Value) noexcept {
  return Criar<TzorRetornoClienteX>(Value, IID_IRetornoCliente, kProgId_zorRetornoClienteX);
}
HResult CozorRespostaOperacaoAprovadaX::Create(std::shared_ptr<IzorRespostaOperacaoAprovada>& Value) noexcept {
  // The response adapter created here raises kSemOperacaoAprovada from every getter for as long as
  // its FRespostaOpAprovada stays null.
  return Criar<TzorRespostaOperacaoAprovadaX>(Value, IID_IzorRespostaOperacaoAprovada,
                                              kProgId_zorRespostaOperacaoAprovadaX);
}

}  // namespace vexa::automation
