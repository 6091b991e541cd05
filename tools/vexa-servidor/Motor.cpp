#include "tools/vexa-servidor/Motor.h"

#include <future>

#include "common/ComError.h"
#include "common/ErrorText.h"
#include "common/TextUtils.h"
#include "common/zorTEFException.h"
#include "tools/vexa-servidor/OperacoesDoMotor.h"
#include "tools/vexa-servidor/Plataforma.h"

namespace vexa::servidor {

using nlohmann::json;

namespace {

// The multi-card confirmation question begins with this text.
constexpr char16_t kConfirmacaoMultiCartoes[] = u"Transações Aprovadas.";

}  // namespace

// The real Env with the host program directory in DIR and the library's own
// dialogs turned into questions of the running operation.
class Motor::EnvDoServico : public platform::EnvWrapper {
 public:
  EnvDoServico(Motor& motor, const std::string& dir)
      : EnvWrapper(platform::DefaultEnv()), motor_(motor), executavel_(U16(Caminho(dir, "vexa-servidor"))) {}
  std::u16string ExecutablePath() override { return executavel_; }
  bool InputBox(const std::u16string&, const std::u16string& prompt, std::u16string& value) override {
    value = U16(motor_.Perguntar(U8(prompt), "texto"));
    return true;
  }
  bool ConfirmOkCancel(const std::u16string& message) override {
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
  return Chamar([modoImpressao](Motor& m) { return json(m.Criar(modoImpressao)); }).get<std::string>();
}

// On the worker: the engine, its callbacks and the settings.
std::string Motor::Criar(const std::string& modo) {
  tef_ = std::make_unique<TzorTEF>();
  tef_->SetOnProgress([this](const std::u16string& m) { Progresso(m); });
  tef_->SetOnParametrosRequisitados([this](const std::u16string& pergunta, std::u16string& resposta) {
    const bool confirmacao = pergunta.rfind(kConfirmacaoMultiCartoes, 0) == 0;
    resposta = U16(Perguntar(U8(pergunta), confirmacao ? "confirmacao" : "texto"));
    if (confirmacao) confirmacaoMulti_ = Trim(resposta) == u"1";
  });
  std::string aviso;
  try {
    tef_->LoadConfig(U16(ajustes_.arquivoIni));
  } catch (const std::exception& e) {
    aviso = ocultador_.Aplicar(U8(ExceptionMessage(e)));
  }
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
      temTarefa_.wait(trava, [&] { return parar_ || !tarefas_.empty(); });
      if (tarefas_.empty()) break;
      tarefa = std::move(tarefas_.front());
      tarefas_.pop_front();
    }
    tarefa();
  }
  tef_.reset();
}

void Motor::Enfileirar(std::function<void()> tarefa) {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    tarefas_.push_back(std::move(tarefa));
  }
  temTarefa_.notify_one();
}

void Motor::Executar(std::int64_t id, std::function<Resultado(Motor&)> corpo) {
  Enfileirar([this, id, corpo = std::move(corpo)] {
    PrepararOperacao(id);
    Resultado r;
    try {
      tef_->SetReferenciaOperacao(ReferenciaDaOperacao(id));
      r = corpo(*this);
    } catch (...) {
      r.estado = Estado::kFalhou;
      r.campos = {{"erro", ErroAtual()}};
    }
    if (confirmacaoMulti_) r.campos["multicartoes"] = *confirmacaoMulti_ ? "confirmada" : "desfeita";
    EncerrarOperacao();
    central_.Finalizar(id, r.estado, r.campos);
  });
}

json Motor::Chamar(std::function<json(Motor&)> corpo) {
  auto promessa = std::make_shared<std::promise<json>>();
  std::future<json> futuro = promessa->get_future();
  Enfileirar([this, promessa, corpo = std::move(corpo)] {
    PrepararOperacao(0);
    try {
      promessa->set_value(corpo(*this));
    } catch (...) {
      json e = ErroAtual();
      promessa->set_exception(std::make_exception_ptr(FalhaDoMotor(e["classe"], e["mensagem"])));
    }
    EncerrarOperacao();
  });
  return futuro.get();
}

void Motor::PrepararOperacao(std::int64_t id) {
  idAtual_ = id;
  confirmacaoMulti_.reset();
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
  cartaoGuardado_.reset();
  idAtual_ = 0;
}

void Motor::UsarCartao(const DadosDeCartao& cartao) {
  if (cartao.Vazio()) return;
  TzorTefCartao& c = tef_->Cartao();
  cartaoGuardado_ = std::make_unique<CartaoGuardado>(
      CartaoGuardado{c.NumeroCartao(), c.CreditoDataVencimento(), c.CreditoCodigoSeguranca(),
                     c.CrediarioDataVencimento(), c.CrediarioDiaParcela(), c.CreditoTipoParcelamento()});
  if (cartao.numero) {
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
  return central_.Perguntar(idAtual_, ocultador_.Aplicar(texto), tipo);
}

void Motor::Progresso(const std::u16string& mensagem) {
  if (idAtual_ != 0) central_.Progresso(idAtual_, ocultador_.Aplicar(U8(mensagem)));
}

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
  const std::string modelo = U8(ReplaceAll(tef_->Impressao().ModeloRtm(), u"\\", u"/"));
  const std::string padrao = Caminho(ajustes_.dir, "Impressao/tef.rtm");
  // Compared with forward slashes on both sides (Windows paths hold backslashes).
  if (modelo != U8(ReplaceAll(U16(padrao), u"\\", u"/")) || ArquivoExiste(padrao) ||
      !ArquivoExiste(ajustes_.modeloPadrao))
    return;
  CopiarArquivo(ajustes_.modeloPadrao, padrao);
}

}  // namespace vexa::servidor
