/*
 * Keeps the installed provider factory in a file-level pointer and routes each creator through it.
 * A missing factory, or a factory that returns null, becomes EComError kClassNotRegistered.
 */
#include "engine/CapptaApi.h"

#include "common/ComError.h"
#include "common/SimulatedProvider.h"

namespace vexa::cappta {
namespace {

ICapptaFactory* g_factory = nullptr;

ICapptaFactory& Factory() {
  if (g_factory == nullptr) throw EComError(kClassNotRegistered, u"Classe não registrada");
  return *g_factory;
}

template <class T>
std::shared_ptr<T> Checked(std::shared_ptr<T> made) {
  // A factory returning null fails the same way as having no factory.
  if (!made) throw EComError(kClassNotRegistered, u"Classe não registrada");
  return made;
}

}  // namespace

ICapptaFactory* SetCapptaFactory(ICapptaFactory* factory) {
  ICapptaFactory* previous = g_factory;
  g_factory = factory;
  // Each install, including a null one, registers ProvedorSimulado as the component layer's
  // simulated-provider query.
  components::SetSimulatedProviderQuery(&ProvedorSimulado);
  return previous;
}

// False when no factory is installed.
bool ProvedorSimulado() { return g_factory != nullptr && g_factory->Simulador(); }

std::shared_ptr<IClienteCappta> CoClienteCappta::Create() { return Checked(Factory().CreateClienteCappta()); }
std::shared_ptr<IConfiguracoes> CoConfiguracoes::Create() { return Checked(Factory().CreateConfiguracoes()); }
std::shared_ptr<IDetalhesCredito> CoDetalhesCredito::Create() { return Checked(Factory().CreateDetalhesCredito()); }
std::shared_ptr<IDetalhesCrediario> CoDetalhesCrediario::Create() {
  return Checked(Factory().CreateDetalhesCrediario());
}
std::shared_ptr<IRequisicaoInformacaoPinpad> CoRequisicaoInformacaoPinpad::Create() {
  return Checked(Factory().CreateRequisicaoInformacaoPinpad());
}

}  // namespace vexa::cappta
