// The COM objects of VexaSimulador.dll: each of the provider's interfaces
// served over the simulator's C++ objects.
//
// Every member runs under the server's process-wide lock (the simulator is
// one state per process, and the classes are registered with threading
// model Both). A member whose simulator call fails answers a failing
// HRESULT (the EComError's status, or E_FAIL for other failures) and sets
// error information with the failure's description, the interface's IID
// and the source "VexaSimulador"; each object supports error information
// for the interfaces it offers. IDispatch is served from the simulator's own
// type library (CapptaInterno.idl, resource TYPELIB 2); QueryInterface and
// GetTypeInfo answer what the published type library of this build (resource
// TYPELIB 1) says: an interface asked for by the identity that library gives
// its name, as its vtable when the library has it dual and as the object's
// IDispatch when the library has it as a dispinterface. A build without a
// published library gives no type information and answers only IUnknown,
// IDispatch and the identities the provider publishes.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <memory>

#include "CapptaInterno_h.h"
#include "engine/CapptaApi.h"

namespace vexa::sim::com {

// The server's bookkeeping (SimuladorServer.cpp): objects over the
// simulator alive, the process-wide lock, the simulator state and the type
// information. (The module's own count of objects and locks is
// platform/win32/com/ComModule.h's.)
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

// The type information of `iid` from the simulator's own type library
// (AddRef'd), or null.
ITypeInfo* TypeInfoOf(REFIID iid);

// The vtable view of the dual interface `iid` of the simulator's own type
// library (borrowed: kept after the first call until the library is
// released, which waits for the last object), or null.
ITypeInfo* TipoVtable(REFIID iid);

// How the published type library of this build shows the interface the
// simulator knows as `iid`.
struct TPublicada {
  bool existe = false;     // the library has an interface of that name
  IID iid = IID_NULL;      // its identity there
  bool despacho = false;   // a dispinterface (not dual)
};
TPublicada Publicada(REFIID iid);

// Whether this build publishes a type library.
bool TemTiposPublicados();

// The published type information of the interface the simulator knows as
// `iid` (AddRef'd), or null.
ITypeInfo* TipoPublicado(REFIID iid);

// Creates a new object of the provider's class `clsid` (a new simulator
// object behind it) and answers its interface `riid`.
// CLASS_E_CLASSNOTAVAILABLE for a class the server does not serve.
HRESULT CriarObjeto(REFCLSID clsid, REFIID riid, void** ppv);

}  // namespace vexa::sim::com
