#include "simulator/Transcript.h"

#include <nlohmann/json.hpp>

#include "common/ComError.h"
#include "common/TextUtils.h"
#include "platform/Env.h"
#include "simulator/LinhaCarimbada.h"

namespace vexa::sim {

using json = nlohmann::ordered_json;
using namespace cappta;

struct TranscriptFactory::Estado {
  std::u16string arquivo;
  bool carimbar = false;
  std::function<bool()> gravar;
  std::u16string ultimaPergunta;

  bool Gravando() const { return !gravar || gravar(); }

  void Gravar(const json& linha) {
    if (!Gravando()) return;
    const std::string texto = linha.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    try {
      platform::CurrentEnv()->AppendToFile(arquivo, carimbar ? LinhaCarimbada(texto) : texto + "\n");
    } catch (const platform::EnvError& e) {
      throw EComError(kUnspecifiedFailure, u"Não foi possível gravar a transcrição: " + U16(e.what()));
    }
  }

  // Runs `chamada`, then writes `linha` with its result or its failure.
  template <class F>
  auto Registrar(json& linha, F&& chamada) -> decltype(chamada()) {
    try {
      if constexpr (std::is_void_v<decltype(chamada())>) {
        chamada();
        Gravar(linha);
      } else {
        auto r = chamada();
        Gravar(linha);
        return r;
      }
    } catch (const EComError& e) {
      linha["falha"] = {{"status", e.Status()}, {"descricao", U8(e.Message())}};
      Gravar(linha);
      throw;
    }
  }
};

namespace {

std::string UltimosQuatro(const std::u16string& s) {
  if (s.size() <= 4) return std::string(s.size(), '*');
  return std::string(s.size() - 4, '*') + U8(s.substr(s.size() - 4));
}

// Setter wrappers: remember what was set and pass it on.
struct DetalhesCredito : IDetalhesCredito {
  std::shared_ptr<IDetalhesCredito> inner;
  json valores = json::object();
  void SetInstallmentsEnabled(bool v) override {
    valores["parcelamentoHabilitado"] = v;
    inner->SetInstallmentsEnabled(v);
  }
  void SetFinancingType(std::int32_t v) override {
    valores["tipoFinanciamento"] = v;
    inner->SetFinancingType(v);
  }
  void SetInstallmentCount(std::int32_t v) override {
    valores["parcelas"] = v;
    inner->SetInstallmentCount(v);
  }
};

struct DetalhesCrediario : IDetalhesCrediario {
  std::shared_ptr<IDetalhesCrediario> inner;
  json valores = json::object();
  void SetInstallmentCount(std::int32_t v) override {
    valores["parcelas"] = v;
    inner->SetInstallmentCount(v);
  }
};

struct Configuracoes : IConfiguracoes {
  std::shared_ptr<IConfiguracoes> inner;
  json valores = json::object();
  void SetShowOwnMessages(bool v) override {
    valores["exibirMensagensProprias"] = v;
    inner->SetShowOwnMessages(v);
  }
};

struct RequisicaoPinpad : IRequisicaoInformacaoPinpad {
  std::shared_ptr<IRequisicaoInformacaoPinpad> inner;
  json valores = {{"tipoDado", 0}};
  void SetDataKind(std::int32_t v) override {
    valores["tipoDado"] = v;
    inner->SetDataKind(v);
  }
};

// A setter wrapper around what the wrapped provider made; null stays null.
template <class Wrapper, class I>
std::shared_ptr<I> Envolver(std::shared_ptr<I> inner) {
  if (!inner) return nullptr;
  auto w = std::make_shared<Wrapper>();
  w->inner = std::move(inner);
  return w;
}

// The wrapped provider's object behind `p`, its recorded values added to
// `linha`; an object from elsewhere is passed on as it is.
template <class Wrapper, class I>
std::shared_ptr<I> Inner(const std::shared_ptr<I>& p, json& linha) {
  if (auto* w = dynamic_cast<Wrapper*>(p.get())) {
    for (auto it = w->valores.begin(); it != w->valores.end(); ++it) linha[it.key()] = it.value();
    return w->inner;
  }
  return p;
}

class Cliente : public IClienteCappta {
 public:
  Cliente(std::shared_ptr<IClienteCappta> inner, std::shared_ptr<TranscriptFactory::Estado> e)
      : inner_(std::move(inner)), e_(std::move(e)) {}

  std::int32_t StartCancellation(const std::u16string& senha, const std::u16string& controle) override {
    json l = {{"chamada", "StartCancellation"}, {"senha", std::string(senha.size(), '*')}, {"controle", U8(controle)}};
    return e_->Registrar(l, [&] { return inner_->StartCancellation(senha, controle); });
  }
  std::int32_t StartDebitPayment(double valor) override {
    json l = {{"chamada", "StartDebitPayment"}, {"valor", valor}};
    return e_->Registrar(l, [&] { return inner_->StartDebitPayment(valor); });
  }
  std::int32_t StartStoreCreditPayment(double valor, std::shared_ptr<IDetalhesCrediario> d) override {
    json l = {{"chamada", "StartStoreCreditPayment"}, {"valor", valor}};
    auto inner = Inner<DetalhesCrediario>(d, l);
    return e_->Registrar(l, [&] { return inner_->StartStoreCreditPayment(valor, inner); });
  }
  std::int32_t StartCreditPayment(double valor, std::shared_ptr<IDetalhesCredito> d) override {
    json l = {{"chamada", "StartCreditPayment"}, {"valor", valor}};
    auto inner = Inner<DetalhesCredito>(d, l);
    return e_->Registrar(l, [&] { return inner_->StartCreditPayment(valor, inner); });
  }
  std::int32_t StartReprint(const std::u16string& controle, std::int32_t via) override {
    json l = {{"chamada", "StartReprint"}, {"controle", U8(controle)}, {"via", via}};
    return e_->Registrar(l, [&] { return inner_->StartReprint(controle, via); });
  }
  std::int32_t StartReprintLast(std::int32_t via) override {
    json l = {{"chamada", "StartReprintLast"}, {"via", via}};
    return e_->Registrar(l, [&] { return inner_->StartReprintLast(via); });
  }
  std::int32_t StartMultiCardSession(std::int32_t cartoes) override {
    json l = {{"chamada", "StartMultiCardSession"}, {"cartoes", cartoes}};
    return e_->Registrar(l, [&] { return inner_->StartMultiCardSession(cartoes); });
  }
  std::int32_t ConfirmPayments() override {
    if (!e_->Gravando()) return inner_->ConfirmPayments();
    json l = {{"chamada", "ConfirmPayments"}};
    return e_->Registrar(l, [&] { return inner_->ConfirmPayments(); });
  }
  std::int32_t UndoPayments() override {
    if (!e_->Gravando()) return inner_->UndoPayments();
    json l = {{"chamada", "UndoPayments"}};
    return e_->Registrar(l, [&] { return inner_->UndoPayments(); });
  }
  std::int32_t SendAnswer(const std::u16string& resposta, std::int32_t acao) override {
    if (!e_->Gravando()) return inner_->SendAnswer(resposta, acao);
    json l = {{"chamada", "SendAnswer"},
              {"resposta", RespostaMascarada(e_->ultimaPergunta, resposta)},
              {"acao", acao}};
    return e_->Registrar(l, [&] { return inner_->SendAnswer(resposta, acao); });
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& chave) override {
    json l = {{"chamada", "Authenticate"}, {"cnpj", U8(cnpj)}, {"terminal", terminal}, {"chave", UltimosQuatro(chave)}};
    return e_->Registrar(l, [&] {
      const std::int32_t r = inner_->Authenticate(cnpj, terminal, chave);
      l["resultado"] = r;
      return r;
    });
  }
  std::shared_ptr<IProviderIteration> NextIteration() override {
    if (!e_->Gravando()) return inner_->NextIteration();
    json l = {{"chamada", "NextIteration"}};
    return e_->Registrar(l, [&] {
      auto it = inner_->NextIteration();
      const std::int32_t tipo = it->Kind();
      l["tipo"] = tipo;
      std::u16string texto;
      if (tipo == kIteracaoMensagem) {
        if (auto m = it->AsMessage()) texto = m->Text();
      } else if (tipo == kIteracaoPergunta) {
        if (auto q = it->AsQuestion()) texto = q->Text();
        e_->ultimaPergunta = texto;
      } else if (tipo == kIteracaoConsulta) {
        if (auto q = it->AsQuery()) texto = q->Text();
        e_->ultimaPergunta = texto;
      } else if (tipo == kIteracaoNegada) {
        if (auto d = it->AsDenial()) {
          l["codigo"] = d->Code();
          l["motivo"] = U8(d->Reason());
        }
      } else if (tipo == kIteracaoAprovada) {
        if (auto a = it->AsRespostaOperacaoAprovada()) l["numeroControle"] = U8(a->NumeroControle());
      }
      if (!texto.empty()) l["texto"] = U8(texto);
      return it;
    });
  }
  std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> request) override {
    json l = {{"chamada", "ReadPinPad"}};
    auto inner = Inner<RequisicaoPinpad>(request, l);
    return e_->Registrar(l, [&] { return inner_->ReadPinPad(inner); });
  }
  std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes> settings) override {
    json l = {{"chamada", "ApplySettings"}};
    auto inner = Inner<Configuracoes>(settings, l);
    return e_->Registrar(l, [&] { return inner_->ApplySettings(inner); });
  }

 private:
  std::shared_ptr<IClienteCappta> inner_;
  std::shared_ptr<TranscriptFactory::Estado> e_;
};

}  // namespace

std::string RespostaMascarada(const std::u16string& pergunta, const std::u16string& resposta) {
  const std::u16string p = UpperCase(pergunta);
  if (ContainsText(p, u"SEGURANCA")) return std::string(resposta.size(), '*');
  if (ContainsText(p, u"DIGITE O CARTAO")) return UltimosQuatro(resposta);
  return U8(resposta);
}

TranscriptFactory::TranscriptFactory(ICapptaFactory& inner, std::u16string arquivo, bool carimbar)
    : inner_(inner), estado_(std::make_shared<Estado>()) {
  estado_->arquivo = std::move(arquivo);
  estado_->carimbar = carimbar;
}
TranscriptFactory::~TranscriptFactory() = default;

void TranscriptFactory::GravarSomenteSe(std::function<bool()> gravar) { estado_->gravar = std::move(gravar); }

std::shared_ptr<IClienteCappta> TranscriptFactory::CreateClienteCappta() {
  auto inner = inner_.CreateClienteCappta();
  if (!inner) return nullptr;
  return std::make_shared<Cliente>(std::move(inner), estado_);
}
std::shared_ptr<IConfiguracoes> TranscriptFactory::CreateConfiguracoes() {
  return Envolver<Configuracoes>(inner_.CreateConfiguracoes());
}
std::shared_ptr<IDetalhesCredito> TranscriptFactory::CreateDetalhesCredito() {
  return Envolver<DetalhesCredito>(inner_.CreateDetalhesCredito());
}
std::shared_ptr<IDetalhesCrediario> TranscriptFactory::CreateDetalhesCrediario() {
  return Envolver<DetalhesCrediario>(inner_.CreateDetalhesCrediario());
}
std::shared_ptr<IRequisicaoInformacaoPinpad> TranscriptFactory::CreateRequisicaoInformacaoPinpad() {
  return Envolver<RequisicaoPinpad>(inner_.CreateRequisicaoInformacaoPinpad());
}

}  // namespace vexa::sim
