// The provider's local TEF client reached over COM: the factory Vexa.dll
// installs for the engine (cappta::SetCapptaFactory) when it is loaded.
//
// Each object is created by the CLSID the provider publishes (in-process
// only) and bound by the names of its interfaces in the provider's own type
// information (ProviderBinding.h); the engine-side wrapper holds the COM
// references, released when the engine lets go of the wrapper. A member that
// answers a failing HRESULT raises EComError with that HRESULT and the
// provider's error description (IErrorInfo, when the object supports it for
// that interface, or the exception information of IDispatch::Invoke), or
// else the system's text of the HRESULT; so a provider that is not installed
// gives the platform's "class not registered" text (see SystemErrorText). A
// provider that does not match the expected layout raises EComError with the
// text of ligacao::ErroDeLigacao before anything is called.
//
// Threads: the objects are called on the thread that created them, which
// the POS program has initialised for COM (it created the control).
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "engine/CapptaApi.h"

namespace vexa::provider::com {

// Creates the provider's objects by CLSID. Each client object made is asked
// once whether it is the simulator's (platform/win32/com/
// SimulatedProviderMarker.h); Simulador() gives the answer of the last one
// made (false until one is made).
class TCapptaComFactory : public cappta::ICapptaFactory {
 public:
  std::shared_ptr<cappta::IClienteCappta> CreateClienteCappta() override;
  std::shared_ptr<cappta::IConfiguracoes> CreateConfiguracoes() override;
  std::shared_ptr<cappta::IDetalhesCredito> CreateDetalhesCredito() override;
  std::shared_ptr<cappta::IDetalhesCrediario> CreateDetalhesCrediario() override;
  std::shared_ptr<cappta::IRequisicaoInformacaoPinpad> CreateRequisicaoInformacaoPinpad() override;
  bool Simulador() const override { return simulador_.load(); }

 private:
  std::atomic<bool> simulador_{false};
};

// The description of the failure `hr` of a call on `object` through `iid`:
// the error information the object set (when it supports error information
// for `iid`, or when `object` is null and the thread holds error
// information), otherwise the system's message text of `hr`.
std::u16string ComFailureText(HRESULT hr, IUnknown* object, REFIID iid);

// The system's message text of `hr` without its line end (for a Win32
// error wrapped in an HRESULT, the text of the Win32 error). When the
// system has none: "Classe não registrada" for REGDB_E_CLASSNOTREG,
// "Interface não suportada" for E_NOINTERFACE, else "Erro 0x%08X".
std::u16string SystemErrorText(HRESULT hr);

}  // namespace vexa::provider::com
