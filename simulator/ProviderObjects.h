// The provider's small objects as the simulator hands them out: the details
// and settings objects that record what the caller set, and the iteration
// objects of each kind. Shared by the scripted and the realistic provider.
//
// Each iteration object offers only the interface of its own kind (the As...
// members return null for the others), as the provider's objects do.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/CapptaApi.h"
#include "simulator/ScriptedProvider.h"

namespace vexa::sim::detail {

// Records the value of each setter, and their order (E, F, C).
struct DetalhesCredito : cappta::IDetalhesCredito {
  bool enabled = false;
  std::int32_t financing = 0;
  std::int32_t count = 0;
  std::string order;
  void SetInstallmentsEnabled(bool v) override {
    enabled = v;
    order += "E";
  }
  void SetFinancingType(std::int32_t v) override {
    financing = v;
    order += "F";
  }
  void SetInstallmentCount(std::int32_t v) override {
    count = v;
    order += "C";
  }
};

struct DetalhesCrediario : cappta::IDetalhesCrediario {
  std::int32_t count = 0;
  void SetInstallmentCount(std::int32_t v) override { count = v; }
};

struct Configuracoes : cappta::IConfiguracoes {
  bool show = false;
  void SetShowOwnMessages(bool v) override { show = v; }
};

struct RequisicaoPinpad : cappta::IRequisicaoInformacaoPinpad {
  std::int32_t kind = 0;
  void SetDataKind(std::int32_t v) override { kind = v; }
};

struct Resposta : cappta::IRespostaOperacaoAprovada {
  Aprovacao a;
  explicit Resposta(Aprovacao x) : a(std::move(x)) {}
  std::u16string CodigoAutorizacaoAdquirente() override { return a.CodigoAutorizacaoAdquirente; }
  std::u16string CupomCliente() override { return a.CupomCliente; }
  std::u16string CupomLojista() override { return a.CupomLojista; }
  std::u16string CupomReduzido() override { return a.CupomReduzido; }
  double DataHoraAutorizacao() override { return a.DataHoraAutorizacao; }
  std::u16string NomeAdquirente() override { return a.NomeAdquirente; }
  std::u16string NomeBandeiraCartao() override { return a.NomeBandeiraCartao; }
  std::u16string NumeroControle() override { return a.NumeroControle; }
  std::int32_t CodigoBandeiraCartao() override { return a.CodigoBandeiraCartao; }
  std::u16string NumeroCartaoCliente() override { return a.NumeroCartaoCliente; }
  std::u16string NumeroAfiliacao() override { return a.NumeroAfiliacao; }
};

struct Negacao : cappta::IProviderDenial {
  std::int32_t code;
  std::u16string reason;
  Negacao(std::int32_t c, std::u16string r) : code(c), reason(std::move(r)) {}
  std::int32_t Code() override { return code; }
  std::u16string Reason() override { return reason; }
};

struct Texto : cappta::IProviderMessage, cappta::IProviderQuestion, cappta::IProviderQuery {
  std::u16string texto;
  explicit Texto(std::u16string t) : texto(std::move(t)) {}
  std::u16string Text() override { return texto; }
};

// One iteration object built from a step.
struct Iteracao : cappta::IProviderIteration {
  Passo passo;
  explicit Iteracao(Passo p) : passo(std::move(p)) {}
  std::int32_t Kind() override { return passo.kind; }
  bool Offers(std::int32_t kind) const { return passo.kind == kind && !passo.semInterface; }
  std::shared_ptr<cappta::IRespostaOperacaoAprovada> AsRespostaOperacaoAprovada() override {
    return Offers(cappta::kIteracaoAprovada) ? std::make_shared<Resposta>(passo.aprovacao) : nullptr;
  }
  std::shared_ptr<cappta::IProviderDenial> AsDenial() override {
    return Offers(cappta::kIteracaoNegada) ? std::make_shared<Negacao>(passo.code, passo.reason) : nullptr;
  }
  std::shared_ptr<cappta::IProviderMessage> AsMessage() override {
    return Offers(cappta::kIteracaoMensagem) ? std::make_shared<Texto>(passo.texto) : nullptr;
  }
  std::shared_ptr<cappta::IProviderQuestion> AsQuestion() override {
    return Offers(cappta::kIteracaoPergunta) ? std::make_shared<Texto>(passo.texto) : nullptr;
  }
  std::shared_ptr<cappta::IProviderQuery> AsQuery() override {
    return Offers(cappta::kIteracaoConsulta) ? std::make_shared<Texto>(passo.texto) : nullptr;
  }
};

}  // namespace vexa::sim::detail
