// The COM objects of VexaSimulador.dll: each of the provider's dual
// interfaces (Cappta.idl) served over the simulator's C++ objects.
//
// Every member runs under the server's process-wide lock (the simulator is
// one state per process, and the classes are registered with threading
// model Both). A member whose simulator call fails answers a failing
// HRESULT (the EComError's status, or E_FAIL for other failures) and sets
// error information with the failure's description, the interface's IID
// and the source "VexaSimulador"; each object supports error information
// for the interfaces it offers. IDispatch is served from the type library
// embedded in the server (resource TYPELIB 1).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <memory>

#include "Cappta_h.h"
#include "engine/CapptaApi.h"

namespace vexa::sim::com {

// The server's bookkeeping (SimuladorServer.cpp): objects alive, the
// process-wide lock, the simulator state and the type information.
void ObjetoCriado();
// When the last object goes, the simulator state is released as well (the
// next object reads the settings and scenario files again).
void ObjetoDestruido();

// Holds the process-wide (recursive) lock for its scope.
class TTrava {
 public:
  TTrava();
  ~TTrava();
  TTrava(const TTrava&) = delete;
  TTrava& operator=(const TTrava&) = delete;
};

// The simulator of this process, made on first use from the files beside
// the host executable; raises what reading them raises.
cappta::ICapptaFactory& Simulador();

// The type information of `iid` from the server's type library (AddRef'd),
// or null.
ITypeInfo* TypeInfoOf(REFIID iid);

// Creates a new object of the provider's class `clsid` (a new simulator
// object behind it) and answers its interface `riid`.
// CLASS_E_CLASSNOTAVAILABLE for a class the server does not serve.
HRESULT CriarObjeto(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace vexa::sim::com
