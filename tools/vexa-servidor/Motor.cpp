/*
 * Keeps the TzorTEF engine on one worker thread and runs every request to it as a task from a
 * queue: Executar for operations whose result goes to central_, Chamar for quick calls whose
 * result the caller waits for. Iniciar must run first; it starts the worker and creates the engine
 * there. The per-task state (current id, multi-card answer, masked secrets, saved card, recording
 * flag) is set by PrepararOperacao and cleared by EncerrarOperacao, and is touched only on the
 * worker. The engine's progress and question callbacks reach the running operation through
 * Progresso and Perguntar.
 */
#include "tools/vexa-servidor/Motor.h"

#include <future>

#include "automation/RegistroChamadas.h"
#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/TextUtils.h"
#include "common/TextoJson.h"
#include "common/zorTEFException.h"
#include "tools/vexa-servidor/OperacoesDoMotor.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// The multi-card confirmation question begins with this text.
constexpr char16_t kConfirmacaoMultiCartoes[] = u"Transações Aprovadas.";

// A failure as the record of calls shows it (`erro`: {"classe", "mensagem"},
// secrets already hidden).
std::string DesfechoDeFalha(const json& erro) {
  // Built by hand; TextoJson supplies the quoting and escaping of the two strings.
  return "{\"tipo\":\"excecao\",\"classe\":" + TextoJson(U16(erro.value("classe", ""))) +
         ",\"mensagem\":" + TextoJson(U16(erro.value("mensagem", ""))) + "}";
}

// An operation's outcome as the record of calls shows it.
std::string DesfechoDe(const ChamadaDoPdv& chamada, const Resultado& r) {
  // Failure is checked first. Calls that do not return text record a plain OK. A denial with
  // details records the denial text; otherwise the receipt is recorded.
  if (r.estado == Estado::kFalhou) return DesfechoDeFalha(r.campos.value("erro", json::object()));
  if (!chamada.resultadoDeTexto) return automation::DesfechoOk();
  const json& campos = r.campos;
  std::string texto;
  if (r.estado == Estado::kNegada && campos.contains("negacao")) texto = campos["negacao"].value("texto", "");
  else texto = campos.value("comprovante", "");
  return automation::DesfechoDoResultado(U16(texto), U16(campos.value("numeroControle", "")));
}

}  // namespace

// The real Env with the host program directory in DIR and the library's own
// dialogs turned into questions of the running operation.
class Motor::EnvDoServico : public platform::EnvWrapper {
 public:
  EnvDoServico(Motor& motor, const std::string& dir)
      : EnvWrapper(platform::DefaultEnv()), motor_(motor), executavel_(U16(Caminho(dir, "vexa-servidor"))) {}
  std::u16string ExecutablePath() override { return executavel_; }
  bool InputBox(const std::u16string&, const std::u16string& prompt, std::u16string& value) override {
    // Always reports the dialog as answered; the text may be empty when nobody answered or the
    // call is a quick one.
    value = U16(motor_.Perguntar(U8(prompt), "texto"));
    return true;
  }
  bool ConfirmOkCancel(const std::u16string& message) override {
    // Only an answer of "1", after trimming, counts as OK; anything else, an empty answer
    // included, cancels.
    return Trim(U16(motor_.Perguntar(U8(message + u"\r\n1-OK 2-Cancelar"), "confirmacao"))) == u"1";
  }

 private:
  Motor& motor_;
  std::u16string executavel_;
};

// The engine's card data as it was before an operation put its own.
struct Motor::CartaoGuardado {
  std::u16string numero, validade, codigoSeguranca, crediarioData;
  std::int32_t crediarioDiaParcela = 0;
  std::uint8_t tipoParcelamento = 0;
};

Motor::Motor(CentralDeOperacoes& central, AjustesDoMotor ajustes)
    : central_(central),
      ajustes_(std::move(ajustes)),
      env_(std::make_unique<EnvDoServico>(*this, ajustes_.dir)),
      escopoEnv_(std::make_unique<platform::ScopedEnv>(env_.get())) {}

Motor::~Motor() {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    parar_ = true;
  }
  temTarefa_.notify_all();
  if (trabalhador_.joinable()) trabalhador_.join();
}

std::string Motor::Iniciar(const std::string& modoImpressao) {
  trabalhador_ = std::thread([this] { Laco(); });
  // Criar runs on the worker, the thread that owns the engine from then on. The returned text is
  // the warning from loading the settings, or empty.
  return Chamar([modoImpressao](Motor& m) { return json(m.Criar(modoImpressao)); }).get<std::string>();
}

// On the worker: the engine, its callbacks and the settings.
std::string Motor::Criar(const std::string& modo) {
  tef_ = std::make_shared<TzorTEF>();
  registro_ = std::make_unique<automation::TzorRegistroChamadas>(tef_);
  tef_->SetOnProgress([this](const std::u16string& m) { Progresso(m); });
  tef_->SetOnParametrosRequisitados([this](const std::u16string& pergunta, std::u16string& resposta) {
    // rfind with position 0 is a starts-with test. The answer is kept so Executar can report the
    // multi-card outcome.
    const bool confirmacao = pergunta.rfind(kConfirmacaoMultiCartoes, 0) == 0;
    resposta = U16(Perguntar(U8(pergunta), confirmacao ? "confirmacao" : "texto"));
    if (confirmacao) confirmacaoMulti_ = Trim(resposta) == u"1";
  });
  std::string aviso;
  try {
    tef_->LoadConfig(U16(ajustes_.arquivoIni));
  } catch (const std::exception& e) {
    // A settings file that fails to load does not stop start-up; its message, with secrets masked,
    // becomes the warning.
    aviso = ocultador_.Aplicar(U8(ExceptionMessage(e)));
  }
  // "imprimir" prints; every other mode exports, as PDF for "pdf" and as TXT otherwise.
  tef_->Impressao().SetModoImpressao(modo == "imprimir" ? miImprimir : miExportar);
  tef_->Impressao().SetModoExportacao(modo == "pdf" ? mePDF : meTXT);
  GarantirModelo();
  return aviso;
}

void Motor::Laco() {
  for (;;) {
    std::function<void()> tarefa;
    {
      std::unique_lock<std::mutex> trava(mutex_);
      // Stops only once parar_ is set and the queue is empty, so tasks queued before destruction
      // still run. The engine and its record are then destroyed on this thread, the record first
      // because it was built from tef_.
      temTarefa_.wait(trava, [&] { return parar_ || !tarefas_.empty(); });
      if (tarefas_.empty()) break;
      tarefa = std::move(tarefas_.front());
      tarefas_.pop_front();
    }
    tarefa();
  }
  registro_.reset();
  tef_.reset();
}

void Motor::Enfileirar(std::function<void()> tarefa) {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    tarefas_.push_back(std::move(tarefa));
  }
  temTarefa_.notify_one();
}

void Motor::Executar(std::int64_t id, std::function<Resultado(Motor&)> corpo, std::optional<ChamadaDoPdv> chamada) {
  Enfileirar([this, id, corpo = std::move(corpo), chamada = std::move(chamada)] {
    // Questions and progress from the engine are routed to operation `id` from here until
    // EncerrarOperacao.
    PrepararOperacao(id);
    const auto inicio = std::chrono::steady_clock::now();
    const bool registrar = ComecarRegistro(chamada);
    Resultado r;
    try {
      tef_->SetReferenciaOperacao(ReferenciaDaOperacao(id));
      r = corpo(*this);
    } catch (...) {
      r.estado = Estado::kFalhou;
      // Any exception becomes a failed result carrying the class and the masked message.
      r.campos = {{"erro", ErroAtual()}};
    }
    if (confirmacaoMulti_) r.campos["multicartoes"] = *confirmacaoMulti_ ? "confirmada" : "desfeita";
    if (registrar) Registrar(*chamada, DesfechoDe(*chamada, r), inicio);
    // The card is restored before the result is published, so the next task sees the engine's own
    // card data.
    EncerrarOperacao();
    central_.Finalizar(id, r.estado, r.campos);
  });
}

json Motor::Chamar(std::function<json(Motor&)> corpo, std::optional<ChamadaDoPdv> chamada) {
  // Held by shared_ptr because the task is stored in a std::function, which must be copyable.
  // futuro.get() rethrows the FalhaDoMotor on the calling thread.
  auto promessa = std::make_shared<std::promise<json>>();
  std::future<json> futuro = promessa->get_future();
  Enfileirar([this, promessa, corpo = std::move(corpo), chamada = std::move(chamada)] {
    // Id 0 makes Perguntar answer "" and Progresso do nothing during a quick call.
    PrepararOperacao(0);
    const auto inicio = std::chrono::steady_clock::now();
    const bool registrar = ComecarRegistro(chamada);
    try {
      json valor = corpo(*this);
      if (registrar) Registrar(*chamada, automation::DesfechoOk(), inicio);
      promessa->set_value(std::move(valor));
    } catch (...) {
      json e = ErroAtual();
      if (registrar) Registrar(*chamada, DesfechoDeFalha(e), inicio);
      promessa->set_exception(std::make_exception_ptr(FalhaDoMotor(e["classe"], e["mensagem"])));
    }
    EncerrarOperacao();
  });
  return futuro.get();
}

void Motor::PrepararOperacao(std::int64_t id) {
  idAtual_ = id;
  confirmacaoMulti_.reset();
  // The masker forgets the last task's secrets and learns the current authentication key and card
  // number, which are then masked in every message, question and error.
  ocultador_.Esquecer();
  if (tef_) {
    ocultador_.Conhecer(U8(tef_->Config().ChaveAutenticacao()));
    ocultador_.Conhecer(U8(tef_->Cartao().NumeroCartao()));
  }
}

void Motor::EncerrarOperacao() {
  if (cartaoGuardado_ && tef_) {
    TzorTefCartao& c = tef_->Cartao();
    const CartaoGuardado& g = *cartaoGuardado_;
    // The saved values were accepted by these setters before.
    try {
      c.SetNumeroCartao(g.numero);
      c.SetCreditoDataVencimento(g.validade);
      c.SetCreditoCodigoSeguranca(g.codigoSeguranca);
      c.SetCrediarioDiaParcela(g.crediarioDiaParcela);
    } catch (...) {
    }
    c.SetCrediarioDataVencimento(g.crediarioData);
    c.SetCreditoTipoParcelamento(g.tipoParcelamento);
  }
  // Cleared whether or not it was restored. With idAtual_ at 0, callbacks between tasks reach no
  // operation.
  cartaoGuardado_.reset();
  idAtual_ = 0;
}

void Motor::UsarCartao(const DadosDeCartao& cartao) {
  // With no card data nothing is saved, so EncerrarOperacao restores nothing.
  if (cartao.Vazio()) return;
  TzorTefCartao& c = tef_->Cartao();
  // All six values are saved before any is changed, while only the fields given are set below.
  cartaoGuardado_ = std::make_unique<CartaoGuardado>(
      CartaoGuardado{c.NumeroCartao(), c.CreditoDataVencimento(), c.CreditoCodigoSeguranca(),
                     c.CrediarioDataVencimento(), c.CrediarioDiaParcela(), c.CreditoTipoParcelamento()});
  if (cartao.numero) {
    // Learned before it is set, so the new number is masked in every message that follows.
    ocultador_.Conhecer(U8(*cartao.numero));
    c.SetNumeroCartao(*cartao.numero);
  }
  if (cartao.validade) c.SetCreditoDataVencimento(*cartao.validade);
  if (cartao.codigoSeguranca) c.SetCreditoCodigoSeguranca(*cartao.codigoSeguranca);
  if (cartao.crediarioData) c.SetCrediarioDataVencimento(*cartao.crediarioData);
  if (cartao.crediarioDiaParcela) c.SetCrediarioDiaParcela(*cartao.crediarioDiaParcela);
  if (cartao.tipoParcelamento) c.SetCreditoTipoParcelamento(*cartao.tipoParcelamento);
}

std::string Motor::Perguntar(const std::string& texto, const std::string& tipo) {
  if (idAtual_ == 0) return "";  // a quick call asks nobody
  // Masked before it reaches central_ and the record. `respondida` tells the record whether an
  // answer came.
  const std::string oculto = ocultador_.Aplicar(texto);
  bool respondida = false;
  std::string resposta = central_.Perguntar(idAtual_, oculto, tipo, &respondida);
  if (registrando_) registro_->RegistrarPergunta(U16(oculto), true, respondida);
  return resposta;
}

void Motor::Progresso(const std::u16string& mensagem) {
  if (idAtual_ == 0) return;
  const std::string oculto = ocultador_.Aplicar(U8(mensagem));
  central_.Progresso(idAtual_, oculto);
  if (registrando_) registro_->RegistrarProgresso(U16(oculto));
}

bool Motor::ComecarRegistro(const std::optional<ChamadaDoPdv>& chamada) {
  // Recording happens only for calls that carry a ChamadaDoPdv, and only when the record is on.
  registrando_ = chamada && registro_ && registro_->Ligado();
  if (registrando_) registro_->Comecar();
  return registrando_;
}

void Motor::Registrar(const ChamadaDoPdv& chamada, const std::string& desfecho,
                      std::chrono::steady_clock::time_point inicio) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inicio).count();
  registro_->RegistrarChamada(chamada.nome, chamada.argumentos, desfecho, static_cast<std::int64_t>(ms));
  // Cleared so callbacks after the call has been recorded are not added to it.
  registrando_ = false;
}

// Must run inside a catch handler: the bare throw rethrows the exception being handled, and
// outside a handler it would call std::terminate.
json Motor::ErroAtual() const {
  std::string classe = "Exception";
  std::string mensagem;
  json extra;
  try {
    throw;
  } catch (const EzorException& e) {
    classe = U8(e.ClassName());
    mensagem = U8(e.Message());
  } catch (const EComError& e) {
    classe = "EComError";
    mensagem = U8(e.Message());
    char codigo[16];
    // The status as eight hex digits; status 5 gives "0x00000005".
    std::snprintf(codigo, sizeof codigo, "0x%08X", static_cast<unsigned>(e.Status()));
    extra = codigo;
  } catch (const FalhaDoMotor& e) {
    classe = e.Classe();
    mensagem = e.what();
  } catch (const std::exception& e) {
    mensagem = U8(ExceptionMessage(e));
  } catch (...) {
    mensagem = "Falha desconhecida.";
  }
  json j = {{"classe", classe}, {"mensagem", ocultador_.Aplicar(mensagem)}};
  if (!extra.is_null()) j["status"] = extra;
  return j;
}

void Motor::GarantirModelo() {
  // Copies the bundled template to dir/Impressao/tef.rtm only when the engine points at that path,
  // no file is there yet and the bundled one exists, so an existing file is never overwritten.
  const std::string modelo = U8(ReplaceAll(tef_->Impressao().ModeloRtm(), u"\\", u"/"));
  const std::string padrao = Caminho(ajustes_.dir, "Impressao/tef.rtm");
  // Compared with forward slashes on both sides (Windows paths hold backslashes).
  if (modelo != U8(ReplaceAll(U16(padrao), u"\\", u"/")) || ArquivoExiste(padrao) ||
      !ArquivoExiste(ajustes_.modeloPadrao))
    return;
  CopiarArquivo(ajustes_.modeloPadrao, padrao);
}

}  // namespace vexa::servidor
