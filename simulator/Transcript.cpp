/*
 * Wraps another provider factory so that each client call is passed on and then appended to a
 * transcript file as one JSON line. Each setter object the factory creates is wrapped so it
 * records the values set on it. When such an object is later given to a client call, Inner unwraps
 * it for the wrapped client, and ComValores merges the recorded values into that call's line. All
 * clients from one factory share one Estado, which holds the file, the stamping flag, the gravar
 * predicate and the last question text. Registrar runs each call before building its line, so the
 * line can report results and iterations the call produced.
 */
#include "simulator/Transcript.h"

#include <optional>
#include <utility>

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
  // Text of the last question or query that NextIteration saw. It is set inside the line-building
  // lambda, so it changes only while lines are being written. SendAnswer masks its answer with it.
  std::u16string ultimaPergunta;

  // With no predicate, every line is written; otherwise the predicate is asked at each call.
  bool Gravando() const { return !gravar || gravar(); }

  void Gravar(const json& linha) {
    // An indent of -1 keeps the JSON on one line. The replace handler substitutes invalid UTF-8
    // instead of throwing while dumping.
    const std::string texto = linha.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    try {
      // The plain form adds its own newline; the stamped form is handed to LinhaCarimbada without
      // one.
      platform::CurrentEnv()->AppendToFile(arquivo, carimbar ? LinhaCarimbada(texto) : texto + "\n");
    } catch (const platform::EnvError& e) {
      // The environment's error is turned into EComError, so callers see the same error type as a
      // provider failure.
      throw EComError(kUnspecifiedFailure, u"Não foi possível gravar a transcrição: " + U16(e.what()));
    }
  }

  // Runs `chamada`, then writes the line `linha()` makes, with the call's
  // failure when it threw. The line is made after the call, and only when
  // lines are written then: the call may load the case that starts them.
  template <class L, class F>
  auto Registrar(L&& linha, F&& chamada) -> decltype(chamada()) {
    try {
      // A void call has no result to hold, so the two branches are chosen at compile time.
      if constexpr (std::is_void_v<decltype(chamada())>) {
        chamada();
        if (Gravando()) Gravar(linha());
      } else {
        // The result is kept until the line is written, so the line lambda can read what the call
        // stored, such as the captured iteration or authentication result.
        auto r = chamada();
        if (Gravando()) Gravar(linha());
        return r;
      }
    } catch (const EComError& e) {
      if (Gravando()) {
        json l = linha();
        l["falha"] = {{"status", e.Status()}, {"descricao", U8(e.Message())}};
        Gravar(l);
      }
      throw;
    }
  }
};

namespace {

std::string UltimosQuatro(const std::u16string& s) {
  // Worked: a 16-character value becomes 12 asterisks plus its last four characters. A value of
  // four characters or fewer becomes all asterisks, so it never shows in full.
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
  // tipoDado starts at 0, so the line has the field even when SetDataKind was never called.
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

// The wrapped provider's object behind `p`, and the values recorded on it
// (null for an object from elsewhere, passed on as it is).
template <class Wrapper, class I>
std::pair<std::shared_ptr<I>, const json*> Inner(const std::shared_ptr<I>& p) {
  // The wrapped client receives the object its own factory made, not the wrapper, and the
  // wrapper's recorded values go to the line.
  if (auto* w = dynamic_cast<Wrapper*>(p.get())) return {w->inner, &w->valores};
  return {p, nullptr};
}

// `linha` with the recorded `valores` added.
json ComValores(json linha, const json* valores) {
  // Recorded values are added to the line, and a key with the same name overwrites the line's own
  // value.
  if (valores != nullptr)
    for (auto it = valores->begin(); it != valores->end(); ++it) linha[it.key()] = it.value();
  return linha;
}

class Cliente : public IClienteCappta {
 public:
  Cliente(std::shared_ptr<IClienteCappta> inner, std::shared_ptr<TranscriptFactory::Estado> e)
      : inner_(std::move(inner)), e_(std::move(e)) {}

  std::int32_t StartCancellation(const std::u16string& senha, const std::u16string& controle) override {
    return e_->Registrar(
        [&] {
          // Only the password's length shows, as that many asterisks.
          return json{{"chamada", "StartCancellation"}, {"senha", std::string(senha.size(), '*')}, {"controle", U8(controle)}};
        },
        [&] { return inner_->StartCancellation(senha, controle); });
  }
  std::int32_t StartDebitPayment(double valor) override {
    return e_->Registrar([&] { return json{{"chamada", "StartDebitPayment"}, {"valor", valor}}; },
                         [&] { return inner_->StartDebitPayment(valor); });
  }
  std::int32_t StartStoreCreditPayment(double valor, std::shared_ptr<IDetalhesCrediario> d) override {
    const auto envolvido = Inner<DetalhesCrediario>(d);
    const auto& inner = envolvido.first;
    const json* valores = envolvido.second;
    return e_->Registrar(
        [&] { return ComValores({{"chamada", "StartStoreCreditPayment"}, {"valor", valor}}, valores); },
        [&] { return inner_->StartStoreCreditPayment(valor, inner); });
  }
  std::int32_t StartCreditPayment(double valor, std::shared_ptr<IDetalhesCredito> d) override {
    const auto envolvido = Inner<DetalhesCredito>(d);
    const auto& inner = envolvido.first;
    const json* valores = envolvido.second;
    return e_->Registrar([&] { return ComValores({{"chamada", "StartCreditPayment"}, {"valor", valor}}, valores); },
                         [&] { return inner_->StartCreditPayment(valor, inner); });
  }
  std::int32_t StartReprint(const std::u16string& controle, std::int32_t via) override {
    return e_->Registrar(
        [&] { return json{{"chamada", "StartReprint"}, {"controle", U8(controle)}, {"via", via}}; },
        [&] { return inner_->StartReprint(controle, via); });
  }
  std::int32_t StartReprintLast(std::int32_t via) override {
    return e_->Registrar([&] { return json{{"chamada", "StartReprintLast"}, {"via", via}}; },
                         [&] { return inner_->StartReprintLast(via); });
  }
  std::int32_t StartMultiCardSession(std::int32_t cartoes) override {
    return e_->Registrar([&] { return json{{"chamada", "StartMultiCardSession"}, {"cartoes", cartoes}}; },
                         [&] { return inner_->StartMultiCardSession(cartoes); });
  }
  std::int32_t ConfirmPayments() override {
    return e_->Registrar([] { return json{{"chamada", "ConfirmPayments"}}; },
                         [&] { return inner_->ConfirmPayments(); });
  }
  std::int32_t UndoPayments() override {
    return e_->Registrar([] { return json{{"chamada", "UndoPayments"}}; }, [&] { return inner_->UndoPayments(); });
  }
  std::int32_t SendAnswer(const std::u16string& resposta, std::int32_t acao) override {
    return e_->Registrar(
        [&] {
          return json{{"chamada", "SendAnswer"},
                      {"resposta", RespostaMascarada(e_->ultimaPergunta, resposta)},
                      {"acao", acao}};
        },
        [&] { return inner_->SendAnswer(resposta, acao); });
  }
  std::int32_t Authenticate(const std::u16string& cnpj, std::int32_t terminal, const std::u16string& chave) override {
    // Set only when the call returns. A failed Authenticate therefore has no "resultado" in its
    // line, only its "falha".
    std::optional<std::int32_t> resultado;
    return e_->Registrar(
        [&] {
          json l = {{"chamada", "Authenticate"}, {"cnpj", U8(cnpj)}, {"terminal", terminal}, {"chave", UltimosQuatro(chave)}};
          if (resultado) l["resultado"] = *resultado;
          return l;
        },
        [&] {
          resultado = inner_->Authenticate(cnpj, terminal, chave);
          return *resultado;
        });
  }
  std::shared_ptr<IProviderIteration> NextIteration() override {
    // The call lambda assigns it and the line lambda reads it afterwards. A null iteration gives a
    // line with only "chamada".
    std::shared_ptr<IProviderIteration> it;
    return e_->Registrar(
        [&] {
          json l = {{"chamada", "NextIteration"}};
          if (!it) return l;
          const std::int32_t tipo = it->Kind();
          l["tipo"] = tipo;
          std::u16string texto;
          if (tipo == kIteracaoMensagem) {
            if (auto m = it->AsMessage()) texto = m->Text();
          } else if (tipo == kIteracaoPergunta) {
            if (auto q = it->AsQuestion()) texto = q->Text();
            // Question and query texts are remembered so the next SendAnswer can mask its answer.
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
          return l;
        },
        [&] { return it = inner_->NextIteration(); });
  }
  std::u16string ReadPinPad(std::shared_ptr<IRequisicaoInformacaoPinpad> request) override {
    const auto envolvido = Inner<RequisicaoPinpad>(request);
    const auto& inner = envolvido.first;
    const json* valores = envolvido.second;
    // The line carries the request's recorded values, but the string the PIN pad returns is left
    // out.
    return e_->Registrar([&] { return ComValores({{"chamada", "ReadPinPad"}}, valores); },
                         [&] { return inner_->ReadPinPad(inner); });
  }
  std::int32_t ApplySettings(std::shared_ptr<IConfiguracoes> settings) override {
    const auto envolvido = Inner<Configuracoes>(settings);
    const auto& inner = envolvido.first;
    const json* valores = envolvido.second;
    return e_->Registrar([&] { return ComValores({{"chamada", "ApplySettings"}}, valores); },
                         [&] { return inner_->ApplySettings(inner); });
  }

 private:
  std::shared_ptr<IClienteCappta> inner_;
  std::shared_ptr<TranscriptFactory::Estado> e_;
};

}  // namespace

std::string RespostaMascarada(const std::u16string& pergunta, const std::u16string& resposta) {
  // Upper-casing makes both matches ignore case. The security-code check comes first, so a
  // question naming both gets full asterisks.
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
  // A null client from the wrapped factory is returned as null, not wrapped.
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
