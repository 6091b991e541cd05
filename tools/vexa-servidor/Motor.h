// The worker thread that owns the payment engine. The engine is
// single-threaded: it is created, used and destroyed on this thread only,
// and HTTP threads hand it work through a queue.
//
// An operation (Executar) runs to its end on the worker and ends its record
// in the CentralDeOperacoes; a quick call (Chamar) runs there too and its
// caller waits for the JSON it returns. Callers claim the engine in the
// central first (Iniciar or Ocupar), so the queue never holds more than
// one job.
//
// While an operation runs, the engine's progress messages and questions
// (its callbacks, and the input dialog and confirmation of the platform
// Env) go to the central, with secrets hidden; card data given with an
// operation is put back as it was when the operation ends.
//
// The POS's requests are its calls: each one that names its ChamadaDoPdv is
// written to the record of the POS's calls (vexa-chamadas.jsonl in the
// engine's log directory, automation/RegistroChamadas.h) with the progress
// messages and questions it raised, while the record is on (the provider is
// the simulator, or the settings ask for it). Texts are written with secrets
// hidden; answers never.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/zorTEF.h"
#include "platform/Env.h"
#include "tools/vexa-servidor/CentralDeOperacoes.h"
#include "tools/vexa-servidor/Ocultacao.h"
#include "tools/vexa-servidor/Pedidos.h"

namespace vexa::automation {
class TzorRegistroChamadas;
}

namespace vexa::servidor {

// A request of the POS as the record of its calls shows it.
struct ChamadaDoPdv {
  std::string nome;               // the call: "Pagar", "Cancelar", "Autenticar", ...
  std::string argumentos = "{}";  // its masked arguments (automation::TArgumentosChamada)
  // Its outcome reads as a payment's text: approved with the control number,
  // or denied with the code; otherwise "ok" (or the failure).
  bool resultadoDeTexto = false;
};

// How an operation ended: its state and the fields of its result.
struct Resultado {
  Estado estado = Estado::kAprovada;
  nlohmann::json campos = nlohmann::json::object();
};

// A failure of a quick call: the exception's class and message (secrets hidden).
class FalhaDoMotor : public std::runtime_error {
 public:
  FalhaDoMotor(std::string classe, const std::string& mensagem)
      : std::runtime_error(mensagem), classe_(std::move(classe)) {}
  const std::string& Classe() const { return classe_; }
  nlohmann::json ParaJson() const { return {{"classe", classe_}, {"mensagem", what()}}; }

 private:
  std::string classe_;
};

struct AjustesDoMotor {
  std::string dir;            // the host program directory
  std::string arquivoIni;     // the settings file (DIR/tefConfig.ini)
  std::string modeloPadrao;   // the receipt template shipped with the program (may not exist)
};

class Motor {
 public:
  // Installs the service's Env (host program directory DIR, dialogs as
  // questions) for the process: from here on the library's files and the
  // simulator's journal live in DIR.
  Motor(CentralDeOperacoes& central, AjustesDoMotor ajustes);
  // Stops the worker (after the job that runs) and destroys the engine on it.
  ~Motor();
  Motor(const Motor&) = delete;
  Motor& operator=(const Motor&) = delete;

  // Starts the worker, which creates the engine, loads the settings file
  // and sets what automatic printing does (`modoImpressao`: "imprimir",
  // "txt" or "pdf"). Returns a warning (the load's failure message) or
  // empty text.
  std::string Iniciar(const std::string& modoImpressao);

  // Queues operation `id` (claimed in the central); `corpo` runs on the
  // worker and its Resultado (or its failure, as "falhou" with "erro")
  // ends the operation.
  // With `chamada`, it is written to the record of the POS's calls.
  void Executar(std::int64_t id, std::function<Resultado(Motor&)> corpo,
                std::optional<ChamadaDoPdv> chamada = std::nullopt);
  // Runs `corpo` on the worker (the engine claimed with Ocupar) and returns
  // its JSON; its failure is raised as FalhaDoMotor. With `chamada`, as
  // Executar.
  nlohmann::json Chamar(std::function<nlohmann::json(Motor&)> corpo,
                        std::optional<ChamadaDoPdv> chamada = std::nullopt);

  // --- for the jobs, on the worker only --------------------------------------------
  TzorTEF& Tef() { return *tef_; }
  const AjustesDoMotor& Ajustes() const { return ajustes_; }
  // Puts `cartao` on the engine's card data for the running operation.
  void UsarCartao(const DadosDeCartao& cartao);
  // Asks the operator through the central (the running operation's
  // question); used by the engine's callback and the Env's dialogs.
  std::string Perguntar(const std::string& texto, const std::string& tipo);
  // The text with known secrets hidden.
  std::string Ocultar(const std::string& texto) const { return ocultador_.Aplicar(texto); }
  // The exception being handled as {"classe", "mensagem"} (inside a catch).
  nlohmann::json ErroAtual() const;
  // Copies the shipped receipt template to DIR/Impressao/tef.rtm when the
  // configured template is that file and it is missing.
  void GarantirModelo();

 private:
  class EnvDoServico;
  struct CartaoGuardado;

  void Laco();
  // Creates the engine; the settings load's failure message, or empty.
  std::string Criar(const std::string& modoImpressao);
  void Enfileirar(std::function<void()> tarefa);
  void PrepararOperacao(std::int64_t id);
  void EncerrarOperacao();
  void Progresso(const std::u16string& mensagem);
  // Opens the record's line of `chamada` when the record is on: true then,
  // and the call's progress and questions go with it until Registrar.
  bool ComecarRegistro(const std::optional<ChamadaDoPdv>& chamada);
  void Registrar(const ChamadaDoPdv& chamada, const std::string& desfecho,
                 std::chrono::steady_clock::time_point inicio);

  CentralDeOperacoes& central_;
  AjustesDoMotor ajustes_;
  std::shared_ptr<TzorTEF> tef_;
  std::unique_ptr<automation::TzorRegistroChamadas> registro_;
  bool registrando_ = false;
  std::unique_ptr<EnvDoServico> env_;
  std::unique_ptr<platform::ScopedEnv> escopoEnv_;
  Ocultador ocultador_;
  std::int64_t idAtual_ = 0;
  std::optional<bool> confirmacaoMulti_;
  std::unique_ptr<CartaoGuardado> cartaoGuardado_;

  std::mutex mutex_;
  std::condition_variable temTarefa_;
  std::deque<std::function<void()>> tarefas_;
  bool parar_ = false;
  std::thread trabalhador_;
};

}  // namespace vexa::servidor
