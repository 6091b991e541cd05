#include "tools/vexa-servidor/CentralDeOperacoes.h"

namespace vexa::servidor {

using nlohmann::json;

const char* NomeEstado(Estado e) {
  switch (e) {
    case Estado::kEmAndamento: return "em-andamento";
    case Estado::kAprovada: return "aprovada";
    case Estado::kNegada: return "negada";
    case Estado::kFalhou: return "falhou";
  }
  return "falhou";
}

CentralDeOperacoes::CentralDeOperacoes(FilaDeEventos& eventos, std::chrono::milliseconds prazoPergunta,
                                       std::size_t guardadas)
    : eventos_(eventos), prazoPergunta_(prazoPergunta), guardadas_(guardadas) {}

std::optional<std::int64_t> CentralDeOperacoes::Iniciar(const std::string& tipo, std::int64_t& ocupante) {
  std::lock_guard<std::mutex> trava(mutex_);
  ocupante = emAndamento_;
  if (ocupada_ || encerrando_) return std::nullopt;
  ocupada_ = true;
  Operacao op;
  op.id = proximaOperacao_++;
  op.tipo = tipo;
  emAndamento_ = op.id;
  operacoes_[op.id] = std::move(op);
  Descartar();
  return emAndamento_;
}

bool CentralDeOperacoes::Ocupar(std::int64_t& ocupante) {
  std::lock_guard<std::mutex> trava(mutex_);
  ocupante = emAndamento_;
  if (ocupada_ || encerrando_) return false;
  ocupada_ = true;
  return true;
}

void CentralDeOperacoes::Liberar() {
  std::lock_guard<std::mutex> trava(mutex_);
  ocupada_ = false;
}

bool CentralDeOperacoes::Ocupada() const {
  std::lock_guard<std::mutex> trava(mutex_);
  return ocupada_;
}

void CentralDeOperacoes::Progresso(std::int64_t id, const std::string& mensagem) {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    auto it = operacoes_.find(id);
    if (it != operacoes_.end()) it->second.mensagem = mensagem;
    // Published under the lock so that events keep the order of the steps.
    eventos_.Publicar("progresso", json{{"operacao", id}, {"mensagem", mensagem}}.dump());
  }
}

std::string CentralDeOperacoes::Perguntar(std::int64_t id, const std::string& texto, const std::string& tipo) {
  std::unique_lock<std::mutex> trava(mutex_);
  auto it = operacoes_.find(id);
  if (encerrando_ || it == operacoes_.end()) return "";
  Pergunta p{proximaPergunta_++, texto, tipo};
  it->second.pergunta = p;
  resposta_.reset();
  eventos_.Publicar("pergunta", json{{"operacao", id},
                                     {"pergunta", p.id},
                                     {"texto", texto},
                                     {"tipo", tipo},
                                     {"prazo", prazoPergunta_.count() / 1000.0}}
                                    .dump());
  mudou_.notify_all();
  const bool respondida =
      mudou_.wait_for(trava, prazoPergunta_, [&] { return resposta_.has_value() || encerrando_; }) &&
      resposta_.has_value();
  std::string resposta = respondida ? *resposta_ : std::string();
  resposta_.reset();
  operacoes_[id].pergunta.reset();
  PublicarEncerramento(id, p.id, respondida ? "respondida" : encerrando_ ? "servico-encerrado" : "tempo-esgotado");
  return resposta;
}

void CentralDeOperacoes::PublicarEncerramento(std::int64_t id, std::int64_t pergunta, const char* motivo) {
  eventos_.Publicar("pergunta-encerrada", json{{"operacao", id}, {"pergunta", pergunta}, {"motivo", motivo}}.dump());
}

CentralDeOperacoes::Resposta CentralDeOperacoes::Responder(std::int64_t id, std::int64_t pergunta,
                                                           const std::string& resposta) {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    auto it = operacoes_.find(id);
    if (it == operacoes_.end()) return Resposta::kOperacaoDesconhecida;
    const auto& p = it->second.pergunta;
    if (!p || p->id != pergunta || resposta_.has_value()) return Resposta::kPerguntaNaoPendente;
    resposta_ = resposta;
  }
  mudou_.notify_all();
  return Resposta::kAceita;
}

void CentralDeOperacoes::Finalizar(std::int64_t id, Estado estado, const json& resultado) {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    Operacao& op = operacoes_[id];
    op.estado = estado;
    op.pergunta.reset();
    op.resultado = resultado;
    ocupada_ = false;
    emAndamento_ = 0;
    eventos_.Publicar("fim", ParaJson(op).dump());
    Descartar();
  }
  mudou_.notify_all();
}

json CentralDeOperacoes::ParaJson(const Operacao& op) const {
  json j = {{"operacao", op.id}, {"tipo", op.tipo}, {"estado", NomeEstado(op.estado)}, {"mensagem", op.mensagem}};
  if (op.pergunta)
    j["pergunta"] = {{"id", op.pergunta->id}, {"texto", op.pergunta->texto}, {"tipo", op.pergunta->tipo}};
  else
    j["pergunta"] = nullptr;
  for (const auto& [chave, valor] : op.resultado.items()) j[chave] = valor;
  return j;
}

void CentralDeOperacoes::Descartar() {
  for (auto it = operacoes_.begin(); operacoes_.size() > guardadas_ && it != operacoes_.end();) {
    if (it->second.estado == Estado::kEmAndamento) {
      ++it;
      continue;
    }
    it = operacoes_.erase(it);
  }
}

std::optional<json> CentralDeOperacoes::Consultar(std::int64_t id, std::chrono::milliseconds aguardar) {
  std::unique_lock<std::mutex> trava(mutex_);
  auto pronta = [&] {
    auto it = operacoes_.find(id);
    return encerrando_ || it == operacoes_.end() || it->second.estado != Estado::kEmAndamento ||
           it->second.pergunta.has_value();
  };
  if (aguardar.count() > 0) mudou_.wait_for(trava, aguardar, pronta);
  auto it = operacoes_.find(id);
  if (it == operacoes_.end()) return std::nullopt;
  return ParaJson(it->second);
}

json CentralDeOperacoes::Resumo() const {
  std::lock_guard<std::mutex> trava(mutex_);
  json lista = json::array();
  int n = 0;
  for (auto it = operacoes_.rbegin(); it != operacoes_.rend() && n < 20; ++it, ++n)
    lista.push_back({{"operacao", it->first}, {"tipo", it->second.tipo}, {"estado", NomeEstado(it->second.estado)}});
  return {{"emAndamento", emAndamento_ == 0 ? json(nullptr) : json(emAndamento_)},
          {"ultimoEvento", eventos_.UltimoId()},
          {"operacoes", lista}};
}

void CentralDeOperacoes::Encerrar() {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    encerrando_ = true;
  }
  mudou_.notify_all();
}

}  // namespace vexa::servidor
