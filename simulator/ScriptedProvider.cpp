/*
 * Implements a scripted provider: a factory whose creators each pass through CheckInstalled and
 * hand out objects, among them a Cliente holding a raw pointer back to the provider, so the
 * provider must outlive every client it creates. Each Cliente method first calls Record, which
 * appends a text line, counts calls per name and throws the EComError set by FailOn when the count
 * matches. NextIteration takes steps from passos_, and respostaPendente_ makes a question or query
 * step wait for SendAnswer before the next step is handed out. Calls that break the script go
 * through Unexpected, which lists them and throws.
 */
#include "simulator/ScriptedProvider.h"

#include <cstdio>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "platform/Env.h"
#include "simulator/ProviderObjects.h"

namespace vexa::sim {
namespace {

using namespace cappta;
using namespace detail;

// "%.15g" gives at most 15 significant digits and drops trailing zeros: 10.5 prints "10.5" and
// 10.0 prints "10".
std::string Num(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15g", v);
  return buffer;
}

std::string Bool(bool v) { return v ? "1" : "0"; }

}  // namespace

// Forwards every call to its provider and keeps no state of its own.
class ScriptedProvider::Cliente : public IClienteCappta {
 public:
  explicit Cliente(ScriptedProvider* p) : p_(p) {}

  // Record comes first in every method, so a call set to fail by FailOn is still listed in Calls()
  // before it throws.
  std::int32_t StartCancellation(const std::u16string& password, const std::u16string& control) override {
    p_->Record("StartCancellation", "StartCancellation(" + U8(password) + "," + U8(control) + ")");
    return 0;
  }
  std::int32_t StartDebitPayment(double amount) override {
    p_->Record("StartDebitPayment", "StartDebitPayment(" + Num(amount) + ")");
    return 0;
  }
  std::int32_t StartStoreCreditPayment(double amount, std::shared_ptr<IDetalhesCrediario> details) override {
    // The cast yields null when the details did not come from this provider's creators; the call
    // is then recorded with count=-1.
    auto* d = dynamic_cast<DetalhesCrediario*>(details.get());
    p_->Record("StartStoreCreditPayment", "StartStoreCreditPayment(" + Num(amount) +
                                              ",count=" + std::to_string(d ? d->count : -1) + ")");
    return 0;
  }
  std::int32_t StartCreditPayment(double amount, std::shared_ptr<IDetalhesCredito> details) override {
    auto* d = dynamic_cast<DetalhesCredito*>(details.get());
    std::string line = "StartCreditPayment(" + Num(amount);
    // Without usable details the line is only the amount, e.g. "StartCreditPayment(10.5)".
    if (d != nullptr) {
      line += ",enabled=" + Bool(d->enabled) + ",financing=" + std::to_string(d->financing) +
              ",count=" + std::to_string(d->count) + ",order=" + d->order;
    }
    p_->Record("StartCreditPayment", line + ")");
    return 0;
  }
  std::int32_t StartReprint(const std::u16string& control, std::int32_t copy) override {
    p_->Record("StartReprint", "StartReprint(" + U8(control) + "," + std::to_string(copy) + ")");
    return 0;
  }
  std::int32_t StartReprintLast(std::int32_t copy) override {
    p_->Record("StartReprintLast", "StartReprintLast(" + std::to_string(copy) + ")");
    return 0;
  }
  std::int32_t StartMultiCardSession(std::int32_t count) override {
    p_->Record("StartMultiCardSession", "StartMultiCardSession(" + std::to_string(count) + ")");
    return 0;
  }
  std::int32_t ConfirmPayments() override {
    p_->Record("ConfirmPayments", "ConfirmPayments");
    return 0;
  }
  std::int32_t UndoPayments() override {
    p_->Record("UndoPayments", "UndoPayments");
    return 0;
  }
  std::int32_t SendAnswer(const std::u16string& answer, std::int32_t action) override {
    p_->Record("SendAnswer", "SendAnswer(" + U8(answer) + "," + std::to_string(action) + ")");
    // An injected failure thrown by Record leaves a pending question pending; Unexpected never
    // returns, so the flag below is cleared only when a question was pending.
    if (!p_->respostaPendente_) p_->Unexpected("SendAnswer with no question pending");
    p_->respostaPendente_ = false;
    return 0;
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& key) override {
    p_->Record("Authenticate", "Authenticate(" + U8(cnpj) + "," + std::to_string(terminal) + "," + U8(key) + ")");
    // Zero unless SetAuthenticateResult set another code.
    return p_->authenticateResult_;
  }
  std::shared_ptr<IProviderIteration> NextIteration() override {
    p_->Record("NextIteration", "NextIteration");
    if (p_->respostaPendente_) p_->Unexpected("NextIteration before the pending question was answered");
    if (p_->passos_.empty()) p_->Unexpected("NextIteration with no scripted step left");
    // A copy is taken because the queued step is popped next; a step marked semFim stays at the
    // front and is handed out on every later call.
    Passo passo = p_->passos_.front();
    if (!passo.semFim) p_->passos_.pop_front();
    if (passo.pausaMs > 0) platform::CurrentEnv()->SleepMilliseconds(passo.pausaMs);
    // The hook adjusts only the copy, so a semFim approval is adjusted afresh each time it is
    // handed out.
    if (passo.kind == kIteracaoAprovada && p_->aoAprovar_) p_->aoAprovar_(passo.aprovacao);
    // Any other kind of step clears the flag, so SendAnswer after it counts as unexpected.
    p_->respostaPendente_ = passo.kind == kIteracaoPergunta || passo.kind == kIteracaoConsulta;
    return std::make_shared<Iteracao>(std::move(passo));
  }
  std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> request) override {
    auto* r = dynamic_cast<RequisicaoPinpad*>(request.get());
    // Requests not made by this provider read as kind -1, which has no per-kind answer unless one
    // was set for -1.
    const std::int32_t kind = r ? r->kind : -1;
    p_->Record("ReadPinPad", "ReadPinPad(" + std::to_string(kind) + ")");
    auto it = p_->pinPadPorTipo_.find(kind);
    // Falls back to the general answer, empty until SetPinPadResult sets it.
    return it != p_->pinPadPorTipo_.end() ? it->second : p_->pinPadResult_;
  }
  std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes> settings) override {
    auto* c = dynamic_cast<Configuracoes*>(settings.get());
    p_->Record("ApplySettings", "ApplySettings(showOwnMessages=" + Bool(c != nullptr && c->show) + ")");
    return 0;
  }

 private:
  ScriptedProvider* p_;
};

ScriptedProvider::ScriptedProvider() = default;
ScriptedProvider::~ScriptedProvider() = default;

// Returns the provider so the Add... calls can be chained.
ScriptedProvider& ScriptedProvider::AddPasso(const Passo& passo) {
  passos_.push_back(passo);
  return *this;
}

ScriptedProvider& ScriptedProvider::AddMensagem(const std::u16string& texto) {
  // Only kind and text are given; every other field keeps its default.
  return AddPasso({kIteracaoMensagem, texto});
}

ScriptedProvider& ScriptedProvider::AddPergunta(const std::u16string& texto) {
  return AddPasso({kIteracaoPergunta, texto});
}

ScriptedProvider& ScriptedProvider::AddConsulta(const std::u16string& texto) {
  return AddPasso({kIteracaoConsulta, texto});
}

ScriptedProvider& ScriptedProvider::AddAprovacao(const Aprovacao& aprovacao) {
  Passo p;
  p.kind = kIteracaoAprovada;
  p.aprovacao = aprovacao;
  return AddPasso(p);
}

ScriptedProvider& ScriptedProvider::AddNegacao(std::int32_t code, const std::u16string& reason) {
  Passo p;
  p.kind = kIteracaoNegada;
  p.code = code;
  p.reason = reason;
  return AddPasso(p);
}

void ScriptedProvider::FailOn(const std::string& call, int occurrence, std::int32_t status,
                              const std::u16string& description) {
  // A multimap, so one call name can fail on several occurrences.
  falhas_.insert({call, {occurrence, status, description}});
}

std::vector<std::string> ScriptedProvider::CallsOf(const std::string& prefix) const {
  std::vector<std::string> out;
  // Plain prefix match: "Start" picks every Start... call.
  for (const auto& c : calls_)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}

void ScriptedProvider::Record(const std::string& name, const std::string& line) {
  calls_.push_back(line);
  // The count is 1-based, per name, and is not reset by ClearCalls; FailOn("NextIteration", 2,
  // ...) makes the second NextIteration ever received throw after being recorded.
  int n = ++contagem_[name];
  auto range = falhas_.equal_range(name);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.occurrence == n) throw EComError(it->second.status, it->second.description);
}

void ScriptedProvider::Unexpected(const std::string& what) {
  unexpected_.push_back(what);
  throw EComError(kUnspecifiedFailure, U16("Chamada inesperada ao provedor: " + what));
}

void ScriptedProvider::CheckInstalled() {
  if (!instalado_) throw EComError(kClassNotRegistered, u"Classe não registrada");
}

std::shared_ptr<IClienteCappta> ScriptedProvider::CreateClienteCappta() {
  CheckInstalled();
  // Counted only when the installed check passed.
  ++clientesCriados_;
  return std::make_shared<Cliente>(this);
}

std::shared_ptr<IConfiguracoes> ScriptedProvider::CreateConfiguracoes() {
  CheckInstalled();
  return std::make_shared<Configuracoes>();
}

std::shared_ptr<IDetalhesCredito> ScriptedProvider::CreateDetalhesCredito() {
  CheckInstalled();
  return std::make_shared<DetalhesCredito>();
}

std::shared_ptr<IDetalhesCrediario> ScriptedProvider::CreateDetalhesCrediario() {
  CheckInstalled();
  return std::make_shared<DetalhesCrediario>();
}

std::shared_ptr<IRequisicaoInformacaoPinpad> ScriptedProvider::CreateRequisicaoInformacaoPinpad() {
  CheckInstalled();
  return std::make_shared<RequisicaoPinpad>();
}

}  // namespace vexa::sim
