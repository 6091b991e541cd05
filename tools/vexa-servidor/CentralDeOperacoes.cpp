/*
 * Keeps the service's operations in a map guarded by one mutex, with a single engine slot
 * (ocupada_, emAndamento_) that Iniciar or Ocupar claim and Finalizar or Liberar release. Iniciar
 * checks idempotency keys and, with a registro, records the start before handing out the id. The
 * worker thread then calls Progresso, Perguntar and Finalizar, and each publishes an event on the
 * stream. Perguntar and Consultar wait on the condition variable mudou_, which Responder,
 * Finalizar, CompletarInterrompida and Encerrar signal. The constructor rebuilds operations and
 * keys from the record, and Descartar trims ended operations down to guardadas_.
 */
#include "tools/vexa-servidor/CentralDeOperacoes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "tools/vexa-servidor/ImpressaoDoPedido.h"

namespace vexa::servidor {

using nlohmann::json;

// The return after the switch handles a value outside the named cases and reports it as "falhou".
const char* NomeEstado(Estado e) {
  switch (e) {
    case Estado::kEmAndamento: return "em-andamento";
    case Estado::kAprovada: return "aprovada";
    case Estado::kNegada: return "negada";
    case Estado::kFalhou: return "falhou";
    case Estado::kInterrompida: return "interrompida";
  }
  return "falhou";
}

// Only the three final names are matched, so "em-andamento", "interrompida" or any unknown text
// all give kInterrompida; an operation loaded from the record therefore never reads as running.
Estado EstadoDeNome(const std::string& nome) {
  for (Estado e : {Estado::kAprovada, Estado::kNegada, Estado::kFalhou})
    if (nome == NomeEstado(e)) return e;
  return Estado::kInterrompida;
}

CentralDeOperacoes::CentralDeOperacoes(FilaDeEventos& eventos, std::chrono::milliseconds prazoPergunta,
                                       std::size_t guardadas, RegistroDeOperacoes* registro, std::string segredo)
    : eventos_(eventos),
      prazoPergunta_(prazoPergunta),
      guardadas_(guardadas),
      registro_(registro),
      segredo_(std::move(segredo)) {
  // Runs in the constructor before the object can be shared, which is why Carregar takes no lock.
  Carregar();
}

void CentralDeOperacoes::Carregar() {
  if (registro_ == nullptr) return;
  // The max keeps the counter from moving backwards, so new ids start no lower than the next id
  // the record reports.
  proximaOperacao_ = std::max(proximaOperacao_, registro_->Proxima());
  for (auto& [id, g] : registro_->Operacoes()) {
    Operacao op;
    op.id = id;
    op.tipo = g.tipo;
    op.estado = g.estado ? EstadoDeNome(*g.estado) : Estado::kInterrompida;
    op.resultado = g.resultado;
    // The stored last message is moved back out of the result into mensagem, where ParaGuardar had
    // put it. For "autenticacao" operations the stored "mensagem" stays in the result.
    if (auto m = op.resultado.find("mensagem"); m != op.resultado.end() && m->is_string() && op.tipo != "autenticacao") {
      op.mensagem = m->get<std::string>();
      op.resultado.erase(m);
    }
    operacoes_[id] = std::move(op);
  }
  // Loaded keys are never pendente, because their start was already on the disk.
  for (const auto& [chave, c] : registro_->Chaves()) chaves_[chave] = Chave{c.impressao, c.operacao, c.inicio, false};
  // Trims right away, so a record holding more ended operations than guardadas_ is cut down at
  // load.
  Descartar();
}

// Seconds since the epoch. The record's clock is used when there is one, so key ages are measured
// on the same clock as the inicio times it kept.
std::int64_t CentralDeOperacoes::Agora() const {
  if (registro_ != nullptr) return registro_->Agora();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Called with mutex_ held. The first pass drops settled keys older than validadeChaves, for
// example with a validity of 86400 s and Agora() = 1000000, a key with inicio 900000 is below
// 913600 and goes. The second pass then removes the key with the lowest operation id until at most
// maxChaves remain, and it removes pending keys too. Without a registro, default Ajustes apply.
void CentralDeOperacoes::PodarChaves() {
  const RegistroDeOperacoes::Ajustes limites = registro_ ? registro_->Limites() : RegistroDeOperacoes::Ajustes{};
  const std::int64_t limite = Agora() - limites.validadeChaves.count();
  for (auto it = chaves_.begin(); it != chaves_.end();)
    it = !it->second.pendente && it->second.inicio < limite ? chaves_.erase(it) : ++it;
  while (chaves_.size() > limites.maxChaves) {
    auto velha = std::min_element(chaves_.begin(), chaves_.end(),
                                  [](const auto& a, const auto& b) { return a.second.operacao < b.second.operacao; });
    chaves_.erase(velha);
  }
}

std::string CentralDeOperacoes::ImpressaoDe(const std::string& metodo, const std::string& caminho,
                                            const std::string& corpo) const {
  return ImpressaoDoPedido(segredo_, metodo, caminho, corpo);
}

// Works in two locked phases around the disk write. The first looks up the key or claims the
// engine, takes an id and stores the key as pendente. The second clears pendente, or undoes the
// claim when the write failed.
Inicio CentralDeOperacoes::Iniciar(const std::string& tipo, const std::string& chave, const std::string& impressao) {
  using T = Inicio::Tipo;
  Inicio inicio;
  {
    std::lock_guard<std::mutex> trava(mutex_);
    if (!chave.empty()) {
      PodarChaves();
      auto it = chaves_.find(chave);
      if (it != chaves_.end()) {
        const Chave& c = it->second;
        // A different fingerprint gives kChaveConflitante even while the key is pending. The same
        // fingerprint gives kChaveEmUso while pending, else kRepetida with the earlier id. This
        // check comes before encerrando_ and ocupada_, so a repeated request gets its operation
        // even while the service is busy or stopping.
        return {c.impressao != impressao ? T::kChaveConflitante : c.pendente ? T::kChaveEmUso : T::kRepetida,
                c.operacao, emAndamento_};
      }
    }
    // Set before the checks so that kOcupada and kEncerrando report the holder; this is 0 during
    // an Ocupar call, which leaves emAndamento_ untouched.
    inicio.ocupante = emAndamento_;
    if (encerrando_) return {T::kEncerrando, 0, emAndamento_};
    if (ocupada_) return {T::kOcupada, 0, emAndamento_};
    ocupada_ = true;
    inicio.operacao = proximaOperacao_++;
    emAndamento_ = inicio.operacao;
    // The pending entry makes a concurrent request with the same key get kChaveEmUso instead of
    // starting a second operation.
    if (!chave.empty()) chaves_[chave] = Chave{impressao, inicio.operacao, Agora(), true};
  }
  // On the disk before anyone learns the id; other requests go on meanwhile
  // (the same key's get kChaveEmUso).
  bool registrada = true;
  if (registro_ != nullptr) {
    try {
      registro_->Iniciada(inicio.operacao, tipo, chave, impressao);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Aviso: %s\n", e.what());
      registrada = false;
    }
  }
  std::lock_guard<std::mutex> trava(mutex_);
  if (!chave.empty() && registrada) chaves_[chave].pendente = false;
  if (!chave.empty() && !registrada) chaves_.erase(chave);
  // A failed write undoes the first phase: the key is erased and the engine is freed. The id
  // already taken from proximaOperacao_ is not given back to the counter.
  if (!registrada) {
    ocupada_ = false;
    emAndamento_ = 0;
    return {T::kNaoRegistrada, 0, 0};
  }
  Operacao op;
  op.id = inicio.operacao;
  op.tipo = tipo;
  operacoes_[op.id] = std::move(op);
  // Inserting the new operation can push the map past guardadas_, so the oldest ended ones are
  // dropped here.
  Descartar();
  inicio.tipo = T::kNova;
  return inicio;
}

// Passes no key, so only kNova, kOcupada, kEncerrando or kNaoRegistrada can come back; anything
// but kNova gives nullopt.
std::optional<std::int64_t> CentralDeOperacoes::Iniciar(const std::string& tipo, std::int64_t& ocupante) {
  const Inicio i = Iniciar(tipo);
  ocupante = i.ocupante;
  if (i.tipo != Inicio::Tipo::kNova) return std::nullopt;
  return i.operacao;
}

// Works on a copy, so the in-memory result keeps "valor" and only the stored copy loses it.
json CentralDeOperacoes::ParaGuardar(const Operacao& op, const json& resultado) {
  json r = resultado;
  if (op.tipo == "pinpad") r.erase("valor");
  if (!op.mensagem.empty() && !r.contains("mensagem")) r["mensagem"] = op.mensagem;
  return r;
}

std::vector<std::int64_t> CentralDeOperacoes::InterrompidasSemProvedor() const {
  std::lock_guard<std::mutex> trava(mutex_);
  std::vector<std::int64_t> ids;
  for (const auto& [id, op] : operacoes_)
    if (op.estado == Estado::kInterrompida && !op.resultado.contains("provedor")) ids.push_back(id);
  return ids;
}

// The record is written under the lock and before memory changes, so a failed write leaves the
// kept result as it was. Fields in campos overwrite same-named fields already in the result.
bool CentralDeOperacoes::CompletarInterrompida(std::int64_t id, const json& campos) {
  json resultado;
  {
    std::lock_guard<std::mutex> trava(mutex_);
    auto it = operacoes_.find(id);
    if (it == operacoes_.end() || it->second.estado != Estado::kInterrompida) return false;
    resultado = it->second.resultado;
    for (const auto& [chave, valor] : campos.items()) resultado[chave] = valor;
    if (registro_ != nullptr) {
      try {
        registro_->Finalizada(id, NomeEstado(Estado::kInterrompida), ParaGuardar(it->second, resultado));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "Aviso: %s\n", e.what());
        return false;
      }
    }
    it->second.resultado = std::move(resultado);
  }
  mudou_.notify_all();
  return true;
}

// Does not set emAndamento_, so while a quick call holds the engine, other callers see ocupante 0.
// Liberar only clears ocupada_; each Ocupar that returned true needs one matching Liberar.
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
    // For an unknown id the event is still published; only the stored message is skipped.
    if (it != operacoes_.end()) it->second.mensagem = mensagem;
    // Published under the lock so that events keep the order of the steps.
    eventos_.Publicar("progresso", json{{"operacao", id}, {"mensagem", mensagem}}.dump());
  }
}

std::string CentralDeOperacoes::Perguntar(std::int64_t id, const std::string& texto, const std::string& tipo,
                                          bool* respondidaPeloCliente) {
  // resposta_ is one slot shared by all operations, which the single engine slot allows. It is
  // cleared before asking so that an earlier answer is not taken for this question.
  if (respondidaPeloCliente) *respondidaPeloCliente = false;
  std::unique_lock<std::mutex> trava(mutex_);
  auto it = operacoes_.find(id);
  // Returns the empty answer at once, without publishing any question.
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
  // Wakes Consultar callers, whose wait ends once a question is pending.
  mudou_.notify_all();
  const bool respondida =
      mudou_.wait_for(trava, prazoPergunta_, [&] { return resposta_.has_value() || encerrando_; }) &&
      resposta_.has_value();
  std::string resposta = respondida ? *resposta_ : std::string();
  if (respondidaPeloCliente) *respondidaPeloCliente = respondida;
  resposta_.reset();
  operacoes_[id].pergunta.reset();
  // An answer that arrived wins over the stop; otherwise the stop is told apart from the time
  // running out.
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
    // Accepted only for the question now pending and only once; a second answer to the same
    // question gets kPerguntaNaoPendente.
    if (!p || p->id != pergunta || resposta_.has_value()) return Resposta::kPerguntaNaoPendente;
    resposta_ = resposta;
  }
  mudou_.notify_all();
  return Resposta::kAceita;
}

void CentralDeOperacoes::Finalizar(std::int64_t id, Estado estado, const json& resultado) {
  if (registro_ != nullptr) {
    json guardar;
    {
      std::lock_guard<std::mutex> trava(mutex_);
      auto it = operacoes_.find(id);
      // For an unknown id guardar stays null and nothing is written.
      if (it != operacoes_.end()) guardar = ParaGuardar(it->second, resultado);
    }
    try {
      if (!guardar.is_null()) registro_->Finalizada(id, NomeEstado(estado), guardar);
    } catch (const std::exception& e) {
      // Still answered to the clients; after a restart it reads as interrupted.
      std::fprintf(stderr, "Aviso: %s\n", e.what());
    }
  }
  {
    std::lock_guard<std::mutex> trava(mutex_);
    // The engine is freed and "fim" is published whether or not the record write succeeded. The
    // event is published under the lock, after any progress events.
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
  // Result fields are copied last, so a result key such as "mensagem" or "estado" replaces the
  // base value.
  for (const auto& [chave, valor] : op.resultado.items()) j[chave] = valor;
  return j;
}

// Walks in ascending id order, so the oldest ended operations go first and running ones are
// skipped. For example, with guardadas_ 500, 502 kept and id 1 running, ids 2 and 3 are erased.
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
  // A wait that runs out just returns the current state; with aguardar at zero or below, there is
  // no wait at all.
  if (aguardar.count() > 0) mudou_.wait_for(trava, aguardar, pronta);
  auto it = operacoes_.find(id);
  if (it == operacoes_.end()) return std::nullopt;
  return ParaJson(it->second);
}

json CentralDeOperacoes::Resumo() const {
  std::lock_guard<std::mutex> trava(mutex_);
  json lista = json::array();
  int n = 0;
  // Walks from the highest id, so the list is newest first and holds at most 20 entries.
  for (auto it = operacoes_.rbegin(); it != operacoes_.rend() && n < 20; ++it, ++n)
    lista.push_back({{"operacao", it->first}, {"tipo", it->second.tipo}, {"estado", NomeEstado(it->second.estado)}});
  return {{"emAndamento", emAndamento_ == 0 ? json(nullptr) : json(emAndamento_)},
          {"ultimoEvento", eventos_.UltimoId()},
          {"operacoes", lista}};
}

void CentralDeOperacoes::Encerrar() {
  {
    std::lock_guard<std::mutex> trava(mutex_);
    // Once set, Perguntar returns the empty answer, Consultar stops waiting, and Iniciar and
    // Ocupar refuse new work.
    encerrando_ = true;
  }
  mudou_.notify_all();
}

}  // namespace vexa::servidor
