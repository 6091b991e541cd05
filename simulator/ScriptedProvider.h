// A stand-in for the provider's local TEF client that plays a script.
//
// Install it with cappta::SetCapptaFactory(&provider) (or ScopedProvider).
// Each operation's steps are queued with the Add... members; NextIteration
// hands them out in order. Every call received is recorded as one line of
// text (see Calls()) so tests can compare the whole conversation. Any call
// can be told to fail with a status code and description.
//
// A step may carry a pause (through the current Env) before it is handed
// out; a step "without end" is handed out on every NextIteration and never
// used up (a provider that hangs).
//
// Strict: a call the script does not allow for (NextIteration with no step
// left, SendAnswer with no question or query pending) throws EComError and
// is listed in Unexpected(); tests check that list is empty.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/CapptaApi.h"

namespace vexa::sim {

// The fields of an approved operation's response.
struct Aprovacao {
  std::u16string CodigoAutorizacaoAdquirente = u"123456";
  std::u16string CupomCliente;
  std::u16string CupomLojista;
  std::u16string CupomReduzido;
  double DataHoraAutorizacao = 0;
  std::u16string NomeAdquirente = u"ADQUIRENTE";
  std::u16string NomeBandeiraCartao = u"BANDEIRA";
  std::u16string NumeroControle;
  std::int32_t CodigoBandeiraCartao = 0;
  std::u16string NumeroCartaoCliente;
  std::u16string NumeroAfiliacao;
};

// One scripted step.
struct Passo {
  std::int32_t kind = 0;
  std::u16string texto;       // message, question or query text
  std::int32_t code = 0;      // denial code
  std::u16string reason;      // denial reason
  Aprovacao aprovacao;        // kind 1
  bool semInterface = false;  // the object does not offer its kind's interface
  std::int32_t pausaMs = 0;   // pause before the step is handed out
  bool semFim = false;        // handed out again and again, never used up
};

class ScriptedProvider : public cappta::ICapptaFactory {
 public:
  ScriptedProvider();
  ~ScriptedProvider() override;

  // --- script -------------------------------------------------------------------
  ScriptedProvider& AddMensagem(const std::u16string& texto);
  ScriptedProvider& AddPergunta(const std::u16string& texto);
  ScriptedProvider& AddConsulta(const std::u16string& texto);
  ScriptedProvider& AddAprovacao(const Aprovacao& aprovacao);
  ScriptedProvider& AddNegacao(std::int32_t code, const std::u16string& reason);
  // A step of any kind; with `semInterface` its object offers no interface.
  ScriptedProvider& AddPasso(const Passo& passo);
  // Steps not handed out yet.
  size_t PassosRestantes() const { return passos_.size(); }
  // Applied to every approval as it is handed out (e.g. to mark receipts).
  void AoAprovar(std::function<void(Aprovacao&)> ajuste) { aoAprovar_ = std::move(ajuste); }

  void SetAuthenticateResult(std::int32_t code) { authenticateResult_ = code; }
  void SetPinPadResult(const std::u16string& text) { pinPadResult_ = text; }
  // The answer to ReadPinPad for one data kind (1 CPF, 2 telephone, 3
  // password); kinds without one get SetPinPadResult's text.
  void SetPinPadResult(std::int32_t dataKind, const std::u16string& text) { pinPadPorTipo_[dataKind] = text; }
  // While false, the creators fail as for a provider that is not installed.
  void SetInstalado(bool instalado) { instalado_ = instalado; }

  // The `occurrence`-th call (1-based) of `call` (e.g. "NextIteration",
  // "SendAnswer", "ConfirmPayments", "StartCreditPayment", "Authenticate")
  // fails with EComError(status, description). The call is still recorded.
  void FailOn(const std::string& call, int occurrence, std::int32_t status, const std::u16string& description);

  // --- what was received ---------------------------------------------------------
  // One line per call, in UTF-8, e.g. "StartCreditPayment(10.5,enabled=0,financing=1,count=1)",
  // "SendAnswer(1234,1)", "NextIteration", "ConfirmPayments".
  const std::vector<std::string>& Calls() const { return calls_; }
  // Calls whose name starts with `prefix` (e.g. "SendAnswer").
  std::vector<std::string> CallsOf(const std::string& prefix) const;
  const std::vector<std::string>& Unexpected() const { return unexpected_; }
  void ClearCalls() { calls_.clear(); }
  // How many client objects were created.
  int ClientesCriados() const { return clientesCriados_; }

  // --- ICapptaFactory ---------------------------------------------------------------
  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return true; }

 private:
  class Cliente;
  friend class Cliente;

  // Records the call and throws when a failure was set for it.
  void Record(const std::string& name, const std::string& line);
  [[noreturn]] void Unexpected(const std::string& what);
  void CheckInstalled();

  std::deque<Passo> passos_;
  std::function<void(Aprovacao&)> aoAprovar_;
  bool respostaPendente_ = false;
  std::int32_t authenticateResult_ = 0;
  std::u16string pinPadResult_;
  std::map<std::int32_t, std::u16string> pinPadPorTipo_;
  bool instalado_ = true;
  int clientesCriados_ = 0;
  struct Falha {
    int occurrence;
    std::int32_t status;
    std::u16string description;
  };
  std::multimap<std::string, Falha> falhas_;
  std::map<std::string, int> contagem_;
  std::vector<std::string> calls_;
  std::vector<std::string> unexpected_;
};

// Installs a provider as the provider client's factory for a scope.
class ScopedProvider {
 public:
  explicit ScopedProvider(cappta::ICapptaFactory* factory) : previous_(cappta::SetCapptaFactory(factory)) {}
  ~ScopedProvider() { cappta::SetCapptaFactory(previous_); }
  ScopedProvider(const ScopedProvider&) = delete;
  ScopedProvider& operator=(const ScopedProvider&) = delete;

 private:
  cappta::ICapptaFactory* previous_;
};

}  // namespace vexa::sim
