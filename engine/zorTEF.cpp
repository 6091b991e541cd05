/*
 * Runs the engine's provider operations. Each one clears the printing state and checks its
 * arguments, then opens a durable record through OperacaoEmCurso before the provider client hears
 * of it. It then runs the provider's iterations and hands the result back, and the record is
 * closed or abandoned when that guard leaves scope. The guard works through engine state it shares
 * with the rest of the engine: FOperacaoAtual, FValorAtual and FAprovacaoVista. Because the checks
 * come before the guard, a refused call records nothing. Progress messages go to the callback and
 * to a per-day log file.
 */
#include "engine/zorTEF.h"

#include "common/ErrorText.h"
#include "common/zorTEFException.h"
#include "common/zorTEFPaths.h"
#include "engine/MensagemRetorno.h"
#include "platform/Env.h"

namespace vexa {
namespace {

// Zero-pads to at least two digits, e.g. 7 gives "07", 12 gives "12".
std::u16string Two(int v) { return Format(u"%.2d", {std::int64_t{v}}); }

// Date as "yyyy-mm-dd"; GravarLog also uses it as the log file's base name, so one log file exists
// per local day.
std::u16string DataArquivo(const platform::LocalDateTime& t) {
  return Format(u"%.4d", {std::int64_t{t.year}}) + u"-" + Two(t.month) + u"-" + Two(t.day);
}

// "[yyyy-mm-dd - hh:mm:ss]: message", with the user's time separator.
std::u16string LinhaDeLog(const std::u16string& aMessage) {
  // The clock and the regional time separator come from the current Env, so a test Env fixes both;
  // with ':' the stamp reads "[yyyy-mm-dd - hh:mm:ss]".
  auto* env = platform::CurrentEnv();
  platform::LocalDateTime t = env->Now();
  std::u16string s(1, env->Regional().timeSeparator);
  std::u16string carimbo =
      u"[" + DataArquivo(t) + u" - " + Two(t.hour) + s + Two(t.minute) + s + Two(t.second) + u"]";
  return Format(u"%s: %s", {carimbo, aMessage});
}

// Prepended by Autenticar to the message of any failure while authenticating or applying settings.
constexpr char16_t kPrefixoAutenticacao[] =
    u"O TEF cappta não foi inicializado corretamente ou não está instalado. Por favor, entre em contato com o "
    u"Suporte: ";

}  // namespace

// The record of one engine operation, open for the lifetime of this object
// (see the contract in zorTEF.h).
class TzorTEF::OperacaoEmCurso {
 public:
  // FExcecoes keeps the count of exceptions already in flight, so the destructor can tell a
  // failure inside this scope from one that was unwinding when the guard was built. If Abrir
  // throws, construction fails, no destructor runs and the caller never reaches the provider call.
  // FAprovacaoVista is reset so an approval seen by an earlier operation cannot make this one
  // abandon its record.
  OperacaoEmCurso(TzorTEF& aEngine, const std::u16string& aTipo, double aValor = 0, std::int32_t aParcelas = 0,
                  std::int32_t aForma = -1, const std::u16string& aOriginal = {})
      : FEngine(aEngine), FExcecoes(std::uncaught_exceptions()) {
    TzorOperacaoRegistrada op;
    op.Tipo = aTipo;
    op.Valor = aValor;
    op.Parcelas = aParcelas;
    op.Forma = aForma;
    op.Original = aOriginal;
    FEngine.FOperacaoAtual = FEngine.FRegistro->Abrir(op);
    FEngine.FValorAtual = aValor;
    FEngine.FAprovacaoVista = false;
  }
  // FOperacaoAtual is cleared before closing, so the engine shows no running operation even when
  // Fechar throws. Only a failure after an approval abandons the record, leaving it open for a
  // later process. Success, or a failure before any approval, closes it. Nothing may escape a
  // destructor during unwinding, hence the catch.
  ~OperacaoEmCurso() {
    const std::u16string id = FEngine.FOperacaoAtual;
    const bool falhou = std::uncaught_exceptions() > FExcecoes;
    FEngine.FOperacaoAtual.clear();
    try {
      if (falhou && FEngine.FAprovacaoVista) {
        FEngine.FRegistro->Abandonar(id);
      } else {
        FEngine.FRegistro->Fechar(id);
      }
    } catch (const std::exception&) {
      // The result is already on its way to the caller; a record that could
      // not be closed reads as interrupted, which is the safe side.
    }
  }
  // A copy would close the same record a second time when it is destroyed.
  OperacaoEmCurso(const OperacaoEmCurso&) = delete;
  OperacaoEmCurso& operator=(const OperacaoEmCurso&) = delete;

 private:
  TzorTEF& FEngine;
  int FExcecoes;
};

// The holder is built before the printing object and the multi-card session, which keep its
// pointer. The configuration is built before the session, which keeps it too. The record is built
// with no arguments.
TzorTEF::TzorTEF() {
  FConfig = std::make_unique<TzorTEFConfig>();
  FSingletonHolder = std::make_unique<TzorSingletonHolder>(&cappta::CoClienteCappta::Create);
  FCartao = std::make_unique<TzorTefCartao>();
  FImpressao = std::make_unique<TzorTEFImpressao>(FSingletonHolder.get());
  FRegistro = std::make_unique<TzorRegistroOperacoes>();
  FMultiTef = std::make_unique<TzorTefMultiTef>(FSingletonHolder.get(), FConfig.get(), this);
}

// Members are released in this explicit order, not in reverse declaration order; the record goes
// last, after the session and the configuration.
TzorTEF::~TzorTEF() {
  FSingletonHolder.reset();
  FImpressao.reset();
  FCartao.reset();
  FMultiTef.reset();
  FConfig.reset();
  FRegistro.reset();
}

// The reference is kept by the record and written into the records of the operations that follow.
void TzorTEF::SetReferenciaOperacao(const std::u16string& aReferencia) { FRegistro->SetReferencia(aReferencia); }

std::vector<TzorOperacaoRegistrada> TzorTEF::OperacoesInterrompidas() { return FRegistro->Interrompidas(); }

void TzorTEF::ReconhecerOperacaoInterrompida(const std::u16string& aId) { FRegistro->Reconhecer(aId); }

std::shared_ptr<cappta::IClienteCappta> TzorTEF::ObterCliente() { return FSingletonHolder->Tef(); }

// CheckConfig runs outside the try, so its exceptions reach the caller unchanged. Any failure from
// Authenticate or ApplySettings is rewrapped with the support prefix. Authentication opens no
// record.
void TzorTEF::Autenticar() {
  CheckConfig();
  try {
    std::int32_t code = ObterCliente()->Authenticate(FConfig->CNPJ(), FConfig->NumeroPDV(),
                                                      FConfig->ChaveAutenticacao());
    NotificarProgresso(MensagemRetorno(code));
    auto settings = cappta::CoConfiguracoes::Create();
    settings->SetShowOwnMessages(FConfig->ExibirMensagemGpplus());
    ObterCliente()->ApplySettings(settings);
  } catch (const std::exception& e) {
    throw EzorTEFAutenticaException(kPrefixoAutenticacao + ExceptionMessage(e));
  }
}

// The kind is checked before the guard, so an invalid kind writes no record.
std::u16string TzorTEF::Pagar(double aValor, std::int32_t aParcelas, TPagamento aPagamento) {
  IniciarEstadoImpressao();
  if (aPagamento != pgCredito && aPagamento != pgDebito && aPagamento != pgCrediario) {
    throw EzorTEFCheckParams(kFmt, u"Forma de pagamento inválida: %d. Use 0 (crédito), 1 (débito) ou 2 (crediário).",
                             {std::int64_t{aPagamento}}, FConfig->DiretorioLog());
  }
  // A single installment turns the provider's installment option off for credit.
  FParcelaAVista = aParcelas == 1;
  // Built before the switch, so the opening line is written before any provider call; it closes or
  // abandons when the function returns or throws.
  OperacaoEmCurso registro(*this, u"pagamento", aValor, aParcelas, aPagamento);
  switch (aPagamento) {
    case pgCredito: {
      auto detalhes = cappta::CoDetalhesCredito::Create();
      detalhes->SetInstallmentCount(aParcelas);
      detalhes->SetInstallmentsEnabled(!FParcelaAVista);
      detalhes->SetFinancingType(FCartao->CreditoTipoParcelamento());
      ObterCliente()->StartCreditPayment(aValor, detalhes);
      break;
    }
    case pgDebito:
      // Debit clears the store-credit flag and store credit sets it.
      FCrediarioPredatado = false;
      ObterCliente()->StartDebitPayment(aValor);
      break;
    case pgCrediario: {
      FCrediarioPredatado = true;
      auto detalhes = cappta::CoDetalhesCrediario::Create();
      detalhes->SetInstallmentCount(aParcelas);
      ObterCliente()->StartStoreCreditPayment(aValor, detalhes);
      break;
    }
  }
  std::u16string resultado;
  // ExecutarIteracoes fills the result; FinalizarOperacao then handles it as a payment (false).
  // Both run while the record is still open.
  ExecutarIteracoes(resultado);
  FinalizarOperacao(resultado, false);
  return resultado;
}

// The password is handed only to the provider; the record gets the control number as its original,
// so the password never reaches the journal.
std::u16string TzorTEF::Cancelar(const std::u16string& aSenha, const std::u16string& aNumeroControle) {
  IniciarEstadoImpressao();
  if (aSenha.empty()) throw EzorTEFCheckParams(u"A senha não foi informada", FConfig->DiretorioLog());
  if (aNumeroControle.empty())
    throw EzorTEFCheckParams(u"O número de controle não foi informado", FConfig->DiretorioLog());
  // Refused before recording while a multi-card session is active.
  if (FMultiTef->Ativado())
    throw EzorTEFException(u"Não é possível Cancelar um cupom com uma sessão multitef em andamento.",
                           FConfig->DiretorioLog());
  OperacaoEmCurso registro(*this, u"cancelamento", 0, 0, -1, aNumeroControle);
  ObterCliente()->StartCancellation(aSenha, aNumeroControle);
  std::u16string resultado;
  ExecutarIteracoes(resultado);
  FinalizarOperacao(resultado, true);
  return resultado;
}

std::u16string TzorTEF::Reimprimir(TVia aVia, const std::u16string& aNumeroControle) {
  IniciarEstadoImpressao();
  if (FMultiTef->Ativado())
    throw EzorTEFException(u"Não é possível reimprimir um cupom com uma sessão multitef em andamento.",
                           FConfig->DiretorioLog());
  // An empty control number falls back to the last one seen. When both are empty the provider
  // reprints its last receipt and the record's original stays empty.
  std::u16string numero = aNumeroControle.empty() ? FUltimoNumeroControle : aNumeroControle;
  OperacaoEmCurso registro(*this, u"reimpressao", 0, 0, -1, numero);
  if (numero.empty()) {
    ObterCliente()->StartReprintLast(aVia);
  } else {
    ObterCliente()->StartReprint(numero, aVia);
  }
  std::u16string resultado;
  ExecutarIteracoes(resultado);
  // These two provider texts are reported as progress instead of printed; an empty result prints
  // nothing.
  if (ContainsText(resultado, u"5,Transação não encontrada ou não autorizada") ||
      ContainsText(resultado, u"Ocorreu um problema inesperado")) {
    NotificarProgresso(resultado);
  } else if (!resultado.empty()) {
    ImprimirOuExportar(resultado);
  }
  return resultado;
}

// Maps the public enum to the provider's data kinds 1, 2 and 3. Any other value raises before a
// record is opened.
std::u16string TzorTEF::InformacaoPinPad(TInformacaoPinPad aDado) {
  IniciarEstadoImpressao();
  std::int32_t tipo = 0;
  switch (aDado) {
    case inCPF:
      tipo = 1;
      break;
    case inTelefone:
      tipo = 2;
      break;
    case inSenha:
      tipo = 3;
      break;
    default:
      throw EzorTEFCheckParams(kFmt,
                               u"Tipo de informação do PinPad inválido: %d. Use 0 (CPF), 1 (telefone) ou 2 (senha).",
                               {std::int64_t{aDado}}, FConfig->DiretorioLog());
  }
  // The guard outlives the return expression, so the record closes only after the read has
  // returned or thrown.
  OperacaoEmCurso registro(*this, u"pinpad");
  auto requisicao = cappta::CoRequisicaoInformacaoPinpad::Create();
  requisicao->SetDataKind(tipo);
  return ObterCliente()->ReadPinPad(requisicao);
}

// The log line is stamped before the callback runs, so it carries the time the message arrived.
// Without a callback nothing is logged, but FMensagemIteracao is always updated.
void TzorTEF::NotificarProgresso(const std::u16string& aMessage) {
  if (FOnProgress) {
    std::u16string linha = LinhaDeLog(aMessage);
    FOnProgress(aMessage);
    GravarLog(linha);
  }
  FMensagemIteracao = aMessage;
}

// The log directory is created when missing. Each line is appended to the file named after the
// current local date, e.g. "yyyy-mm-dd.log".
void TzorTEF::GravarLog(const std::u16string& aLine) {
  std::u16string dir = ResolverCaminho(FConfig->DiretorioLog());
  auto* env = platform::CurrentEnv();
  if (!env->DirectoryExists(dir)) env->CreateDirectories(dir);
  std::u16string arquivo = IncludeTrailingPathDelimiter(dir) + DataArquivo(env->Now()) + u".log";
  FSingletonHolder->OrvoUtils().AppendToFile(aLine, arquivo);
}

// With a callback, only the answer "1", after trimming, confirms. An empty or any other answer
// undoes the session's payments. Without a callback, the Env's OK/Cancel dialog decides.
void TzorTEF::PerguntarConfirmacaoMultiTef() {
  bool confirmar = false;
  if (FOnParametrosRequisitados) {
    std::u16string resposta;
    FOnParametrosRequisitados(u"Transações Aprovadas.\r\n1-para confirmar as transações ou 2-para desfazê-las.",
                              resposta);
    confirmar = Trim(resposta) == u"1";
  } else {
    confirmar = platform::CurrentEnv()->ConfirmOkCancel(
        u"Transações Aprovadas.\r\nClique em \"OK\" para confirmar as transações ou \"Cancelar\" para "
        u"desfazê-las.");
  }
  if (confirmar) {
    FMultiTef->ConfirmarPagamentos();
  } else {
    FMultiTef->CancelarPagamentos();
  }
}

}  // namespace vexa
