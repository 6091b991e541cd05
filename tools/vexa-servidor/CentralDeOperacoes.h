// The operations of the service: who holds the engine, each operation's
// state, its pending operator question and its result.
//
// The engine runs one operation at a time: Iniciar (or Ocupar, for a quick
// call that keeps no record) claims it and fails while another holds it.
// The worker thread that runs the operation reports progress, asks the
// operator (Perguntar blocks it until an HTTP client answers through
// Responder, the question's time runs out, or the service stops) and ends
// it with Finalizar. Every step is also published on the event stream.
//
// Results are kept after the end, so a client that lost its connection
// reads them back; the oldest ended operations are dropped beyond
// `guardadas`.
//
// Threads: every member is safe to call from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "tools/vexa-servidor/FilaDeEventos.h"

namespace vexa::servidor {

enum class Estado { kEmAndamento, kAprovada, kNegada, kFalhou };

// "em-andamento", "aprovada", "negada", "falhou".
const char* NomeEstado(Estado e);

class CentralDeOperacoes {
 public:
  CentralDeOperacoes(FilaDeEventos& eventos, std::chrono::milliseconds prazoPergunta, std::size_t guardadas = 500);

  // Claims the engine for a new operation of `tipo` ("pagamento", ...) and
  // returns its id; nullopt while another operation or call holds the
  // engine (then `ocupante` is the running operation's id, 0 for a quick
  // call), or once the service is stopping.
  std::optional<std::int64_t> Iniciar(const std::string& tipo, std::int64_t& ocupante);
  // Claims the engine for a quick call that keeps no record; false as for
  // Iniciar. Liberar gives it back.
  bool Ocupar(std::int64_t& ocupante);
  void Liberar();

  // The operation's new progress message.
  void Progresso(std::int64_t id, const std::string& mensagem);
  // Asks the operator `texto` (`tipo`: "texto" or "confirmacao") and waits
  // for the answer: the client's, or empty text when the question's time
  // runs out or the service stops. Called by the worker thread only.
  std::string Perguntar(std::int64_t id, const std::string& texto, const std::string& tipo);

  enum class Resposta { kAceita, kOperacaoDesconhecida, kPerguntaNaoPendente };
  // Answers question `pergunta` of operation `id` when it is the one pending.
  Resposta Responder(std::int64_t id, std::int64_t pergunta, const std::string& resposta);

  // Ends the operation with `estado` and the result fields (merged into its
  // JSON), frees the engine and publishes "fim".
  void Finalizar(std::int64_t id, Estado estado, const nlohmann::json& resultado);

  // The operation as JSON; nullopt when it is unknown (or dropped). With
  // `aguardar` above zero, waits up to that long while it runs without a
  // pending question.
  std::optional<nlohmann::json> Consultar(std::int64_t id, std::chrono::milliseconds aguardar);
  // The running operation (or null), the last event id and the most recent
  // operations' ids, kinds and states, newest first.
  nlohmann::json Resumo() const;

  // Stops taking operations; a pending question gets the empty answer at
  // once, and so does every later one.
  void Encerrar();
  // True while an operation or quick call holds the engine.
  bool Ocupada() const;

  std::chrono::milliseconds PrazoPergunta() const { return prazoPergunta_; }

 private:
  struct Pergunta {
    std::int64_t id = 0;
    std::string texto;
    std::string tipo;
  };
  struct Operacao {
    std::int64_t id = 0;
    std::string tipo;
    Estado estado = Estado::kEmAndamento;
    std::string mensagem;
    std::optional<Pergunta> pergunta;
    nlohmann::json resultado = nlohmann::json::object();
  };

  nlohmann::json ParaJson(const Operacao& op) const;
  void Descartar();
  void PublicarEncerramento(std::int64_t id, std::int64_t pergunta, const char* motivo);

  FilaDeEventos& eventos_;
  const std::chrono::milliseconds prazoPergunta_;
  const std::size_t guardadas_;
  mutable std::mutex mutex_;
  std::condition_variable mudou_;
  std::map<std::int64_t, Operacao> operacoes_;
  std::int64_t proximaOperacao_ = 1;
  std::int64_t proximaPergunta_ = 1;
  bool ocupada_ = false;
  std::int64_t emAndamento_ = 0;
  bool encerrando_ = false;
  std::optional<std::string> resposta_;
};

}  // namespace vexa::servidor
