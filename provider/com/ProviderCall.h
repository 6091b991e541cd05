// TObjetoProvedor::Chamar: one call of a bound member, through the vtable
// slot that the binding checked or through IDispatch::Invoke. Included by
// ProviderBinding.h.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "common/ComError.h"
#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ComText.h"
#include "platform/win32/com/Variant.h"
#include "provider/com/CapptaClient.h"
#include "provider/com/ProviderBinding.h"

namespace vexa::provider::com::ligacao {
namespace chamada {

// One argument as the vtable member takes it; lives for the call.
template <class A>
struct TArg;

template <>
struct TArg<std::u16string> {
  platform::com::Bstr valor;
  TArg(const std::u16string& texto, const IID&) : valor(texto) {}
  BSTR get() const { return valor.get(); }
};
template <>
struct TArg<std::int32_t> {
  long valor;
  TArg(std::int32_t v, const IID&) : valor(v) {}
  long get() const { return valor; }
};
template <>
struct TArg<double> {
  double valor;
  TArg(double v, const IID&) : valor(v) {}
  double get() const { return valor; }
};
template <>
struct TArg<bool> {
  VARIANT_BOOL valor;
  TArg(bool v, const IID&) : valor(v ? VARIANT_TRUE : VARIANT_FALSE) {}
  VARIANT_BOOL get() const { return valor; }
};
// An object, as the interface the member's parameter names.
template <>
struct TArg<const TObjetoProvedor*> {
  ComRef<IUnknown> valor;
  TArg(const TObjetoProvedor* objeto, const IID& iid) {
    HRESULT hr = objeto->Dispatch()->QueryInterface(iid, valor.PutVoid());
    if (FAILED(hr) || !valor)
      throw EComError(static_cast<std::int32_t>(FAILED(hr) ? hr : E_POINTER), SystemErrorText(FAILED(hr) ? hr : E_POINTER));
  }
  IUnknown* get() const { return valor.get(); }
};

// Where a vtable member writes its result, and the result taken from there.
template <class R>
struct TResultado;
template <>
struct TResultado<std::int32_t> {
  long valor = 0;
  long* Saida() { return &valor; }
  std::int32_t Tomar() { return valor; }
};
template <>
struct TResultado<double> {
  double valor = 0;
  double* Saida() { return &valor; }
  double Tomar() { return valor; }
};
template <>
struct TResultado<std::u16string> {
  platform::com::Bstr valor;
  BSTR* Saida() { return valor.Put(); }
  std::u16string Tomar() { return valor.Text(); }
};
template <>
struct TResultado<IUnknown*> {
  ComRef<IUnknown> valor;
  IUnknown** Saida() { return valor.Put(); }
  IUnknown* Tomar() { return valor.Detach(); }
};

// One argument as a VARIANT for IDispatch::Invoke (borrowed: freed by its owner).
inline void ComoVariant(VARIANT& v, const std::u16string&, TArg<std::u16string>& a) {
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = a.get();
}
inline void ComoVariant(VARIANT& v, std::int32_t x, TArg<std::int32_t>&) {
  V_VT(&v) = VT_I4;
  V_I4(&v) = x;
}
inline void ComoVariant(VARIANT& v, double x, TArg<double>&) {
  V_VT(&v) = VT_R8;
  V_R8(&v) = x;
}
inline void ComoVariant(VARIANT& v, bool x, TArg<bool>&) {
  V_VT(&v) = VT_BOOL;
  V_BOOL(&v) = x ? VARIANT_TRUE : VARIANT_FALSE;
}
inline void ComoVariant(VARIANT& v, const TObjetoProvedor* o, TArg<const TObjetoProvedor*>&) {
  V_VT(&v) = VT_DISPATCH;
  V_DISPATCH(&v) = o->Dispatch();
}

// IDispatch::Invoke of `id` with `args` (in order; reversed here); the result
// in `resultado` (cleared first). Raises EComError with the provider's status
// and description on failure.
void Invocar(IDispatch* objeto, DISPID id, bool leitura, VARIANT* args, UINT quantos,
             platform::com::Variant& resultado);

// The result of Invoke as R (`tipo`: the expected type), converted in place
// in `v` (which stays its owner's to clear); raises EComError when it cannot
// be converted.
std::int32_t DoVariant(VARIANT& v, TTipo tipo, std::int32_t*);
double DoVariant(VARIANT& v, TTipo tipo, double*);
std::u16string DoVariant(VARIANT& v, TTipo tipo, std::u16string*);
IUnknown* DoVariant(VARIANT& v, TTipo tipo, IUnknown**);

template <class T>
using TArgDe = TArg<std::conditional_t<std::is_same_v<T, const TObjetoProvedor*> || std::is_same_v<T, TObjetoProvedor*>,
                                       const TObjetoProvedor*, T>>;

}  // namespace chamada

template <class R, class... A>
R TObjetoProvedor::Chamar(int membro, const A&... args) {
  using namespace chamada;
  const TLigacao& l = *fLigacao;
  static const IID kNenhum = IID_NULL;
  auto iidDe = [&](std::size_t i) -> const IID& {
    return l.modo == TLigacao::TModo::Vtable ? l.iidsDosObjetos[membro][i] : kNenhum;
  };
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> R {
    // Objects go by IDispatch (no query) unless the vtable takes another interface.
    std::tuple<TArgDe<A>...> convertidos(
        TArgDe<A>(args, l.modo == TLigacao::TModo::Vtable ? iidDe(I) : IID_IDispatch)...);
    if (l.modo == TLigacao::TModo::Vtable) {
      void** vtbl = *reinterpret_cast<void***>(fVtable.get());
      const int slot = l.esperada->membros[membro].slot;
      HRESULT hr;
      if constexpr (std::is_void_v<R>) {
        using F = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, decltype(std::get<I>(convertidos).get())...);
        hr = reinterpret_cast<F>(vtbl[slot])(fVtable.get(), std::get<I>(convertidos).get()...);
        if (FAILED(hr)) throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, fVtable.get(), l.iid));
        return;
      } else {
        TResultado<R> resultado;
        using F = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, decltype(std::get<I>(convertidos).get())...,
                                              decltype(resultado.Saida()));
        hr = reinterpret_cast<F>(vtbl[slot])(fVtable.get(), std::get<I>(convertidos).get()..., resultado.Saida());
        if (FAILED(hr)) throw EComError(static_cast<std::int32_t>(hr), ComFailureText(hr, fVtable.get(), l.iid));
        return resultado.Tomar();
      }
    } else {
      const DISPID id = l.modo == TLigacao::TModo::Despacho ? l.dispids[membro] : DispidPorNome(membro);
      VARIANT variantes[sizeof...(A) + 1];
      (ComoVariant(variantes[I], args, std::get<I>(convertidos)), ...);
      platform::com::Variant resultado;
      Invocar(fDispatch.get(), id, sizeof...(A) == 0 && !std::is_void_v<R>, variantes, sizeof...(A), resultado);
      if constexpr (std::is_void_v<R>) {
        return;
      } else {
        R* tipo = nullptr;
        return DoVariant(*resultado, l.esperada->membros[membro].resultado, tipo);
      }
    }
  }(std::index_sequence_for<A...>{});
}

}  // namespace vexa::provider::com::ligacao
