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
// `guardadas`. With a RegistroDeOperacoes, ids, results and keys also
// outlive the process: an operation's start is on the disk before its id is
// handed out, and one that was running when the process ended reads as
// "interrompida" at the next start.
//
// Idempotency-Key: an operation started with a key is found again by that
// key, with the request's fingerprint (ImpressaoDe): the same key with the
// same request gives the same operation, never a second one, for as long
// as the key is kept (RegistroDeOperacoes::Ajustes).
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
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/vexa-servidor/FilaDeEventos.h"
#include "tools/vexa-servidor/RegistroDeOperacoes.h"

namespace vexa::servidor {

// kInterrompida: it was running when the service's process ended.
enum class Estado { kEmAndamento, kAprovada, kNegada, kFalhou, kInterrompida };

// "em-andamento", "aprovada", "negada", "falhou", "interrompida".
const char* NomeEstado(Estado e);
// The state of a name NomeEstado gives; kInterrompida for any other text.
Estado EstadoDeNome(const std::string& nome);

// What Iniciar did.
struct Inicio {
  enum class Tipo {
    kNova,              // a new operation `operacao`: run it
    kRepetida,          // the key's operation `operacao`, started by an earlier request
    kOcupada,           // another operation (`ocupante`, 0 for a quick call) holds the engine
    kEncerrando,        // the service is stopping
    kChaveEmUso,        // the key's first request is still being taken in
    kChaveConflitante,  // the key was used with another request (operation `operacao`)
    kNaoRegistrada,     // its start could not be recorded: nothing started
  };
  Tipo tipo = Tipo::kOcupada;
  std::int64_t operacao = 0;
  std::int64_t ocupante = 0;
};

class CentralDeOperacoes {
 public:
  // With `registro` (opened, outliving this object), loads the operations
  // and keys it kept and records every later start and end in it;
  // `segredo` keys the requests' fingerprints.
  CentralDeOperacoes(FilaDeEventos& eventos, std::chrono::milliseconds prazoPergunta, std::size_t guardadas = 500,
                     RegistroDeOperacoes* registro = nullptr, std::string segredo = {});

  // The fingerprint of a request (ImpressaoDoPedido under this service's secret).
  std::string ImpressaoDe(const std::string& metodo, const std::string& caminho, const std::string& corpo) const;

  // Claims the engine for a new operation of `tipo` ("pagamento", ...),
  // records its start and gives its id (kNova). With a key (`chave` not
  // empty) and `impressao`, the request's fingerprint: a key already kept
  // gives its operation (kRepetida) when the fingerprint is the same, else
  // kChaveConflitante; a key whose first request is still being taken in
  // gives kChaveEmUso. Otherwise kOcupada while another operation or call
  // holds the engine, kEncerrando once the service is stopping.
  Inicio Iniciar(const std::string& tipo, const std::string& chave = {}, const std::string& impressao = {});
  // As above without a key: the new id, or nullopt (`ocupante` as in Inicio).
  std::optional<std::int64_t> Iniciar(const std::string& tipo, std::int64_t& ocupante);
  // Claims the engine for a quick call that keeps no record; false as for
  // Iniciar. Liberar gives it back.
  bool Ocupar(std::int64_t& ocupante);
  void Liberar();

  // The operation's new progress message.
  void Progresso(std::int64_t id, const std::string& mensagem);
  // Asks the operator `texto` (`tipo`: "texto" or "confirmacao") and waits
  // for the answer: the client's, or empty text when the question's time
  // runs out or the service stops; `respondida` (when given) tells the
  // client's answer, even an empty one, from the others. Called by the
  // worker thread only.
  std::string Perguntar(std::int64_t id, const std::string& texto, const std::string& tipo,
                        bool* respondida = nullptr);

  enum class Resposta { kAceita, kOperacaoDesconhecida, kPerguntaNaoPendente };
  // Answers question `pergunta` of operation `id` when it is the one pending.
  Resposta Responder(std::int64_t id, std::int64_t pergunta, const std::string& resposta);

  // Ends the operation with `estado` and the result fields (merged into its
  // JSON), frees the engine and publishes "fim".
  void Finalizar(std::int64_t id, Estado estado, const nlohmann::json& resultado);

  // The interrupted operations kept without "provedor" in their result:
  // what the engine's record says of them is still to be learned.
  std::vector<std::int64_t> InterrompidasSemProvedor() const;
  // Merges `campos` (at least "provedor") into interrupted operation `id`'s
  // result, on the disk first; false when it could not be recorded.
  bool CompletarInterrompida(std::int64_t id, const nlohmann::json& campos);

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

  struct Chave {
    std::string impressao;
    std::int64_t operacao = 0;
    std::int64_t inicio = 0;
    bool pendente = false;  // its start is not on the disk yet
  };

  nlohmann::json ParaJson(const Operacao& op) const;
  void Descartar();
  void Carregar();
  void PodarChaves();
  std::int64_t Agora() const;
  // The result as the record keeps it: the fields and the last message,
  // without what a PIN pad read (personal data, a password).
  static nlohmann::json ParaGuardar(const Operacao& op, const nlohmann::json& resultado);
  void PublicarEncerramento(std::int64_t id, std::int64_t pergunta, const char* motivo);

  FilaDeEventos& eventos_;
  const std::chrono::milliseconds prazoPergunta_;
  const std::size_t guardadas_;
  RegistroDeOperacoes* const registro_;
  const std::string segredo_;
  std::map<std::string, Chave> chaves_;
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
