// How Vexa.dll calls the provider's objects: each interface found by its name
// in the provider's own type information and checked against ProviderLayout.h
// before anything is called through it.
//
// An object is created by its published CLSID as IUnknown and asked for
// IDispatch. Its type library is the one that contains the type information
// its IDispatch gives, or else the one the registry names for its class. In
// it, the interface of the expected name (or, for the four interfaces whose
// identities the provider publishes, of that identity) is looked up and
// every member the engine calls is checked: present, of a kind that can be
// called (a method or a property read), with the expected parameter and
// result types and, for a dual or vtable interface, at the expected vtable
// slot. Then:
//   - a dual or vtable interface is called through its vtable, asked for by
//     the identity read from the type information;
//   - an interface offered through IDispatch alone (a dispinterface) is called
//     through IDispatch::Invoke with the DISPIDs read from the type
//     information;
//   - an object with no type information at all is called through
//     IDispatch::Invoke by name (GetIDsOfNames, once per object and member).
// Any mismatch raises EComError with a Portuguese text that names the
// interface and the member (see ErroDeLigacao); nothing is called then.
//
// The binding of a class (its interface and, for the client, the iteration
// interfaces its NextIteration hands out) is made once per process and class
// and kept until the process ends.
//
// Threads: the objects are called on the thread that created them; the
// process-wide cache of bindings is guarded by its own lock.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComRegistration.h"
#include "platform/win32/com/ComText.h"
#include "platform/win32/com/Variant.h"
#include "provider/com/ProviderLayout.h"

namespace vexa::provider::com {

using platform::com::ComRef;
using platform::com::FromBstr;
using platform::com::GuidText;
using platform::com::NewBstr;
using platform::com::SystemMessageText;
using platform::com::TakeBstr;

}  // namespace vexa::provider::com

namespace vexa::provider::com::ligacao {

// How one interface is called.
struct TLigacao {
  enum class TModo { Vtable, Despacho, PorNome };
  const TInterface* esperada = nullptr;
  TModo modo = TModo::PorNome;
  // Vtable: the interface's identity; Despacho: the dispinterface's (the
  // object's IDispatch serves it when it does not answer it).
  IID iid = IID_NULL;
  // Despacho: the DISPID of each member of `esperada`.
  std::vector<DISPID> dispids;
  // Vtable: for each member, the identity each object parameter is passed as.
  std::vector<std::array<IID, 3>> iidsDosObjetos;
};

// The bindings a class needs: its own interface and, for the client, the
// iteration interface and those of the iteration kinds (by TInterfaceId).
struct TLigacaoDaClasse {
  std::array<std::shared_ptr<const TLigacao>, kQuantasInterfaces> interfaces;
};

// One of the provider's objects with the binding of its interface. Holds one
// reference to the object's IDispatch and, for vtable calls, one to the
// bound interface.
class TObjetoProvedor {
 public:
  // Takes the references `dispatch` and `vtable` (may be null).
  TObjetoProvedor(std::shared_ptr<const TLigacao> ligacao, IDispatch* dispatch, IUnknown* vtable);
  ~TObjetoProvedor();
  TObjetoProvedor(const TObjetoProvedor&) = delete;
  TObjetoProvedor& operator=(const TObjetoProvedor&) = delete;

  const TLigacao& Ligacao() const { return *fLigacao; }
  IDispatch* Dispatch() const { return fDispatch.get(); }
  IUnknown* Vtable() const { return fVtable.get(); }

  // The member `membro` of the bound interface called with `args` (texts as
  // std::u16string, integers as std::int32_t, amounts as double, booleans as
  // bool, objects as const TObjetoProvedor*). R: void, std::int32_t,
  // std::u16string, double (amounts and dates) or IUnknown* (an object; the
  // caller owns the reference). A failed call raises EComError with the
  // provider's status and description.
  template <class R, class... A>
  R Chamar(int membro, const A&... args);

  // The DISPID of `membro` when the object is called by name (looked up on
  // first use).
  DISPID DispidPorNome(int membro);

 private:
  std::shared_ptr<const TLigacao> fLigacao;
  ComRef<IDispatch> fDispatch;
  ComRef<IUnknown> fVtable;
  std::vector<DISPID> fPorNome;
};

// Creates the provider's class `clsid`, whose objects offer the interface
// `itf`, and binds it (the binding of the class is made on the first
// creation). With `simulador`, also tells whether the object as created
// answers the simulator's marker (platform/win32/com/SimulatedProviderMarker.h).
// Raises EComError: the platform's failure when the class cannot be created,
// ErroDeLigacao's when it cannot be bound.
std::unique_ptr<TObjetoProvedor> CriarObjeto(REFCLSID clsid, TInterfaceId itf,
                                             std::shared_ptr<const TLigacaoDaClasse>* ligacoes = nullptr,
                                             bool* simulador = nullptr);

// The object `objeto` (a reference the caller hands over) bound as `itf` with
// the bindings `ligacoes` of its creator; null when the object does not offer
// `itf`. Raises EComError when it cannot be bound.
std::unique_ptr<TObjetoProvedor> Vincular(IUnknown* objeto, TInterfaceId itf,
                                          const std::shared_ptr<const TLigacaoDaClasse>& ligacoes);

// The EComError of a provider that does not match the expected layout: the
// interface `itf`, the member (null: the interface itself) and what is wrong.
[[noreturn]] void ErroDeLigacao(HRESULT status, TInterfaceId itf, const wchar_t* membro,
                                const std::wstring& problema);

}  // namespace vexa::provider::com::ligacao

#include "provider/com/ProviderCall.h"
