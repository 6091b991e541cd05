// The iteration loop: drives a started operation to its end, answering the
// provider's questions, and the step that follows an operation.
#include <array>

#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/zorTEFPaths.h"
#include "engine/Negacao.h"
#include "engine/zorTEF.h"
#include "platform/Env.h"

namespace vexa {
namespace {

using namespace cappta;

// Questions whose text holds one of these always go to the operator. Written
// in upper case: they are looked for in the upper-cased question.
constexpr std::array<const char16_t*, 3> kMarcadoresCancelamento = {
    u"CANCELADA", u"DESEJA TENTAR NOVAMENTE", u"PARA CANCELAR A TRANSAÇÃO ACIMA, DIGITE ABAIXO:"};

// The recognised questions, by row.
enum class Linha {
  kCreditoValidade,
  kCreditoCartao,
  kPredatado,
  kDataDDMMAA,
  kPrimeiraParcelaDias,
  kPrimeiraParcelaData,
  kParcelaAVista,
  kConsultarParcelas,
  kDebitoCartao,
  kCancelamentoCartao,
  kBomPara,
  kCreditoCodigo,
  kCancelamentoValidade,
  kQuatroUltimos,
  kDebitoCodigo,
  // kNenhuma is the answer of Reconhecer when no row matches, and such a question is passed to the
  // operator.
  kNenhuma,
};

// Pairs a question's exact text with its row. Matching compares the whole trimmed, upper-cased
// text, so an added word or a doubled inner space gives kNenhuma.
struct Pergunta {
  const char16_t* texto;
  Linha linha;
};

// Holds fifteen entries, one for each row other than kNenhuma, each row appearing once. Several
// rows share an answer in ResponderPergunta's switch, such as the two validity questions.
constexpr std::array<Pergunta, 15> kPerguntas = {{
    {u"Cartao Credito Data de Validade [MMAA]", Linha::kCreditoValidade},
    {u"Cartao Credito Digite o Cartao", Linha::kCreditoCartao},
    {u"Cartao Debito Pre-datado? 1-Sim 0-Nao", Linha::kPredatado},
    {u"Cartao Debito Data [DDMMAA] ?", Linha::kDataDDMMAA},
    {u"Cartao Debito Primeira parcela p/ [DD] dias ?", Linha::kPrimeiraParcelaDias},
    {u"Cartao Debito Primeira parcela. Data [DDMMAA] ?", Linha::kPrimeiraParcelaData},
    {u"Cartao Debito Parcela a vista? 1-Sim 0-Nao", Linha::kParcelaAVista},
    {u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao", Linha::kConsultarParcelas},
    {u"Cartao Debito Digite o Cartao", Linha::kDebitoCartao},
    {u"Cancelamento Digite o Cartao", Linha::kCancelamentoCartao},
    {u"Cartao Debito Bom Para [DDMMAA] ?", Linha::kBomPara},
    {u"Cartao Credito Codigo de Seguranca ?", Linha::kCreditoCodigo},
    {u"Cancelamento Data de Validade [MMAA]", Linha::kCancelamentoValidade},
    {u"Cartao Credito Digite 4 Ultimos Digitos", Linha::kQuatroUltimos},
    {u"Cartao Debito Codigo de Seguranca ?", Linha::kDebitoCodigo},
}};

// `maiuscula`: the question without line breaks, in upper case.
Linha Reconhecer(const std::u16string& maiuscula) {
  // The table in upper case, made once: the texts are plain ASCII, so the
  // locale cannot change their upper case.
  static const std::array<std::u16string, kPerguntas.size()> kMaiusculas = [] {
    // Built on the first call only, because the lambda initialises a function-local static.
    std::array<std::u16string, kPerguntas.size()> out;
    for (size_t i = 0; i < kPerguntas.size(); ++i) out[i] = UpperCase(kPerguntas[i].texto);
    return out;
  }();
  // Only the ends are trimmed. Example: "cartao credito codigo de seguranca ?\r\n " reaches here
  // upper-cased with CR LF removed by the caller, loses its trailing space here, and then matches
  // the credit security code row.
  const std::u16string chave = Trim(maiuscula);
  // A linear scan. The texts are distinct, so at most one row can match.
  for (size_t i = 0; i < kPerguntas.size(); ++i)
    if (kMaiusculas[i] == chave) return kPerguntas[i].linha;
  return Linha::kNenhuma;
}

// Raised with kNoInterface when the provider hands back no iteration, or an iteration without the
// interface its kind calls for. The exception ends the operation.
[[noreturn]] void SemInterface() { throw EComError(kNoInterface, u"Interface não suportada"); }

// Returns the pointer unchanged when it is set, so a call can be wrapped around the As... casts. A
// null pointer raises kNoInterface instead.
template <class T>
std::shared_ptr<T> Exigir(std::shared_ptr<T> p) {
  if (!p) SemInterface();
  return p;
}

}  // namespace

// Pulls iterations until an approval or a denial has been handled, and only those two write
// aResultado. Messages, questions and queries are answered and the loop continues. An exception
// from the provider or from a callback leaves the loop, and nothing further is sent.
void TzorTEF::ExecutarIteracoes(std::u16string& aResultado) {
  for (;;) {
    // A null iteration is treated like a missing interface.
    std::shared_ptr<IProviderIteration> iteracao = ObterCliente()->NextIteration();
    if (!iteracao) SemInterface();
    switch (iteracao->Kind()) {
      case kIteracaoAprovada:
        TratarAprovacao(aResultado, Exigir(iteracao->AsRespostaOperacaoAprovada()));
        break;
      case kIteracaoNegada:
        TratarRecusa(aResultado, Exigir(iteracao->AsDenial()));
        break;
      case kIteracaoMensagem:
        // The message goes to the progress callback first. The pause is then applied only for a
        // positive configured wait, in milliseconds.
        NotificarProgresso(Exigir(iteracao->AsMessage())->Text());
        if (FConfig->TempoEspera() > 0) platform::CurrentEnv()->SleepMilliseconds(FConfig->TempoEspera());
        break;
      case kIteracaoPergunta:
        ResponderPergunta(Exigir(iteracao->AsQuestion()));
        break;
      case kIteracaoConsulta:
        ResponderConsulta(Exigir(iteracao->AsQuery()));
        break;
      // Any other kind is skipped and the next iteration is requested.
      default:
        break;
    }
    // The loop exits only after an approval or a denial has been handled.
    std::int32_t kind = iteracao->Kind();
    if (kind == kIteracaoAprovada || kind == kIteracaoNegada) return;
  }
}

// Builds the approval text from the customer receipt plus CR LF, followed by the merchant receipt.
// The reduced receipt is used only when both are empty. Example: customer "C" and merchant "L"
// give "C\r\nL"; no receipts with reduced "R" gives "R"; all three empty gives "".
void TzorTEF::TratarAprovacao(std::u16string& aResultado, const std::shared_ptr<IRespostaOperacaoAprovada>& r) {
  // Cleared first so that text from an earlier operation cannot stay in the result.
  aResultado.clear();
  std::u16string cliente = r->CupomCliente();
  if (!cliente.empty()) aResultado = cliente + u"\r\n";
  std::u16string lojista = r->CupomLojista();
  if (!lojista.empty()) aResultado += lojista;
  if (aResultado.empty()) {
    std::u16string reduzido = r->CupomReduzido();
    if (!reduzido.empty()) aResultado = reduzido;
  }
  // The control number is taken from the assembled text rather than from a separate field. It
  // replaces the previous number even when no receipt text came.
  FUltimoNumeroControle = ExtrairNumeroControle(aResultado);
  // Kept as the approved response of the last operation.
  FRespostaOperacaoAprovada = r;
  // Recorded before FinalizarOperacao confirms it with the provider. The
  // open record already names the operation by kind, amount and time, so a
  // failed write does not stop it.
  FAprovacaoVista = true;
  try {
    FRegistro->AnotarAprovacao(FOperacaoAtual, FUltimoNumeroControle);
    // A session record is written only while a multi-card session is running, using the current
    // amount.
    if (FMultiTef->Ativado()) FMultiTef->AnotarAprovacao(FUltimoNumeroControle, FValorAtual);
  } catch (const std::exception& e) {
    NotificarProgresso(ExceptionMessage(e));
  }
}

// The text comes from the denial's code and reason. In the tests, code 4 with "Operação cancelada"
// reads "4,Operação cancelada".
void TzorTEF::TratarRecusa(std::u16string& aResultado, const std::shared_ptr<IProviderDenial>& d) {
  aResultado = TextoDaNegacao(d->Code(), d->Reason());
}

// Sends exactly one answer per question, unless something throws first. Cancellation markers are
// checked first, then the table, and anything unrecognised goes to the operator.
void TzorTEF::ResponderPergunta(const std::shared_ptr<IProviderQuestion>& q) {
  const std::u16string pergunta = q->Text();
  // Upper-cased once for the markers and the table alike.
  const std::u16string maiuscula = UpperCase(ReplaceAll(pergunta, u"\r\n", u""));
  // A marker may sit anywhere in the text, so a cancel notice followed by a known question still
  // goes to the operator.
  for (const char16_t* marcador : kMarcadoresCancelamento) {
    if (maiuscula.find(marcador) != std::u16string::npos) {
      EnviarResposta(PerguntarOperador(pergunta));
      return;
    }
  }
  const TzorTefCartao& c = *FCartao;
  std::u16string resposta;
  switch (Reconhecer(maiuscula)) {
    case Linha::kCreditoValidade:
    case Linha::kCancelamentoValidade:
      resposta = ValorOuPerguntar(c.CreditoDataVencimento(), pergunta);
      break;
    case Linha::kCreditoCartao:
    case Linha::kCancelamentoCartao:
      resposta = ValorOuPerguntar(c.NumeroCartao(), pergunta);
      break;
    case Linha::kPredatado:
      // Taken from the engine's flag, not from the card.
      resposta = FCrediarioPredatado ? u"1" : u"0";
      break;
    case Linha::kDataDDMMAA:
    case Linha::kPrimeiraParcelaData:
    case Linha::kBomPara:
      resposta = ValorOuPerguntar(c.CrediarioDataVencimento(), pergunta);
      break;
    case Linha::kPrimeiraParcelaDias:
      // Zero-padded to two digits: 5 gives "05", 0 gives "00", 30 gives "30".
      resposta = Format(u"%.2d", {std::int64_t{c.CrediarioDiaParcela()}});
      break;
    case Linha::kParcelaAVista:
      resposta = FParcelaAVista ? u"1" : u"0";
      break;
    case Linha::kConsultarParcelas:
      // Instalments are never consulted.
      resposta = u"0";
      break;
    // The answer is left empty on purpose, so EnviarResposta sends the no-answer action and the
    // card number is never supplied.
    case Linha::kDebitoCartao:
      break;
    case Linha::kCreditoCodigo:
    case Linha::kDebitoCodigo:
      // Both the credit and the debit security code questions use the credit code field.
      resposta = ValorOuPerguntar(c.CreditoCodigoSeguranca(), pergunta);
      break;
    case Linha::kQuatroUltimos: {
      const std::u16string& numero = c.NumeroCartao();
      // Sends the last four characters when the number is longer than four, and the whole number
      // otherwise. Example: "4111111111111234" gives "1234". An empty number sends the question to
      // the operator.
      resposta = ValorOuPerguntar(numero.size() > 4 ? numero.substr(numero.size() - 4) : numero, pergunta);
      break;
    }
    case Linha::kNenhuma:
      resposta = PerguntarOperador(pergunta);
      break;
  }
  // An empty answer here comes from the debit card row or from the operator giving nothing.
  EnviarResposta(resposta);
}

// Only a query about the last payment reaches the operator. Every other query is answered "0". CR
// LF is removed for the search only, and the operator sees the original text.
void TzorTEF::ResponderConsulta(const std::shared_ptr<IProviderQuery>& q) {
  const std::u16string consulta = q->Text();
  const std::u16string normalizada = ReplaceAll(consulta, u"\r\n", u"");
  EnviarResposta(ContainsText(normalizada, u"O ÚLTIMO PAGAMENTO DE") ? PerguntarOperador(consulta) : u"0");
}

// An empty answer is sent as a single space with kAcaoSemResposta, which the tests record as
// "SendAnswer( ,2)". A filled answer goes with kAcaoRespondida, recorded as "...,1".
void TzorTEF::EnviarResposta(const std::u16string& aResposta) {
  if (!aResposta.empty()) {
    ObterCliente()->SendAnswer(aResposta, kAcaoRespondida);
  } else {
    ObterCliente()->SendAnswer(u" ", kAcaoSemResposta);
  }
}

// Uses the callback unless none is set or the native pop-up setting is on. A cancelled dialog, or
// a callback that leaves the parameter untouched, gives "".
std::u16string TzorTEF::PerguntarOperador(const std::u16string& aPergunta) {
  if (!FOnParametrosRequisitados || FConfig->AbrirPopUpNativo()) {
    std::u16string valor;
    if (!platform::CurrentEnv()->InputBox(u"TEF", aPergunta, valor)) return {};
    return valor;
  }
  std::u16string parametro;
  FOnParametrosRequisitados(aPergunta, parametro);
  return parametro;
}

// A stored card value wins; the operator is asked only when it is empty.
std::u16string TzorTEF::ValorOuPerguntar(const std::u16string& aValor, const std::u16string& aPergunta) {
  return aValor.empty() ? PerguntarOperador(aPergunta) : aValor;
}

// Does nothing when the text holds no receipt. A cancellation with automatic printing is printed
// and not confirmed. Outside a session the provider confirms, then printing may follow. Inside a
// session the approval is counted, and the last card of the session triggers the confirm-or-undo
// prompt.
void TzorTEF::FinalizarOperacao(const std::u16string& aResultado, bool aCancelamento) {
  const bool via = ContemVia(aResultado);
  const bool automatica = FImpressao->ImpressaoAutomatica();
  const bool sessao = FMultiTef->Ativado();
  if (aCancelamento && via && automatica) {
    ImprimirSemPerderRecibo(aResultado);
  } else if (!sessao && via) {
    ObterCliente()->ConfirmPayments();
    if (automatica) ImprimirSemPerderRecibo(aResultado);
  } else if (via) {
    if (automatica) ImprimirSemPerderRecibo(aResultado);
    ++FQtdePagAutorizadosMultiTEF;
    // Example: in a two-card session the first approval makes the count 1 with no prompt, and the
    // second makes it 2, which equals the card count and triggers the prompt.
    if (FQtdePagAutorizadosMultiTEF == FMultiTef->QuantidadeCartoes()) {
      PerguntarConfirmacaoMultiTef();
      // Reset only after the prompt returns. If the prompt throws, the count stays at the full
      // number.
      FQtdePagAutorizadosMultiTEF = 0;
    }
  }
}

void TzorTEF::ImprimirSemPerderRecibo(const std::u16string& aResultado) {
  // The operation is approved (and maybe confirmed): a printer or export
  // failure must not make it look failed to the POS, which could charge
  // the customer twice. The failure is reported as progress instead.
  try {
    ImprimirOuExportar(aResultado);
  } catch (const std::exception& e) {
    // Only std::exception is caught, and its message becomes a progress notice.
    NotificarProgresso(ExceptionMessage(e));
  }
}

}  // namespace vexa
