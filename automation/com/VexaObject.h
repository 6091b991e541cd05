// The base of the COM objects of Vexa.dll: a thin shell over one portable
// adapter with IUnknown, IDispatch served from the type library of this
// module, ISupportErrorInfo and IProvideClassInfo; and the helpers that turn
// adapter calls into COM results.
//
// Threads: an object is used by one thread at a time; reference counts are
// atomic.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <memory>
#include <new>
#include <string>

#include "automation/com/ComIds.h"
#include "automation/com/VexaObjects.h"
#include "automation/com/VexaServer.h"
#include "automation/zorTefAutomacao.h"
#include "platform/win32/com/ComObject.h"
#include "platform/win32/com/TypeInfoDispatch.h"
// The COM declarations of the library's interfaces (widl -h of Vexa.idl).
#include "Vexa_h.h"

namespace vexa::automation::com {

// Publishes the calling thread's error record (left by the failed adapter
// call) as the thread's COM error information.
void PublishErrorRecord();

// A COM object over one adapter: IUnknown, IDispatch from the type library,
// ISupportErrorInfo for its interface, IProvideClassInfo for its coclass.
// `Bases` are the interfaces `ComItf` extends (answered by the same
// vtable, and with error information too). Counts itself among the
// library's live objects.
template <class ComItf, const TGuid& Clsid, class... Bases>
class TVexaObject : public platform::com::ComObject<platform::com::Iface<ComItf, ComItf, Bases..., IDispatch>,
                                                   platform::com::Iface<ISupportErrorInfo>,
                                                   platform::com::Iface<IProvideClassInfo>> {
 public:
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return VexaTypeInfo(__uuidof(ComItf), info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = VexaVtableTypeInfo(__uuidof(ComItf), &info);
    if (FAILED(hr)) return hr;
    return platform::com::GetIDsOfNamesFrom(info, riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = VexaVtableTypeInfo(__uuidof(ComItf), &info);
    if (FAILED(hr)) return hr;
    return platform::com::InvokeFrom(static_cast<ComItf*>(this), info, id, riid, flags, params, result, exception,
                                     argError);
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return IsEqualGUID(riid, __uuidof(ComItf)) || (IsEqualGUID(riid, __uuidof(Bases)) || ...) ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** info) override {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    return VexaTypeInfo(ToGuid(Clsid), info);
  }

 protected:
  // Adapter status to COM: a failure also publishes the error record.
  static HRESULT Done(HResult status) {
    if (Failed(status)) PublishErrorRecord();
    return static_cast<HRESULT>(status);
  }
  // An adapter call `body()` (answering its status) as a COM result.
  template <class F>
  static HRESULT Call(F&& body) {
    try {
      return Done(body());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // A text result of `body(text)`: `*Value` is a new BSTR the caller owns,
  // null on failure.
  template <class F>
  static HRESULT CallText(BSTR* Value, F&& body) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    try {
      std::u16string text;
      HRESULT hr = Done(body(text));
      if (FAILED(hr)) return hr;
      *Value = NewBstr(text);
      return *Value != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // A text property read.
  template <class A>
  static HRESULT GetText(A& adapter, HResult (A::*get)(std::u16string&), BSTR* Value) {
    return CallText(Value, [&](std::u16string& text) { return (adapter.*get)(text); });
  }
  // A number or boolean property read: `*Value` is 0 on failure.
  template <class A, class T, class Out>
  static HRESULT GetValue(A& adapter, HResult (A::*get)(T&), Out* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = Out{};
    T value{};
    HRESULT hr = Done((adapter.*get)(value));
    if (SUCCEEDED(hr)) *Value = static_cast<Out>(value);
    return hr;
  }
  template <class A, class T, class In>
  static HRESULT PutValue(A& adapter, HResult (A::*put)(T), In Value) {
    return Done((adapter.*put)(static_cast<T>(Value)));
  }
  // A text property write; a null BSTR is the empty text.
  template <class A>
  static HRESULT PutText(A& adapter, HResult (A::*put)(const std::u16string&), BSTR Value) {
    return Call([&] { return (adapter.*put)(FromBstr(Value)); });
  }
};

// A new COM object over `adapter`, as `riid`.
template <class T>
HRESULT Wrap(typename T::Adapter adapter, REFIID riid, void** ppv) {
  return platform::com::CreateComObject<T>(riid, ppv, std::move(adapter));
}

// A new COM shell over `adapter` as its interface `Itf` (null adapter: null).
template <class T, class Itf>
HRESULT WrapAs(typename T::Adapter adapter, Itf** Value) {
  *Value = nullptr;
  if (!adapter) return S_OK;
  return Wrap<T>(std::move(adapter), __uuidof(Itf), reinterpret_cast<void**>(Value));
}

}  // namespace vexa::automation::com
