// A provider factory that forwards every object to `inner` but does not say
// it is the simulator (Simulador() stays false): what the engine sees of the
// provider's own client, for code that behaves differently on the simulator.
#pragma once

#include <memory>

#include "engine/CapptaApi.h"

namespace vexa::testing {

class ClienteDoProvedor : public cappta::ICapptaFactory {
 public:
  explicit ClienteDoProvedor(cappta::ICapptaFactory& inner) : inner_(inner) {}
  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override { return inner_.CreateClienteCappta(); }
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override { return inner_.CreateConfiguracoes(); }
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override { return inner_.CreateDetalhesCredito(); }
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override {
    return inner_.CreateDetalhesCrediario();
  }
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override {
    return inner_.CreateRequisicaoInformacaoPinpad();
  }

 private:
  cappta::ICapptaFactory& inner_;
};

}  // namespace vexa::testing
