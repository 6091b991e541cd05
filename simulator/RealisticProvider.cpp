/*
 * Simulates the card provider by playing each operation as a queue of steps that the automation
 * pulls one at a time through NextIteration. The Cliente object sends every call through Chamar,
 * where injected faults can fire before or after the call. The Start... methods reset the sale and
 * queue messages, questions and denials. Each question carries a continuation that SendAnswer
 * runs, so the rest of the flow is queued only as answers arrive. Approvals are built when they
 * are fetched, and that is when payments and reversals are written to a journal file that persists
 * between runs. The same journal drives pending-payment prompts, confirm and undo, reprints and
 * the reconciliation done by Consultar.
 */
#include "simulator/RealisticProvider.h"

#include <cmath>
#include <optional>
#include <vector>

#include "common/CivilDate.h"
#include "common/ComError.h"
#include "common/TextUtils.h"
#include "common/zorTEFPaths.h"
#include "simulator/ProviderObjects.h"
#include "simulator/ReciboDeHomologacao.h"

namespace vexa::sim {
namespace {

using namespace cappta;
using platform::LocalDateTime;

// Denial codes and reasons.
constexpr std::int32_t kNaoAutenticado = 1;
constexpr std::int32_t kRequisicaoInvalida = 3;
constexpr std::int32_t kCanceladaOperador = 4;
constexpr std::int32_t kNaoEncontrada = 5;
constexpr std::int32_t kNegadaRede = 6;
constexpr std::int32_t kSessaoMultiCartoes = 10;
constexpr std::int32_t kErroCartao = 13;
constexpr std::int32_t kValorInvalido = 14;
const std::u16string kMotivoNaoEncontrada = u"Transação não encontrada ou não autorizada";
const std::u16string kMotivoCanceladaOperador = u"Operação cancelada pelo operador";
const std::u16string kMotivoNaoAutenticado = u"Terminal não autenticado";
const std::u16string kMotivoDentroDaSessao =
    u"Uma reimpressão ou cancelamento foi executada dentro de uma sessão multi-cartões";

// Runs a write to the journal; a file that cannot be written fails the
// provider call with EComError.
template <class F>
void GravarNoDiario(F&& gravar) {
  try {
    gravar();
  } catch (const platform::EnvError& e) {
    throw EComError(kUnspecifiedFailure, u"Não foi possível gravar o diário do simulador: " + U16(e.what()));
  }
}

// Confirms (or undoes) the payments `controles`, all with one record.
void Resolver(Diario& d, const std::vector<std::u16string>& controles, bool confirmar) {
  GravarNoDiario([&] {
    if (confirmar) d.GravarConfirmacao(controles);
    else d.GravarDesfazimento(controles);
  });
}

// The payments of the journal not confirmed nor undone yet.
std::vector<std::u16string> Pendentes(const Diario& d) {
  std::vector<std::u16string> pendentes;
  // Only the control numbers are kept. The order is the order in which the journal lists its
  // pending payments.
  for (const auto& [controle, t] : d.Pendentes()) pendentes.push_back(controle);
  return pendentes;
}

// Runs a read of an older record from the journal; a file that cannot be
// read fails the provider call with EComError.
template <class F>
auto LerDoDiario(F&& ler) {
  try {
    return ler();
  } catch (const platform::EnvError& e) {
    throw EComError(kUnspecifiedFailure, u"Não foi possível ler o diário do simulador: " + U16(e.what()));
  }
}

// --- calendar -------------------------------------------------------------------
LocalDateTime DataCivil(std::int64_t dias) {
  // The inverse of Dias: turns a day count back into a date, setting only the year, month and day.
  const CivilDate c = CivilFromDays(dias);
  LocalDateTime r;
  r.year = c.year;
  r.month = c.month;
  r.day = c.day;
  return r;
}

std::int64_t Dias(const LocalDateTime& d) { return DaysFromCivil(d.year, d.month, d.day); }

// An automation date: days since 30/12/1899, the fraction being the time.
double DataAutomacao(const LocalDateTime& d) {
  // For example, 31/12/1899 at 00:00 gives 1.0, and 30/12/1899 at 12:00 gives 0.5, because 43200
  // seconds are half of 86400.
  return static_cast<double>(Dias(d) - DaysFromCivil(1899, 12, 30)) +
         (d.hour * 3600.0 + d.minute * 60.0 + d.second) / 86400.0;
}

bool SoDigitos(const std::u16string& s) {
  // An empty string is never all digits, so an empty answer fails every format check built on
  // this.
  if (s.empty()) return false;
  for (char16_t c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// Reads n characters at pos as an int. Every caller first checks the text with SoDigitos, so
// std::stoi only ever sees digits.
int Num(const std::u16string& s, size_t pos, size_t n) { return std::stoi(U8(s.substr(pos, n))); }

// DDMMAA as a date of this century; false when it is no calendar date.
bool LerDDMMAA(const std::u16string& texto, LocalDateTime& d) {
  if (texto.size() != 6 || !SoDigitos(texto)) return false;
  d = {};
  d.day = Num(texto, 0, 2);
  d.month = Num(texto, 2, 2);
  // Two-digit years map to 2000–2099, so "010199" reads as 01/01/2099.
  d.year = 2000 + Num(texto, 4, 2);
  if (d.month < 1 || d.month > 12 || d.day < 1) return false;
  // Converting the date to a day count and back moves an impossible day into the next month. For
  // example, 31/04 becomes 01/05, so the day no longer matches and the date is rejected.
  return DataCivil(Dias(d)).day == d.day;  // rejects 31/04 and 29/02 of common years
}

// Keeps only the last two digits and zero-pads them, so 7 gives "07" and 2025 gives "25". Years
// therefore go through IntToStr instead.
std::u16string Dois(int v) { return Format(u"%.2d", {std::int64_t{v % 100}}); }

std::u16string DataTexto(const LocalDateTime& d) {
  // For example, 5 March 2025 prints as "05/03/2025".
  return Dois(d.day) + u"/" + Dois(d.month) + u"/" + IntToStr(d.year);
}

std::u16string DataHoraTexto(const LocalDateTime& d) {
  return DataTexto(d) + u" " + Dois(d.hour) + u":" + Dois(d.minute);
}

// "1234,56"
std::u16string Reais(std::int64_t centavos) {
  // Whole reais, a comma, then two-digit cents. For example, 123456 gives "1234,56" and 5 gives
  // "0,05".
  return IntToStr(centavos / 100) + u"," + Dois(static_cast<int>(centavos % 100));
}

std::u16string Mascarado(const std::u16string& final4) { return u"************" + final4; }

std::u16string Final4(const std::u16string& cartao) {
  // A card of four characters or fewer is returned whole.
  return cartao.size() <= 4 ? cartao : cartao.substr(cartao.size() - 4);
}

struct Bandeira {
  std::u16string nome;
  std::int32_t codigo;
};

Bandeira BandeiraDe(const std::u16string& cartao) {
  // The brand comes from the card's first digit only. An empty card or any unlisted first digit
  // falls to HIPERCARD, code 5.
  switch (cartao.empty() ? u'0' : cartao[0]) {
    case u'4': return {u"VISA", 1};
    case u'5': return {u"MASTERCARD", 2};
    case u'6': return {u"ELO", 3};
    case u'3': return {u"AMEX", 4};
    default: return {u"HIPERCARD", 5};
  }
}

std::u16string Autorizacao(const std::u16string& controle) {
  // A control number maps to a six-digit code in 100000..999999 when it is non-negative. For
  // example, control 123: 123*48271 = 5937333, mod 900000 is 537333, plus 100000 gives "637333".
  const long long n = std::stoll(U8(controle));
  return IntToStr(100000 + (n * 48271) % 900000);
}

// A typed card number is accepted only if it is exactly 16 digits.
bool CartaoValido(const std::u16string& s) { return s.size() == 16 && SoDigitos(s); }

// Financing type 1 prints as ADM and any other value as LOJA. For example, credit in 3
// installments with financing 2 gives "CREDITO PARCELADO LOJA 3X". One installment or fewer counts
// as à vista.
std::u16string Descricao(const Transacao& t) {
  switch (t.tipo) {
    case TipoTransacao::kCredito:
      if (t.parcelas <= 1) return u"CREDITO A VISTA";
      return u"CREDITO PARCELADO " + std::u16string(t.financiamento == 1 ? u"ADM " : u"LOJA ") +
             IntToStr(t.parcelas) + u"X";
    case TipoTransacao::kDebito: return u"DEBITO A VISTA";
    case TipoTransacao::kCrediario:
      return t.parcelas <= 1 ? u"CREDIARIO A VISTA" : u"CREDIARIO " + IntToStr(t.parcelas) + u"X";
    case TipoTransacao::kEstorno: return u"CANCELAMENTO";
  }
  return {};
}

}  // namespace

// --- the client object ---------------------------------------------------------------

template <class F>
auto RealisticProvider::Chamar(const char* nome, F&& chamada) {
  // Fault injection wraps every client call. A fault registered "before" fires without running the
  // call. A fault registered "after" fires once the call has already changed state, for example
  // after a queued step or a journal write.
  if (const FalhaInjetada* f = falhas_.Antes(nome)) Disparar(*f, nome);
  auto r = chamada();
  if (const FalhaInjetada* f = falhas_.Depois(nome)) Disparar(*f, nome);
  return r;
}

void RealisticProvider::Disparar(const FalhaInjetada& f, const char* nome) {
  // A power-loss fault ends the process through SimularQueda, which never returns. Any other fault
  // surfaces as an EComError with the configured status and text.
  if (f.queda) SimularQueda(queda_, nome, f.ocorrencia, f.depois);
  throw EComError(f.status, f.descricao);
}

class RealisticProvider::Cliente : public IClienteCappta {
 public:
  explicit Cliente(RealisticProvider* p) : p_(p) {}

  std::int32_t StartCancellation(const std::u16string& senha, const std::u16string& controle) override {
    // The comma operator runs the void provider method and then yields 0, the success value
    // returned by every Start... call. A refused operation is reported later as a denial step, not
    // through this return value.
    return p_->Chamar("StartCancellation", [&] { return p_->IniciarCancelamento(senha, controle), 0; });
  }
  std::int32_t StartDebitPayment(double valor) override {
    return p_->Chamar("StartDebitPayment", [&] { return p_->IniciarDebito(valor), 0; });
  }
  std::int32_t StartStoreCreditPayment(double valor, std::shared_ptr<IDetalhesCrediario> detalhes) override {
    return p_->Chamar("StartStoreCreditPayment", [&] {
      // Only details objects created by this provider can be read. Any other implementation, or a
      // null pointer, fails with kNoInterface.
      auto* d = dynamic_cast<detail::DetalhesCrediario*>(detalhes.get());
      if (d == nullptr) throw EComError(kNoInterface, u"Detalhes do crediário inválidos");
      p_->IniciarCrediario(valor, d->count);
      return 0;
    });
  }
  std::int32_t StartCreditPayment(double valor, std::shared_ptr<IDetalhesCredito> detalhes) override {
    return p_->Chamar("StartCreditPayment", [&] {
      auto* d = dynamic_cast<detail::DetalhesCredito*>(detalhes.get());
      if (d == nullptr) throw EComError(kNoInterface, u"Detalhes do crédito inválidos");
      p_->IniciarCredito(valor, d->enabled, d->financing, d->count);
      return 0;
    });
  }
  std::int32_t StartReprint(const std::u16string& controle, std::int32_t via) override {
    return p_->Chamar("StartReprint", [&] { return p_->IniciarReimpressao(controle, false, via), 0; });
  }
  std::int32_t StartReprintLast(std::int32_t via) override {
    return p_->Chamar("StartReprintLast", [&] { return p_->IniciarReimpressao({}, true, via), 0; });
  }
  std::int32_t StartMultiCardSession(std::int32_t cartoes) override {
    return p_->Chamar("StartMultiCardSession", [&] { return p_->IniciarSessao(cartoes), 0; });
  }
  std::int32_t ConfirmPayments() override {
    return p_->Chamar("ConfirmPayments", [&] { return p_->Confirmar(), 0; });
  }
  std::int32_t UndoPayments() override {
    return p_->Chamar("UndoPayments", [&] { return p_->Desfazer(), 0; });
  }
  std::int32_t SendAnswer(const std::u16string& resposta, std::int32_t acao) override {
    return p_->Chamar("SendAnswer", [&] { return p_->Responder(resposta, acao), 0; });
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& chave) override {
    // Authenticate is the one call that returns the provider's result directly: 0 when accepted, 1
    // when refused.
    return p_->Chamar("Authenticate", [&] { return p_->Autenticar(cnpj, terminal, chave); });
  }
  std::shared_ptr<IProviderIteration> NextIteration() override {
    return p_->Chamar("NextIteration", [&] { return p_->ProximaIteracao(); });
  }
  std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> request) override {
    return p_->Chamar("ReadPinPad", [&] {
      auto* r = dynamic_cast<detail::RequisicaoPinpad*>(request.get());
      // A request object that is null or of a foreign type reads as kind 0, which LerPinPad
      // rejects with an EComError.
      return p_->LerPinPad(r != nullptr ? r->kind : 0);
    });
  }
  std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes>) override {
    // The settings are ignored, but the call still goes through Chamar, so faults can be injected
    // here as well.
    return p_->Chamar("ApplySettings", [] { return 0; });
  }

 private:
  RealisticProvider* p_;
};

RealisticProvider::RealisticProvider(ConfiguracaoSimulador configuracao) : cfg_(std::move(configuracao)) {
  // The fault table is loaded from the configuration on construction and again on each
  // Reconfigurar.
  falhas_.Definir(cfg_.falhas);
}
RealisticProvider::~RealisticProvider() = default;

void RealisticProvider::Reconfigurar(ConfiguracaoSimulador configuracao) {
  cfg_ = std::move(configuracao);
  // Only the configuration and the fault table are replaced. An already opened journal keeps the
  // file it was opened with.
  falhas_.Definir(cfg_.falhas);
}


// The client keeps a raw pointer to this provider, so the provider must outlive every client it
// hands out.
std::shared_ptr<IClienteCappta> RealisticProvider::CreateClienteCappta() { return std::make_shared<Cliente>(this); }
std::shared_ptr<IConfiguracoes> RealisticProvider::CreateConfiguracoes() {
  return std::make_shared<detail::Configuracoes>();
}
std::shared_ptr<IDetalhesCredito> RealisticProvider::CreateDetalhesCredito() {
  return std::make_shared<detail::DetalhesCredito>();
}
std::shared_ptr<IDetalhesCrediario> RealisticProvider::CreateDetalhesCrediario() {
  return std::make_shared<detail::DetalhesCrediario>();
}
std::shared_ptr<IRequisicaoInformacaoPinpad> RealisticProvider::CreateRequisicaoInformacaoPinpad() {
  return std::make_shared<detail::RequisicaoPinpad>();
}

std::u16string RealisticProvider::ArquivoDiario() {
  // The journal is created lazily on the first use, and its path is fixed from then on.
  if (!diario_) {
    const std::u16string& nome = cfg_.arquivoDiario;
    // A path is treated as absolute if it starts with a slash or backslash, or if its second
    // character is a drive colon, as in "C:". Any other path is taken relative to the current
    // directory.
    const bool absoluto = (!nome.empty() && (nome[0] == u'/' || nome[0] == u'\\')) ||
                          (nome.size() > 1 && nome[1] == u':');
    diario_ = std::make_unique<Diario>(absoluto ? nome : GetDiretorioAtual() + nome);
  }
  return diario_->Arquivo();
}

const Diario& RealisticProvider::Journal() { return CarregarDiario(); }

Diario& RealisticProvider::CarregarDiario() {
  // Called for its side effect: it makes sure diario_ exists before it is loaded.
  ArquivoDiario();
  try {
    // The file is reloaded on every call, so each operation sees records written by other runs
    // that share the same journal.
    diario_->Carregar();
  } catch (const platform::EnvError& e) {
    throw EComError(kUnspecifiedFailure, u"Não foi possível ler o diário do simulador: " + U16(e.what()));
  }
  return *diario_;
}

void RealisticProvider::Pausa() {
  // Applies the configured latency to each NextIteration and each PIN pad read. Zero or a negative
  // value means no delay.
  if (cfg_.latenciaMs > 0) platform::CurrentEnv()->SleepMilliseconds(cfg_.latenciaMs);
}

// --- authentication, settings, PIN pad -----------------------------------------------

std::int32_t RealisticProvider::Autenticar(const std::u16string& cnpj, std::int32_t terminal,
                                           const std::u16string& chave) {
  bool ok;
  // When a CNPJ is configured, the credentials must match it, the terminal and the key exactly.
  // Without one, any well-formed credentials are accepted: 14 digits, a terminal from 1 to 999,
  // and a key that is not blank.
  if (!cfg_.cnpj.empty()) {
    ok = cnpj == cfg_.cnpj && terminal == cfg_.terminal && chave == cfg_.chave;
  } else {
    ok = cnpj.size() == 14 && SoDigitos(cnpj) && terminal >= 1 && terminal <= 999 && !Trim(chave).empty();
  }
  // Every attempt overwrites the authenticated flag, so a failed attempt also logs out a terminal
  // that was authenticated before. The CNPJ and terminal printed on receipts change only on
  // success.
  autenticado_ = ok;
  if (ok) {
    cnpjAutenticado_ = cnpj;
    terminalAutenticado_ = terminal;
  }
  return ok ? 0 : 1;
}

std::u16string RealisticProvider::LerPinPad(std::int32_t tipo) {
  Pausa();
  // Kinds 1 to 3 return the configured CPF, phone number and PIN. Any other kind throws instead of
  // returning a denial step.
  switch (tipo) {
    case 1: return cfg_.cpfPinPad;
    case 2: return cfg_.telefonePinPad;
    case 3: return cfg_.senhaPinPad;
    default:
      throw EComError(kUnspecifiedFailure, u"Tipo de informação do pinpad inválido: " + IntToStr(tipo));
  }
}

// --- steps ------------------------------------------------------------------------------

void RealisticProvider::Mensagem(const std::u16string& texto) {
  // Steps are only appended here. ProximaIteracao hands them out in the order they were queued.
  Etapa e;
  e.passo.kind = kIteracaoMensagem;
  e.passo.texto = texto;
  etapas_.push_back(std::move(e));
}

void RealisticProvider::Perguntar(const std::u16string& texto,
                                  std::function<void(const std::u16string&, bool)> resposta) {
  Etapa e;
  e.passo.kind = kIteracaoPergunta;
  e.passo.texto = texto;
  // The continuation waits in the step until ProximaIteracao delivers the question. Then it moves
  // to pendente_ until SendAnswer runs it.
  e.resposta = std::move(resposta);
  etapas_.push_back(std::move(e));
}

void RealisticProvider::Consultar(const std::u16string& texto,
                                  std::function<void(const std::u16string&, bool)> resposta) {
  Etapa e;
  e.passo.kind = kIteracaoConsulta;
  e.passo.texto = texto;
  e.resposta = std::move(resposta);
  etapas_.push_back(std::move(e));
}

void RealisticProvider::Negar(std::int32_t codigo, const std::u16string& motivo) {
  Etapa e;
  e.passo.kind = kIteracaoNegada;
  e.passo.code = codigo;
  e.passo.reason = motivo;
  etapas_.push_back(std::move(e));
}

void RealisticProvider::AprovarDepois(std::function<Passo()> gerar) {
  Etapa e;
  e.passo.kind = kIteracaoAprovada;
  // The approval's content is produced by gerar only when the step is fetched. Journal writes
  // therefore happen at NextIteration time, and a generator may still return a denial.
  e.gerar = std::move(gerar);
  etapas_.push_back(std::move(e));
}

std::shared_ptr<IProviderIteration> RealisticProvider::ProximaIteracao() {
  // NextIteration is refused while a delivered question or query still waits for SendAnswer.
  if (pendente_) throw EComError(kUnspecifiedFailure, u"A pergunta anterior ainda não foi respondida");
  if (etapas_.empty()) throw EComError(kUnspecifiedFailure, u"Nenhuma operação em andamento");
  Pausa();
  Etapa e = std::move(etapas_.front());
  etapas_.pop_front();
  // The step's own pause, set by a cents rule in Autorizar, comes on top of the general latency.
  if (e.passo.pausaMs > 0) platform::CurrentEnv()->SleepMilliseconds(e.passo.pausaMs);
  Passo passo = e.gerar ? e.gerar() : e.passo;
  if (passo.kind == kIteracaoPergunta || passo.kind == kIteracaoConsulta) pendente_ = std::move(e.resposta);
  // An approval or denial, including one produced by a generator, ends the operation and drops any
  // steps still queued after it.
  if (passo.kind == kIteracaoAprovada || passo.kind == kIteracaoNegada) {
    emOperacao_ = false;
    etapas_.clear();
  }
  return std::make_shared<detail::Iteracao>(std::move(passo));
}

void RealisticProvider::Responder(const std::u16string& resposta, std::int32_t acao) {
  if (!pendente_) throw EComError(kUnspecifiedFailure, u"Nenhuma pergunta aguarda resposta");
  if (acao != kAcaoRespondida && acao != kAcaoSemResposta)
    throw EComError(kUnspecifiedFailure, u"Ação de resposta inválida: " + IntToStr(acao));
  // The continuation is moved out, and pendente_ is explicitly set to null before the continuation
  // runs. This matters because the continuation queues the next steps, and the following
  // NextIteration must not find a question still pending.
  auto continuar = std::move(pendente_);
  pendente_ = nullptr;
  const std::u16string texto = Trim(resposta);
  // An answer counts as given only when the action is kAcaoRespondida and the trimmed text is not
  // empty. A reply of "   " therefore behaves like no answer: it takes the PIN pad path at the
  // card prompts and cancels elsewhere.
  continuar(texto, acao == kAcaoRespondida && !texto.empty());
}

// --- confirmation, undo, session ----------------------------------------------------------

void RealisticProvider::IniciarSessao(std::int32_t cartoes) {
  // A multi-card session needs at least two cards. Starting one forgets the payments of any
  // earlier session.
  if (cartoes < 2) throw EComError(kUnspecifiedFailure, u"Quantidade de cartões inválida: " + IntToStr(cartoes));
  sessaoAtiva_ = true;
  pagamentosDaSessao_.clear();
}

void RealisticProvider::Confirmar() {
  Diario& d = CarregarDiario();
  // Every pending payment in the journal is settled, including ones from other runs and not just
  // this session's, and then the session ends.
  Resolver(d, Pendentes(d), true);
  sessaoAtiva_ = false;
  pagamentosDaSessao_.clear();
}

void RealisticProvider::Desfazer() {
  Diario& d = CarregarDiario();
  Resolver(d, Pendentes(d), false);
  sessaoAtiva_ = false;
  pagamentosDaSessao_.clear();
}

// --- operations -----------------------------------------------------------------------------

void RealisticProvider::NovaOperacao() {
  // Starting any operation throws away the previous operation's queue, its unanswered question and
  // its sale data.
  etapas_.clear();
  pendente_ = nullptr;
  emOperacao_ = true;
  venda_ = Venda{};
}

void RealisticProvider::ResolverPendentes(std::function<void()> continuar) {
  Diario& d = CarregarDiario();
  const Transacao* ultimo = nullptr;
  std::vector<std::u16string> pendentes;
  for (const auto& [controle, t] : d.Pendentes()) {
    // Payments made in the current multi-card session are skipped. They wait for ConfirmPayments
    // or UndoPayments at the end of the session, not for this prompt.
    if (pagamentosDaSessao_.count(controle) != 0) continue;
    pendentes.push_back(controle);
    ultimo = &t;
  }
  // With nothing pending, the operation's own flow is queued at once, without any extra query.
  if (pendentes.empty()) {
    continuar();
    return;
  }
  std::u16string texto = u"O ÚLTIMO PAGAMENTO DE R$ " + Reais(ultimo->centavos) + u" (CONTROLE " +
                         ultimo->controle + u") NÃO FOI CONFIRMADO.";
  if (pendentes.size() > 1) texto += u" HÁ " + IntToStr(static_cast<std::int64_t>(pendentes.size())) +
                                     u" PAGAMENTOS PENDENTES.";
  texto += u"\r\n1-CONFIRMAR 2-DESFAZER";
  // The pending list is captured by value, so the records settled are exactly the ones named in
  // the prompt, even if the journal changes before the answer arrives.
  Consultar(texto, [this, pendentes, continuar](const std::u16string& r, bool) {
    // Only the answer "1" confirms. Any other text, or no answer at all, undoes the pending
    // payments.
    const bool confirma = r == u"1";
    Resolver(*diario_, pendentes, confirma);
    Mensagem(confirma ? u"PAGAMENTO ANTERIOR CONFIRMADO" : u"PAGAMENTO ANTERIOR DESFEITO");
    continuar();
  });
}

namespace {
// Cents of an amount of reais; false for amounts no terminal accepts.
bool Centavos(double valor, std::int64_t& centavos) {
  // Accepts only finite amounts above 0 and up to 1e9 reais that are whole cents. For example,
  // 10.10 gives 1010.0000000000002, which rounds to 1010 within 1e-6, so it is accepted. 12.345 is
  // off by 0.5 cent, so it is rejected.
  if (!std::isfinite(valor) || valor <= 0 || valor > 1e9) return false;
  const double c = valor * 100.0;
  centavos = std::llround(c);
  return std::fabs(c - static_cast<double>(centavos)) < 1e-6 && centavos > 0;
}
}  // namespace

void RealisticProvider::IniciarCredito(double valor, bool parcelado, std::int32_t financiamento,
                                       std::int32_t parcelas) {
  NovaOperacao();
  venda_.tipo = TipoTransacao::kCredito;
  venda_.pagamento = true;
  // The checks queue a denial instead of throwing. The Start call still returns 0, and the refusal
  // shows up on the next NextIteration.
  if (!autenticado_) return Negar(kNaoAutenticado, kMotivoNaoAutenticado);
  if (!Centavos(valor, venda_.centavos)) return Negar(kRequisicaoInvalida, u"Valor inválido");
  if (parcelado) {
    // Installments must be between 2 and the configured maximum, and only financing types 1 and 2
    // are accepted. Without installments, both installment fields keep the values the fresh Venda
    // has.
    if (parcelas < 2 || parcelas > cfg_.maxParcelas) return Negar(kRequisicaoInvalida, u"Quantidade de parcelas inválida");
    if (financiamento != 1 && financiamento != 2) return Negar(kRequisicaoInvalida, u"Tipo de parcelamento inválido");
    venda_.parcelas = parcelas;
    venda_.financiamento = financiamento;
  }
  ResolverPendentes([this] { FluxoCredito(); });
}

void RealisticProvider::FluxoCredito() {
  Mensagem(u"CREDITO R$ " + Reais(venda_.centavos) +
           (venda_.parcelas > 1 ? u" EM " + IntToStr(venda_.parcelas) + u"X" : std::u16string()));
  // The card prompt has two paths. Leaving it unanswered reads the card at the PIN pad and then
  // asks for the last four digits. Typing a number instead asks for the expiry date and then the
  // security code.
  Perguntar(u"Cartao Credito Digite o Cartao", [this](const std::u16string& r, bool respondida) {
    if (!respondida) {
      LerCartaoPinPad([this] {
        Perguntar(u"Cartao Credito Digite 4 Ultimos Digitos", [this](const std::u16string& r4, bool ok4) {
          if (!ok4) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
          if (r4 != Final4(venda_.cartao)) return Negar(kErroCartao, u"Últimos dígitos não conferem");
          Autorizar();
        });
      });
      return;
    }
    if (!CartaoValido(r)) return Negar(kErroCartao, u"Número do cartão inválido");
    venda_.cartao = r;
    // A cents rule can cancel the operation at this point, after the card is known but before the
    // expiry date is asked.
    if (CanceladoNoPinPad()) return;
    Perguntar(u"Cartao Credito Data de Validade [MMAA]", [this](const std::u16string& v, bool okv) {
      if (!okv) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
      if (v.size() != 4 || !SoDigitos(v) || Num(v, 0, 2) < 1 || Num(v, 0, 2) > 12)
        return Negar(kErroCartao, u"Data de validade inválida");
      const LocalDateTime hoje = platform::CurrentEnv()->Now();
      // The expiry date is compared as a month count. For example, with today in April 2025,
      // "0325" gives 2025*12+3 = 24303, which is below 24304, so the card is expired; "0425" is
      // still accepted.
      if ((2000 + Num(v, 2, 2)) * 12 + Num(v, 0, 2) < hoje.year * 12 + hoje.month)
        return Negar(kNegadaRede, u"Cartão vencido");
      Perguntar(u"Cartao Credito Codigo de Seguranca ?", [this](const std::u16string& c, bool okc) {
        if (!okc) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
        if (c.size() != 3 || !SoDigitos(c)) return Negar(kErroCartao, u"Código de segurança inválido");
        Autorizar();
      });
    });
  });
}

void RealisticProvider::LerCartaoPinPad(std::function<void()> continuar) {
  // The PIN pad "reads" the card configured for it. An invalid or empty configured card is denied
  // after the insert message.
  venda_.cartao = cfg_.cartaoPinPad;
  Mensagem(u"INSIRA OU PASSE O CARTAO NO PINPAD");
  if (CanceladoNoPinPad()) return;
  if (!CartaoValido(venda_.cartao)) return Negar(kErroCartao, u"Erro ao tentar obter as informações do cartão");
  Mensagem(u"CARTAO LIDO " + Mascarado(Final4(venda_.cartao)));
  continuar();
}

void RealisticProvider::FluxoCartaoDebito(std::function<void()> continuar) {
  // Debit card capture is shared by debit and crediário. The PIN pad path only shows the password
  // messages, while the typed path asks for a security code before continuing.
  Perguntar(u"Cartao Debito Digite o Cartao", [this, continuar](const std::u16string& r, bool respondida) {
    if (!respondida) {
      LerCartaoPinPad([this, continuar] {
        Mensagem(u"DIGITE A SENHA NO PINPAD");
        Mensagem(u"SENHA VERIFICADA");
        continuar();
      });
      return;
    }
    if (!CartaoValido(r)) return Negar(kErroCartao, u"Número do cartão inválido");
    venda_.cartao = r;
    if (CanceladoNoPinPad()) return;
    Perguntar(u"Cartao Debito Codigo de Seguranca ?", [this, continuar](const std::u16string& c, bool okc) {
      if (!okc) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
      if (c.size() != 3 || !SoDigitos(c)) return Negar(kErroCartao, u"Código de segurança inválido");
      continuar();
    });
  });
}

void RealisticProvider::IniciarDebito(double valor) {
  NovaOperacao();
  venda_.tipo = TipoTransacao::kDebito;
  venda_.pagamento = true;
  if (!autenticado_) return Negar(kNaoAutenticado, kMotivoNaoAutenticado);
  if (!Centavos(valor, venda_.centavos)) return Negar(kRequisicaoInvalida, u"Valor inválido");
  ResolverPendentes([this] {
    Mensagem(u"DEBITO R$ " + Reais(venda_.centavos));
    FluxoCartaoDebito([this] { Autorizar(); });
  });
}

void RealisticProvider::IniciarCrediario(double valor, std::int32_t parcelas) {
  NovaOperacao();
  venda_.tipo = TipoTransacao::kCrediario;
  venda_.pagamento = true;
  if (!autenticado_) return Negar(kNaoAutenticado, kMotivoNaoAutenticado);
  if (!Centavos(valor, venda_.centavos)) return Negar(kRequisicaoInvalida, u"Valor inválido");
  // Crediário accepts from 1 up to the configured maximum number of installments. With a single
  // installment, the flow can still be pre-dated.
  if (parcelas < 1 || parcelas > cfg_.maxParcelas) return Negar(kRequisicaoInvalida, u"Quantidade de parcelas inválida");
  venda_.parcelas = parcelas;
  ResolverPendentes([this] {
    Mensagem(u"CREDIARIO R$ " + Reais(venda_.centavos) + u" EM " + IntToStr(venda_.parcelas) + u"X");
    FluxoCartaoDebito([this] {
      Perguntar(u"Cartao Debito Pre-datado? 1-Sim 0-Nao", [this](const std::u16string& r, bool ok) {
        if (!ok) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
        // Only "1" or "0" is accepted. Any other answer denies with kValorInvalido rather than
        // repeating the question.
        if (r != u"1" && r != u"0") return Negar(kValorInvalido, u"Resposta inválida: digite 1 ou 0");
        venda_.predatado = r == u"1";
        FluxoCrediarioParcelas();
      });
    });
  });
}

namespace {
// A date after today and at most 180 days ahead.
bool DataFutura(const LocalDateTime& d) {
  // The window runs from tomorrow up to 180 days ahead. For example, today plus 1 is accepted,
  // while today itself and today plus 181 are rejected.
  const std::int64_t hoje = Dias(platform::CurrentEnv()->Now());
  return Dias(d) > hoje && Dias(d) <= hoje + 180;
}
}  // namespace

void RealisticProvider::FluxoCrediarioParcelas() {
  // All installment dates are counted from the moment this flow starts, not from when each answer
  // arrives.
  const LocalDateTime hoje = platform::CurrentEnv()->Now();
  auto pedirData = [this](const std::u16string& pergunta, std::function<void(const LocalDateTime&)> continuar) {
    Perguntar(pergunta, [this, continuar](const std::u16string& r, bool ok) {
      if (!ok) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
      LocalDateTime d;
      if (!LerDDMMAA(r, d) || !DataFutura(d)) return Negar(kValorInvalido, u"Data inválida");
      continuar(d);
    });
  };
  // A single installment is authorized at once, unless it is pre-dated; in that case the "good
  // for" date goes on the receipt as the detail line.
  if (venda_.parcelas == 1) {
    if (!venda_.predatado) return Autorizar();
    pedirData(u"Cartao Debito Bom Para [DDMMAA] ?", [this](const LocalDateTime& d) {
      venda_.detalhe = u"BOM PARA " + DataTexto(d);
      Autorizar();
    });
    return;
  }
  Perguntar(u"Cartao Debito Parcela a vista? 1-Sim 0-Nao", [this, hoje, pedirData](const std::u16string& r, bool ok) {
    if (!ok) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
    if (r != u"1" && r != u"0") return Negar(kValorInvalido, u"Resposta inválida: digite 1 ou 0");
    // A down payment puts the first installment today. Otherwise, a sale that is not pre-dated
    // starts 30 days from today.
    if (r == u"1") return ConsultarParcelas(hoje);
    if (!venda_.predatado) return ConsultarParcelas(DataCivil(Dias(hoje) + 30));
    Perguntar(u"Cartao Debito Primeira parcela p/ [DD] dias ?", [this, hoje, pedirData](const std::u16string& d,
                                                                                          bool okd) {
      if (!okd) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
      if (d.size() != 2 || !SoDigitos(d)) return Negar(kValorInvalido, u"Quantidade de dias inválida");
      const int dias = Num(d, 0, 2);
      // A number of days from 01 to 99 sets the first installment directly. "00" asks for an
      // explicit date instead, which must then pass DataFutura.
      if (dias > 0) return ConsultarParcelas(DataCivil(Dias(hoje) + dias));
      pedirData(u"Cartao Debito Primeira parcela. Data [DDMMAA] ?",
                [this](const LocalDateTime& data) { ConsultarParcelas(data); });
    });
  });
}

void RealisticProvider::ConsultarParcelas(const LocalDateTime& primeira) {
  // The first installment's date goes on the receipt whether or not the installments are listed.
  venda_.detalhe = u"PRIMEIRA PARCELA EM " + DataTexto(primeira);
  Perguntar(u"Cartao Debito Consultar Parcelas? 1-Sim 0-Nao", [this, primeira](const std::u16string& r, bool ok) {
    if (!ok) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
    if (r != u"1" && r != u"0") return Negar(kValorInvalido, u"Resposta inválida: digite 1 ou 0");
    if (r == u"1") {
      // The remainder goes to the first installment. For example, 1000 cents over 3 gives 334, 333
      // and 333.
      const std::int64_t base = venda_.centavos / venda_.parcelas;
      const std::int64_t resto = venda_.centavos - base * venda_.parcelas;
      for (std::int32_t i = 0; i < venda_.parcelas; ++i) {
        LocalDateTime d = primeira;
        // Installment i falls i months after the first one, carrying into the next year. For
        // example, 15/11/2025 plus 2 months gives 15/01/2026.
        d.month = (primeira.month - 1 + i) % 12 + 1;
        d.year = primeira.year + (primeira.month - 1 + i) / 12;
        while (d.day > 28 && DataCivil(Dias(d)).day != d.day) --d.day;  // 31/01 + 1 month: 28 or 29/02
        Mensagem(u"PARCELA " + IntToStr(i + 1) + u"/" + IntToStr(venda_.parcelas) + u" " + DataTexto(d) +
                 u" R$ " + Reais(base + (i == 0 ? resto : 0)));
      }
    }
    Autorizar();
  });
}

const RegraDeCentavos* RealisticProvider::Regra() const {
  // Cents rules apply only to payments, because reprints and cancellations never set pagamento.
  // The first rule whose cents match the amount's cents wins. For example, R$ 10,51 matches a rule
  // for 51.
  if (!venda_.pagamento) return nullptr;
  for (const RegraDeCentavos& r : cfg_.regrasPorCentavos)
    if (r.centavos == venda_.centavos % 100) return &r;
  return nullptr;
}

bool RealisticProvider::CanceladoNoPinPad() {
  const RegraDeCentavos* regra = Regra();
  if (regra == nullptr || !regra->cancelamentoPinPad) return false;
  // The card is forgotten before denying, so nothing read so far reaches a receipt.
  venda_.cartao.clear();
  Negar(kCanceladaOperador, u"Operação cancelada pelo cliente");
  return true;
}

void RealisticProvider::Autorizar() {
  const RegraDeCentavos* regra = Regra();
  Mensagem(u"ENVIANDO TRANSACAO");
  Mensagem(u"AGUARDANDO RESPOSTA DA REDE");
  // A rule's pause is attached to the "waiting for the network" message, so the delay is felt when
  // that step is fetched.
  if (regra != nullptr) etapas_.back().passo.pausaMs = regra->pausaMs;
  if (regra != nullptr && regra->negar) {
    Mensagem(u"TRANSACAO NEGADA");
    return Negar(regra->codigo, regra->motivo);
  }
  Mensagem(u"TRANSACAO APROVADA");
  // The payment is recorded only when the approval step is fetched. An operation dropped before
  // that point leaves no trace in the journal.
  AprovarDepois([this] { return RegistrarPagamento(); });
}

Passo RealisticProvider::RegistrarPagamento() {
  Diario& d = CarregarDiario();
  Transacao t;
  // The journal is reloaded just before numbering, so the control number follows records written
  // by other runs.
  t.controle = d.ProximoControle();
  t.tipo = venda_.tipo;
  t.centavos = venda_.centavos;
  t.parcelas = venda_.parcelas;
  t.financiamento = venda_.financiamento;
  const Bandeira b = BandeiraDe(venda_.cartao);
  t.bandeira = b.nome;
  t.codigoBandeira = b.codigo;
  t.finalCartao = Final4(venda_.cartao);
  t.data = platform::CurrentEnv()->Now();
  t.autorizacao = Autorizacao(t.controle);
  t.detalhe = venda_.detalhe;
  // The full card number is cleared once the brand and the last four digits are taken from it.
  // Only those two facts are stored.
  venda_.cartao.clear();
  GravarNoDiario([&] { d.GravarPagamento(t); });
  // Session payments are remembered so that ResolverPendentes does not offer them for confirmation
  // in the middle of the session.
  if (sessaoAtiva_) pagamentosDaSessao_.insert(t.controle);
  // A new payment always produces both the customer and the merchant copy.
  return MontarAprovacao(t, 1, {});
}

// A copy of the receipt: marker, optional REIMPRESSAO/ESTORNO line, store,
// brand, kind, card, date and time, authorisation, amount, control number,
// free lines, closing line.
Passo RealisticProvider::MontarAprovacao(const Transacao& t, std::int32_t via, const std::u16string& linhaExtra) {
  std::u16string descricao = Descricao(t);
  std::u16string original;
  // For a reversal, the description names the original sale's kind if the journal still finds it,
  // and the full copies add the original control number.
  if (t.tipo == TipoTransacao::kEstorno) {
    if (const auto o = LerDoDiario([&] { return diario_->Buscar(t.original); }))
      descricao = u"CANCELAMENTO " + Descricao(*o);
    original = u"CONTR. ORIGINAL " + t.original;
  }
  auto cupom = [&](const std::u16string& marcador, bool reduzido) {
    std::u16string s = marcador + u"\r\n";
    if (!linhaExtra.empty()) s += linhaExtra + u"\r\n";
    s += cfg_.nomeLoja + u"\r\n" + t.bandeira + u"\r\n" + descricao + u"\r\n" + Mascarado(t.finalCartao) + u"\r\n" +
         DataHoraTexto(t.data) + u"\r\n" + u"AUTORIZACAO " + t.autorizacao + u"\r\n" + u"VALOR= " +
         Reais(t.centavos) + u"\r\n" + u"CONTROLE= " + t.controle + u"\r\n";
    if (!reduzido) {
      if (!t.detalhe.empty()) s += t.detalhe + u"\r\n";
      if (!original.empty()) s += original + u"\r\n";
      if (!cnpjAutenticado_.empty())
        s += u"CNPJ " + cnpjAutenticado_ + u" TERMINAL " + IntToStr(terminalAutenticado_) + u"\r\n";
    }
    return s + u"CAPPTA CARTOES";
  };
  Passo p;
  p.kind = kIteracaoAprovada;
  sim::Aprovacao& a = p.aprovacao;
  a.CodigoAutorizacaoAdquirente = t.autorizacao;
  // Copy 1 gives both copies, 2 gives only the customer's and 3 gives only the merchant's. The
  // copies not chosen stay empty.
  if (via == 1 || via == 2) a.CupomCliente = cupom(u"VIA CLIENTE", false);
  if (via == 1 || via == 3) a.CupomLojista = cupom(u"VIA LOJISTA", false);
  // The reduced copy is always built. It leaves out the detail, original-control and CNPJ lines.
  a.CupomReduzido = cupom(u"VIA CLIENTE", true);
  // When homologation receipts are on, all three copies are marked, including any that were left
  // empty.
  if (cfg_.reciboDeHomologacao) {
    a.CupomCliente = MarcarReciboDeHomologacao(a.CupomCliente);
    a.CupomLojista = MarcarReciboDeHomologacao(a.CupomLojista);
    a.CupomReduzido = MarcarReciboDeHomologacao(a.CupomReduzido);
  }
  a.DataHoraAutorizacao = DataAutomacao(t.data);
  a.NomeAdquirente = cfg_.nomeAdquirente;
  a.NomeBandeiraCartao = t.bandeira;
  a.NumeroControle = t.controle;
  a.CodigoBandeiraCartao = t.codigoBandeira;
  a.NumeroCartaoCliente = Mascarado(t.finalCartao);
  a.NumeroAfiliacao = cfg_.numeroAfiliacao;
  return p;
}

void RealisticProvider::IniciarReimpressao(const std::u16string& controle, bool ultima, std::int32_t via) {
  NovaOperacao();
  // The checks run in this order: authentication, then multi-card session, then copy number. Each
  // failure is queued as a denial step.
  if (!autenticado_) return Negar(kNaoAutenticado, kMotivoNaoAutenticado);
  if (sessaoAtiva_) return Negar(kSessaoMultiCartoes, kMotivoDentroDaSessao);
  if (via < 1 || via > 3) return Negar(kRequisicaoInvalida, u"Via inválida");
  const std::u16string numero = Trim(controle);
  ResolverPendentes([this, numero, ultima, via] {
    Diario& d = *diario_;
    std::optional<Transacao> t = LerDoDiario([&] { return ultima ? d.UltimaFinal() : d.Buscar(numero); });
    // Payments that are pending or undone are reported as not found, just like unknown control
    // numbers.
    if (t && (t->estado == EstadoTransacao::kDesfeita || t->estado == EstadoTransacao::kPendente)) t.reset();
    if (!t) return Negar(kNaoEncontrada, kMotivoNaoEncontrada);
    Mensagem(u"REIMPRIMINDO COMPROVANTE");
    // The reprint is built later from this copy of the record and writes nothing to the journal.
    const Transacao copia = *t;
    AprovarDepois([this, copia, via] { return MontarAprovacao(copia, via, u"REIMPRESSAO"); });
  });
}

void RealisticProvider::IniciarCancelamento(const std::u16string& senha, const std::u16string& controle) {
  NovaOperacao();
  if (!autenticado_) return Negar(kNaoAutenticado, kMotivoNaoAutenticado);
  if (sessaoAtiva_) return Negar(kSessaoMultiCartoes, kMotivoDentroDaSessao);
  // A wrong administrator password denies with the authentication code, not with
  // kRequisicaoInvalida.
  if (senha != cfg_.senhaAdministrador) return Negar(kNaoAutenticado, u"Senha do administrador inválida");
  const std::u16string numero = Trim(controle);
  ResolverPendentes([this, numero] {
    const std::optional<Transacao> t = LerDoDiario([&] { return diario_->Buscar(numero); });
    // Reversals, pending payments and undone payments cannot be cancelled, and they are reported
    // as not found. A sale that is already cancelled gets a network denial instead.
    if (!t || t->tipo == TipoTransacao::kEstorno || t->estado == EstadoTransacao::kPendente ||
        t->estado == EstadoTransacao::kDesfeita)
      return Negar(kNaoEncontrada, kMotivoNaoEncontrada);
    if (t->estado == EstadoTransacao::kCancelada) return Negar(kNegadaRede, u"Transação já cancelada");
    const std::u16string finalOriginal = t->finalCartao;
    venda_.centavos = t->centavos;
    Mensagem(u"CANCELAMENTO R$ " + Reais(t->centavos) + u" CONTROLE " + numero);
    auto estornar = [this, numero, finalOriginal] {
      // The card presented must end in the same four digits as the original sale, whether it was
      // read at the PIN pad or typed.
      if (Final4(venda_.cartao) != finalOriginal)
        return Negar(kErroCartao, u"O cartão não é o da transação original");
      Mensagem(u"ENVIANDO CANCELAMENTO");
      Mensagem(u"CANCELAMENTO APROVADO");
      AprovarDepois([this, numero] {
        Diario& d = CarregarDiario();
        const std::optional<Transacao> o = LerDoDiario([&] { return d.Buscar(numero); });
        // The journal is checked again when the approval is fetched. If another run has changed
        // the sale's state by then, the generator returns a denial, and ProximaIteracao still ends
        // the operation with it.
        if (!o || o->estado != EstadoTransacao::kConfirmada) {
          Passo negado;  // cancelled meanwhile by another run
          negado.kind = kIteracaoNegada;
          negado.code = kNegadaRede;
          negado.reason = u"Transação já cancelada";
          return negado;
        }
        Transacao e;
        e.controle = d.ProximoControle();
        e.tipo = TipoTransacao::kEstorno;
        e.original = numero;
        e.data = platform::CurrentEnv()->Now();
        e.autorizacao = Autorizacao(e.controle);
        GravarNoDiario([&] { d.GravarEstorno(e); });
        // The receipt is built from the record as the journal stored it, not from the local value
        // just written.
        const std::optional<Transacao> gravado = LerDoDiario([&] { return d.Buscar(e.controle); });
        if (!gravado)
          throw EComError(kUnspecifiedFailure, u"O diário do simulador não registrou o cancelamento " + e.controle);
        return MontarAprovacao(*gravado, 1, u"ESTORNO");
      });
    };
    Perguntar(u"Cancelamento Digite o Cartao", [this, estornar](const std::u16string& r, bool respondida) {
      // Leaving the card prompt unanswered reads the card at the PIN pad. A typed card needs a
      // well-formed expiry date, but the date is not checked against today here.
      if (!respondida) return LerCartaoPinPad(estornar);
      if (!CartaoValido(r)) return Negar(kErroCartao, u"Número do cartão inválido");
      venda_.cartao = r;
      Perguntar(u"Cancelamento Data de Validade [MMAA]", [this, estornar](const std::u16string& v, bool okv) {
        if (!okv) return Negar(kCanceladaOperador, kMotivoCanceladaOperador);
        if (v.size() != 4 || !SoDigitos(v) || Num(v, 0, 2) < 1 || Num(v, 0, 2) > 12)
          return Negar(kErroCartao, u"Data de validade inválida");
        estornar();
      });
    });
  });
}

}  // namespace vexa::sim

namespace vexa::sim {
namespace {

std::u16string EstadoTexto(const Transacao& t) {
  // Reversals are always reported as confirmed, whatever their state field holds.
  if (t.tipo == TipoTransacao::kEstorno) return u"confirmada";
  switch (t.estado) {
    case EstadoTransacao::kPendente: return u"pendente";
    case EstadoTransacao::kConfirmada: return u"confirmada";
    case EstadoTransacao::kDesfeita: return u"desfeita";
    case EstadoTransacao::kCancelada: return u"cancelada";
  }
  return u"desconhecido";
}

std::u16string Carimbo(const LocalDateTime& t) {
  // The fixed-width "YYYY-MM-DD HH:MM:SS" form makes plain string comparison follow time order,
  // which Consultar relies on when it compares with op.Inicio.
  return Format(u"%.4d-%.2d-%.2d %.2d:%.2d:%.2d", {std::int64_t{t.year}, std::int64_t{t.month}, std::int64_t{t.day},
                                                   std::int64_t{t.hour}, std::int64_t{t.minute}, std::int64_t{t.second}});
}

std::vector<std::u16string> Separar(const std::u16string& lista) {
  std::vector<std::u16string> out;
  size_t inicio = 0;
  while (inicio < lista.size()) {
    size_t virgula = lista.find(u',', inicio);
    if (virgula == std::u16string::npos) virgula = lista.size();
    // Empty pieces are dropped. For example, "001,,002," gives "001" and "002".
    if (virgula > inicio) out.push_back(lista.substr(inicio, virgula - inicio));
    inicio = virgula + 1;
  }
  return out;
}

// How far back a search by kind, amount and time looks.
constexpr std::int64_t kBuscaMaxima = 100000;

}  // namespace

void RealisticProvider::Consultar(TzorOperacaoRegistrada& op) {
  op.EstadoNoProvedor = u"desconhecido";
  op.Comprovante.clear();
  // Only these three kinds are looked up. Any other kind keeps the state "desconhecido" and an
  // empty receipt.
  if (op.Tipo != u"pagamento" && op.Tipo != u"cancelamento" && op.Tipo != u"multicartoes") return;
  Diario& d = CarregarDiario();
  std::vector<Transacao> achadas;
  const std::vector<std::u16string> controles = Separar(op.NumeroControle);
  // When control numbers are given, each one must exist in the journal. A single missing one makes
  // the whole operation "nao-encontrada".
  if (!controles.empty()) {
    for (const auto& c : controles) {
      auto t = LerDoDiario([&] { return d.Buscar(c); });
      if (!t) {
        op.EstadoNoProvedor = u"nao-encontrada";
        return;
      }
      achadas.push_back(*t);
    }
  } else if (op.Tipo != u"multicartoes") {
    TipoTransacao tipo = TipoTransacao::kEstorno;
    if (op.Tipo == u"pagamento") {
      // Payment forms 0, 1 and 2 map to credit, debit and crediário. Any other form returns with
      // the state still "desconhecido".
      if (op.Forma == 0) tipo = TipoTransacao::kCredito;
      else if (op.Forma == 1) tipo = TipoTransacao::kDebito;
      else if (op.Forma == 2) tipo = TipoTransacao::kCrediario;
      else return;
    }
    // Without a control number, the search walks backwards from the newest control number over at
    // most kBuscaMaxima records. Missing numbers are skipped, and the walk stops at the first
    // record stamped before op.Inicio.
    const std::int64_t centavos = std::llround(op.Valor * 100.0);
    const std::int64_t ultimo = std::stoll(U8(d.ProximoControle())) - 1;
    std::optional<Transacao> melhor;
    for (std::int64_t n = ultimo; n >= 1 && n > ultimo - kBuscaMaxima; --n) {
      auto t = LerDoDiario([&] { return d.Buscar(FormatarControle(n)); });
      if (!t) continue;
      if (Carimbo(t->data) < op.Inicio) break;
      // Payments match on kind and amount in cents. Cancellations match on the original control
      // number, with spaces trimmed.
      const bool igual = t->tipo == tipo && (tipo == TipoTransacao::kEstorno ? Trim(t->original) == Trim(op.Original)
                                                                            : t->centavos == centavos);
      if (igual) melhor = t;  // the earliest one at or after the start
    }
    if (melhor) {
      // The matched control number is written back into op, so later queries can look it up
      // directly.
      op.NumeroControle = melhor->controle;
      achadas.push_back(*melhor);
    }
  }
  if (achadas.empty()) {
    op.EstadoNoProvedor = u"nao-encontrada";
    return;
  }
  op.EstadoNoProvedor = EstadoTexto(achadas.front());
  // Several records that disagree on their state make the overall state "desconhecido".
  for (const auto& t : achadas)
    if (EstadoTexto(t) != op.EstadoNoProvedor) op.EstadoNoProvedor = u"desconhecido";
  std::u16string comprovante;
  for (const auto& t : achadas) {
    // Only confirmed records contribute to the receipt. Each one adds its customer and merchant
    // copies, marked as a reprint.
    if (EstadoTexto(t) != u"confirmada") continue;
    const Aprovacao a = MontarAprovacao(t, 1, u"REIMPRESSAO").aprovacao;
    if (!comprovante.empty()) comprovante += u"\r\n";
    comprovante += a.CupomCliente + u"\r\n" + a.CupomLojista;
  }
  op.Comprovante = comprovante;
}

}  // namespace vexa::sim
