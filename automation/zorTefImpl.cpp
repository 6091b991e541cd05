/*
 * Adapts each IzorVexa member to one owned payment engine. Every member runs its engine work
 * inside a Chamar overload: the one-argument overload wraps the work in SafeCall, and the others
 * wrap it in SafeCallRegistrada, which also logs the call with masked arguments and an outcome to
 * the record of calls that the control shares with its companions. InitializeControl creates the
 * engine, points its progress and question callbacks at forwarders that reach the single sink set
 * by Advise, and builds the companions over parts of the engine. Receipt-copy objects are built by
 * CriarRetorno. The destructor detaches the engine before freeing it.
 */
#include "automation/zorTefImpl.h"

#include "automation/AutomationError.h"

namespace vexa::automation {
namespace {

// Writes the record's four fields through the object's own members, in this
// order; the first that fails ends it with its status (and its record).
template <class Objeto, class Registro>
HResult EscreverCampos(Objeto& objeto, const Registro& registro) noexcept {
  HResult status = objeto.put_Bandeira(registro.Bandeira);
  if (Succeeded(status)) status = objeto.put_DataHora(registro.DataHora);
  if (Succeeded(status)) status = objeto.put_Valor(registro.Valor);
  if (Succeeded(status)) status = objeto.put_NumeroControle(registro.NumeroControle);
  return status;
}

}  // namespace

// Whatever InitializeControl throws leaves the constructor; CozorVexa::Create turns that into a
// status through SafeCall.
TzorVexa::TzorVexa() { InitializeControl(); }

void TzorVexa::InitializeControl() {
  // The engine comes first because every later step binds to it or to one of its parts.
  FTef = std::make_shared<TzorTEF>();
  // The record is built before the companions because each companion receives it.
  FRegistroChamadas = std::make_shared<TzorRegistroChamadas>(FTef);
  // Both lambdas capture this, so they must not outlive the control; the destructor clears them
  // before the engine can go.
  FTef->SetOnProgress([this](const std::u16string& aMessage) { EncaminharProgresso(aMessage); });
  FTef->SetOnParametrosRequisitados(
      [this](const std::u16string& aMensagem, std::u16string& aParametro) { EncaminharParametros(aMensagem, aParametro); });
  // The companions keep weak references: they lapse when the engine is freed.
  FConfig = std::make_shared<TzorTefConfigX>(std::shared_ptr<TzorTEFConfig>(FTef, &FTef->Config()), FRegistroChamadas);
  // Same aliasing form as the configuration line: the count is shared with FTef while the pointer
  // targets the engine's multi-card part.
  FMultiTef =
      std::make_shared<TzorTefMultiVexa>(std::shared_ptr<TzorTefMultiTef>(FTef, &FTef->MultiTef()), FRegistroChamadas);
  FCartao = std::make_shared<TzorTefCartaoX>(std::shared_ptr<TzorTefCartao>(FTef, &FTef->Cartao()), FRegistroChamadas);
  FImpressao = std::make_shared<TzorTefImpressaoX>(std::shared_ptr<TzorTEFImpressao>(FTef, &FTef->Impressao()),
                                                   FRegistroChamadas);
  // Built with no engine part; Pagar links it to the engine's response only after a payment
  // returns normally.
  FRespostaOperacaoAprovada = std::make_shared<TzorRespostaOperacaoAprovadaX>(FRegistroChamadas);
}

TzorVexa::~TzorVexa() {
  if (FTef) {
    // Moving into a local empties FTef first, so anything that reaches Engine() while the engine
    // is torn down gets EzorAutomacaoException rather than a half-destroyed engine.
    std::shared_ptr<TzorTEF> tef = std::move(FTef);
    tef->SetOnProgress(nullptr);
    tef->SetOnParametrosRequisitados(nullptr);
    // If nothing else shares ownership, the engine is freed here with both callbacks already cut.
    // The remaining members are destroyed afterwards in reverse declaration order, FTef last,
    // which is already empty.
    tef.reset();
  }
}

TzorTEF& TzorVexa::Engine() const {
  // FTef is empty only after the destructor has moved it out, so this throw happens only during
  // destruction.
  if (!FTef) throw EzorAutomacaoException(u"O controle zorVexa está sendo destruído.");
  return *FTef;
}

template <class F>
HResult TzorVexa::Chamar(F&& body) noexcept {
  // No record entry is made; only SafeCall's status and error handling apply.
  return SafeCall(IID_IzorVexa, kProgId_zorVexa, std::forward<F>(body));
}

template <class A, class D, class F>
HResult TzorVexa::Chamar(const char* chamada, A&& argumentos, D&& desfecho, F&& body) noexcept {
  // FRegistroChamadas.get() passes the record without sharing ownership; the record stays alive
  // because the control holds it for the whole call.
  return SafeCallRegistrada(IID_IzorVexa, kProgId_zorVexa, FRegistroChamadas.get(), chamada,
                            std::forward<A>(argumentos), std::forward<D>(desfecho), std::forward<F>(body));
}

template <class F>
HResult TzorVexa::Chamar(const char* chamada, F&& body) noexcept {
  // Members with nothing to log use the argument text "{}" and the plain DesfechoOk outcome.
  return Chamar(chamada, [] { return std::string("{}"); }, DesfechoOk, std::forward<F>(body));
}

// --- event forwarding -------------------------------------------------------------------

void TzorVexa::EncaminharProgresso(const std::u16string& aMessage) {
  // A local reference: the sink may disconnect itself while it is called.
  std::shared_ptr<IzorVexaEvents> sink = FEvents;
  // The message is logged before the sink check, so progress is recorded even when no sink is
  // connected.
  if (FRegistroChamadas->Ligado()) FRegistroChamadas->RegistrarProgresso(aMessage);
  if (!sink) return;
  try {
    // The sink's returned HResult is ignored, so a failing sink does not stop the engine.
    sink->OnProgress(aMessage);
  } catch (...) {
    // The container's failures never reach the engine.
  }
}

void TzorVexa::EncaminharParametros(const std::u16string& aMensagem, std::u16string& aParametro) {
  // Same local copy as in EncaminharProgresso, for the same reason.
  std::shared_ptr<IzorVexaEvents> sink = FEvents;
  if (sink) {
    try {
      // The sink writes its answer straight into the engine's variable; an answer it wrote before
      // throwing is kept.
      sink->OnParametrosRequisitados(aMensagem, aParametro);
    } catch (...) {
      // The engine goes on with whatever its variable holds now.
    }
  }
  // Whether it was answered, never the answer (it may be card data).
  if (FRegistroChamadas->Ligado()) FRegistroChamadas->RegistrarPergunta(aMensagem, sink != nullptr, !aParametro.empty());
}

HResult TzorVexa::Advise(std::shared_ptr<IzorVexaEvents> aSink) noexcept {
  // A null sink is refused and leaves any current connection untouched.
  if (!aSink) return kE_POINTER;
  // Only one sink at a time: a second Advise fails without replacing the first.
  if (FEvents) return kCONNECT_E_CANNOTCONNECT;
  FEvents = std::move(aSink);
  return kS_OK;
}

HResult TzorVexa::Unadvise() noexcept {
  // Unadvise with no sink connected reports that there is no connection.
  if (!FEvents) return kCONNECT_E_NOCONNECTION;
  FEvents.reset();
  return kS_OK;
}

// --- IzorVexa ---------------------------------------------------------------------------

HResult TzorVexa::LoadConfig(const std::u16string& aConfigFile) noexcept {
  return Chamar(
      "LoadConfig", [&] { return TArgumentosChamada().Texto("aConfigFile", aConfigFile).Json(); }, DesfechoOk,
      [&] { Engine().LoadConfig(aConfigFile); });
}

HResult TzorVexa::SaveConfig(const std::u16string& aConfigFile) noexcept {
  return Chamar(
      "SaveConfig", [&] { return TArgumentosChamada().Texto("aConfigFile", aConfigFile).Json(); }, DesfechoOk,
      [&] { Engine().SaveConfig(aConfigFile); });
}

HResult TzorVexa::CheckConfig() noexcept {
  return Chamar("CheckConfig", [&] { Engine().CheckConfig(); });
}

HResult TzorVexa::Cancelar(const std::u16string& aSenha, const std::u16string& aNumeroControle,
                           std::u16string& Value) noexcept {
  // Cleared before the call so a failure leaves Value empty instead of whatever the caller passed
  // in.
  Value.clear();
  // The outcome is derived from the returned text together with the engine's last control number,
  // which is read after the body has run.
  return Chamar(
      "Cancelar",
      [&] {
        // The password goes through Segredo and the control number as plain text, so only the
        // password is masked in the record.
        return TArgumentosChamada().Segredo("aSenha", aSenha, false).Texto("aNumeroControle", aNumeroControle).Json();
      },
      [&] { return DesfechoDoResultado(Value, Engine().UltimoNumeroControle()); },
      [&] { Value = Engine().Cancelar(aSenha, aNumeroControle); });
}

HResult TzorVexa::Pagar(double aValor, std::int32_t aParcelas, TPagamento aPagamento, std::u16string& Value) noexcept {
  Value.clear();
  return Chamar(
      "Pagar",
      [&] {
        return TArgumentosChamada()
            .Numero("aValor", aValor)
            .Numero("aParcelas", aParcelas)
            .Numero("aPagamento", aPagamento)
            .Json();
      },
      [&] { return DesfechoDoResultado(Value, Engine().UltimoNumeroControle()); },
      [&] {
        // Taken once, so the engine call and the binding below use the same engine reference.
        TzorTEF& tef = Engine();
        // The cast keeps the full value. The engine, not the cast, rejects unknown kinds: 256 is
        // reported as 256, although its low byte is 0.
        std::u16string resultado = tef.Pagar(aValor, aParcelas, static_cast<vexa::TPagamento>(aPagamento));
        // Only after the engine returned normally.
        FRespostaOperacaoAprovada->Vincular(tef.RespostaOperacaoAprovada());
        // Value is set only after the binding succeeded; if Vincular throws, Value stays cleared.
        Value = std::move(resultado);
      });
}

HResult TzorVexa::Reimprimir(TVia aVia, const std::u16string& aNumeroControle, std::u16string& Value) noexcept {
  Value.clear();
  return Chamar(
      "Reimprimir",
      [&] { return TArgumentosChamada().Numero("aVia", aVia).Texto("aNumeroControle", aNumeroControle).Json(); },
      [&] { return DesfechoDoResultado(Value, Engine().UltimoNumeroControle()); },
      [&] { Value = Engine().Reimprimir(static_cast<vexa::TVia>(aVia), aNumeroControle); });
}

HResult TzorVexa::Exportar(const std::u16string& aConteudoTef, const std::u16string& aNomeArquivo) noexcept {
  return Chamar(
      "Exportar",
      [&] {
        // The receipt text goes through Comprovante rather than Texto, so it is logged under that
        // rule and not as plain text.
        return TArgumentosChamada().Comprovante("aConteudoTef", aConteudoTef).Texto("aNomeArquivo", aNomeArquivo).Json();
      },
      DesfechoOk, [&] { Engine().Exportar(aConteudoTef, aNomeArquivo); });
}

HResult TzorVexa::InformacaoPinPad(TInformacaoPinPad aDado, std::u16string& Value) noexcept {
  Value.clear();
  // What the customer typed is never recorded.
  return Chamar(
      "InformacaoPinPad", [&] { return TArgumentosChamada().Numero("aDado", aDado).Json(); }, DesfechoOk,
      [&] { Value = Engine().InformacaoPinPad(static_cast<vexa::TInformacaoPinPad>(aDado)); });
}

template <class Objeto, class Interface, class Ler>
HResult TzorVexa::CriarRetorno(const char* chamada, const std::u16string& aRetornoTxt,
                               std::shared_ptr<Interface>& Value, Ler&& ler) noexcept {
  // Reset first: on every failure path the caller's pointer is left empty, even if it already held
  // an object.
  Value.reset();
  // Default-constructs whatever record type the reader returns; it is filled inside the call.
  decltype(ler()) registro;
  std::shared_ptr<Objeto> objeto;
  HResult status = Chamar(
      chamada, [&] { return TArgumentosChamada().Comprovante("aRetornoTxt", aRetornoTxt).Json(); }, DesfechoOk,
      [&] {
        // Parsing runs inside Chamar, so a text that the engine rejects becomes an error status
        // with a recorded description.
        registro = ler();
        objeto = std::make_shared<Objeto>();
      });
  // On failure the new object, if any, is dropped here and Value stays empty.
  if (Failed(status)) return status;
  // The fields are written outside Chamar and before Registrar, so these setter calls do not
  // appear in the record as calls made by the POS.
  status = EscreverCampos(*objeto, registro);
  if (Failed(status)) return status;
  // Its fields written, the POS's own calls on it go to the record.
  objeto->Registrar(FRegistroChamadas);
  Value = std::move(objeto);
  return kS_OK;
}

HResult TzorVexa::GetRetornoLojista(const std::u16string& aRetornoTxt,
                                    std::shared_ptr<IRetornoLojista>& Value) noexcept {
  // Only Objeto is named explicitly; Interface and Ler are deduced from Value and the lambda.
  return CriarRetorno<TzorRetornoLojistaX>("GetRetornoLojista", aRetornoTxt, Value,
                                           [&] { return Engine().GetRetornoLojista(aRetornoTxt); });
}

HResult TzorVexa::GetRetornoCliente(const std::u16string& aRetornoTxt,
                                    std::shared_ptr<IRetornoCliente>& Value) noexcept {
  return CriarRetorno<TzorRetornoClienteX>("GetRetornoCliente", aRetornoTxt, Value,
                                           [&] { return Engine().GetRetornoCliente(aRetornoTxt); });
}

HResult TzorVexa::get_Config(std::shared_ptr<IzorTefConfig>& Value) noexcept {
  // Always the same companion built by InitializeControl; no engine access and no record entry, so
  // it succeeds even when the engine cannot be reached.
  Value = FConfig;
  return kS_OK;
}

HResult TzorVexa::get_MultiTef(std::shared_ptr<IzorTefMultiTef>& Value) noexcept {
  Value = FMultiTef;
  return kS_OK;
}

HResult TzorVexa::get_Cartao(std::shared_ptr<IzorTefCartao>& Value) noexcept {
  Value = FCartao;
  return kS_OK;
}

HResult TzorVexa::get_UltimoNumeroControle(std::u16string& Value) noexcept {
  Value.clear();
  // Logged with the default empty arguments; the value returned is not part of the outcome.
  return Chamar("get_UltimoNumeroControle", [&] { Value = Engine().UltimoNumeroControle(); });
}

HResult TzorVexa::put_UltimoNumeroControle(const std::u16string& Value) noexcept {
  return Chamar(
      "put_UltimoNumeroControle", [&] { return TArgumentosChamada().Texto("Value", Value).Json(); }, DesfechoOk,
      [&] { Engine().SetUltimoNumeroControle(Value); });
}

HResult TzorVexa::get_Impressao(std::shared_ptr<IzorTefImpressao>& Value) noexcept {
  Value = FImpressao;
  return kS_OK;
}

HResult TzorVexa::get_Versao(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("get_Versao", [&] { Value = Engine().Versao(); });
}

HResult TzorVexa::Autenticar() noexcept {
  return Chamar("Autenticar", [&] { Engine().Autenticar(); });
}

HResult TzorVexa::get_MensagemIteracao(std::u16string& Value) noexcept {
  Value.clear();
  return Chamar("get_MensagemIteracao", [&] { Value = Engine().MensagemIteracao(); });
}

HResult TzorVexa::get_RespostaOperacaoAprovada(std::shared_ptr<IzorRespostaOperacaoAprovada>& Value) noexcept {
  Value = FRespostaOperacaoAprovada;
  return kS_OK;
}

HResult TzorVexa::Imprimir(const std::u16string& aConteudoTef) noexcept {
  return Chamar(
      "Imprimir", [&] { return TArgumentosChamada().Comprovante("aConteudoTef", aConteudoTef).Json(); }, DesfechoOk,
      [&] { Engine().Imprimir(aConteudoTef); });
}

// --- creator ------------------------------------------------------------------------------

HResult CozorVexa::Create(std::shared_ptr<IzorVexaControl>& Value) noexcept {
  Value.reset();
  // Any construction failure comes back as SafeCall's status, with Value left reset.
  return SafeCall(IID_IzorVexa, kProgId_zorVexa, [&] { Value = std::make_shared<TzorVexa>(); });
}

}  // namespace vexa::automation
