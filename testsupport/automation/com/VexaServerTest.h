// What the COM client tests of Vexa.dll share (VexaServer*_test.cpp): the
// fixture VexaServer, which creates the registered classes by ProgID; calls
// through IDispatch and owned VARIANTs; the thread's error information; the
// strict event sink and the connection points of a control.
#pragma once

#include <windows.h>
// windows.h first: the headers below rely on its types.
#include <oleauto.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "Vexa_h.h"
#include "vexa/VexaIds.h"
#include "testsupport/automation/com/ComTestSupport.h"
#include "automation/com/ComIds.h"

namespace vexa::automation {

inline GUID G(const TGuid& g) { return com::ToGuid(g); }
inline std::wstring Take(BSTR b) { return com::TakeBstr(b); }
using namespace com::testing;

class VexaServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }

  // Creates the class of `progId` through the registry, as `IDispatch`.
  static IDispatch* CreateByProgId(const wchar_t* progId) { return CreateByProgIdPublic(progId); }

 public:
  static IDispatch* CreateByProgIdPublic(const wchar_t* progId) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(progId, &clsid);
    EXPECT_EQ(hr, S_OK) << "ProgID not registered";
    if (FAILED(hr)) return nullptr;
    IDispatch* object = nullptr;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object));
    EXPECT_EQ(hr, S_OK);
    return object;
  }
};
// Reads property `name` through IDispatch (GetIDsOfNames, then Invoke).
inline HRESULT DispGet(IDispatch* object, const wchar_t* name, std::wstring& value, DISPID& id) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
  if (SUCCEEDED(hr)) {
    if (V_VT(&result) != VT_BSTR) return E_FAIL;
    value = std::wstring(V_BSTR(&result), SysStringLen(V_BSTR(&result)));
  }
  VariantClear(&result);
  return hr;
}
// A VARIANT that owns what it holds.
struct Var {
  VARIANT v;
  Var() { VariantInit(&v); }
  Var(const wchar_t* text) : Var() {
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
  }
  static Var Long(LONG n) {
    Var x;
    V_VT(&x.v) = VT_I4;
    V_I4(&x.v) = n;
    return x;
  }
  static Var Bool(VARIANT_BOOL b) {
    Var x;
    V_VT(&x.v) = VT_BOOL;
    V_BOOL(&x.v) = b;
    return x;
  }
  static Var Double(double d) {
    Var x;
    V_VT(&x.v) = VT_R8;
    V_R8(&x.v) = d;
    return x;
  }
  Var(const Var& o) : Var() { VariantCopy(&v, const_cast<VARIANT*>(&o.v)); }
  Var& operator=(const Var& o) {
    if (this != &o) VariantCopy(&v, const_cast<VARIANT*>(&o.v));
    return *this;
  }
  ~Var() { VariantClear(&v); }
  bool Empty() const { return V_VT(&v) == VT_EMPTY; }
  friend bool operator==(const Var& a, const Var& b) {
    if (V_VT(&a.v) != V_VT(&b.v)) return false;
    switch (V_VT(&a.v)) {
      case VT_EMPTY:
        return true;
      case VT_BSTR:
        return Text(V_BSTR(&a.v)) == Text(V_BSTR(&b.v));
      case VT_I4:
        return V_I4(&a.v) == V_I4(&b.v);
      case VT_BOOL:
        return V_BOOL(&a.v) == V_BOOL(&b.v);
      case VT_R8:
        return V_R8(&a.v) == V_R8(&b.v);
      default:
        return false;
    }
  }
  friend std::ostream& operator<<(std::ostream& out, const Var& x) {
    switch (V_VT(&x.v)) {
      case VT_BSTR: {
        const std::wstring t = Text(V_BSTR(&x.v));
        return out << "\"" << Utf8(t) << "\"";
      }
      case VT_I4:
        return out << V_I4(&x.v) << " (I4)";
      case VT_BOOL:
        return out << V_BOOL(&x.v) << " (BOOL)";
      default:
        return out << "vt " << V_VT(&x.v);
    }
  }
  static std::wstring Text(BSTR b) { return b != nullptr ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
};

// Vtable values as variants and back: text, long, VARIANT_BOOL, enumerations.
template <class T>
T FromVar(const Var& x) {
  if constexpr (std::is_same_v<T, BSTR>) {
    return V_BSTR(&x.v);
  } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    return V_BOOL(&x.v);
  } else {
    return static_cast<T>(V_I4(&x.v));
  }
}
template <class T>
Var ToVar(T value) {
  if constexpr (std::is_same_v<T, BSTR>) {
    Var x;
    V_VT(&x.v) = VT_BSTR;
    V_BSTR(&x.v) = value;  // taken over
    return x;
  } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
    return Var::Bool(value);
  } else {
    return Var::Long(static_cast<LONG>(value));
  }
}

// The description of the calling thread's error information (cleared).
inline std::wstring LastErrorDescription() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return L"<no error information>";
  BSTR text = nullptr;
  info->GetDescription(&text);
  info->Release();
  return Take(text);
}

// The calling thread's error information (cleared): interface, source,
// description.
struct ErrorRecord {
  GUID iid = GUID_NULL;
  std::wstring source, description;
};
inline ErrorRecord LastError() {
  ErrorRecord out;
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return out;
  BSTR text = nullptr;
  info->GetGUID(&out.iid);
  info->GetSource(&text);
  out.source = Take(text);
  info->GetDescription(&text);
  out.description = Take(text);
  info->Release();
  return out;
}

// Invoke by DISPID with positional arguments given in their declared order.
struct DispResult {
  HRESULT hr;
  Var value;
  EXCEPINFO exception;
  std::wstring Description() const { return Var::Text(exception.bstrDescription); }
  std::wstring Source() const { return Var::Text(exception.bstrSource); }
  DispResult() : hr(E_FAIL), exception() {}
  DispResult(const DispResult&) = delete;
  ~DispResult() {
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
  }
};
inline void DispCall(IDispatch* object, DISPID id, WORD kind, std::vector<Var> args, DispResult& out) {
  std::vector<VARIANTARG> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);  // borrowed
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), kind == DISPATCH_PROPERTYPUT ? &put : nullptr,
                       static_cast<UINT>(reversed.size()), kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                          kind == DISPATCH_PROPERTYPUT ? nullptr : &out.value.v, &out.exception, nullptr);
}
inline DISPID DispId(IDispatch* object, const wchar_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "no member named this";
  return id;
}
// One method call: its DISPID, its arguments in declared order, and the
// same call through the vtable; `message` is the failure's text (empty:
// the call succeeds).
struct MethodCase {
  const wchar_t* name;
  DISPID id;
  std::vector<Var> args;
  std::function<HRESULT(Var&)> vtable;
  std::wstring message;
};

// Each call made through both paths gives the same status, result and, on
// failure, the same error text (with the control's ProgID as source).
inline void ExerciseMethods(IDispatch* object, const wchar_t* progId, const std::vector<MethodCase>& cases) {
  for (const MethodCase& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(DispId(object, c.name), c.id);
    SetErrorInfo(0, nullptr);
    Var viaVtable;
    const HRESULT hr = c.vtable(viaVtable);
    DispResult r;
    if (c.message.empty()) {
      EXPECT_EQ(hr, S_OK) << LastErrorDescription();
      DispCall(object, c.id, DISPATCH_METHOD, c.args, r);
      EXPECT_EQ(r.hr, S_OK);
      EXPECT_EQ(r.value, viaVtable);
    } else {
      EXPECT_EQ(hr, E_UNEXPECTED);
      const ErrorRecord record = LastError();
      EXPECT_EQ(record.description, c.message);
      EXPECT_EQ(record.source, progId);
      EXPECT_TRUE(IsEqualGUID(record.iid, G(IID_IzorVexa)));
      EXPECT_TRUE(viaVtable.Empty()) << "a failed call leaves its result null: " << viaVtable;
      DispCall(object, c.id, DISPATCH_METHOD, c.args, r);
      EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(r.exception.scode, E_UNEXPECTED);
      EXPECT_EQ(r.Description(), c.message);
      EXPECT_EQ(r.Source(), progId);
    }
  }
}

// A text-result vtable call as a MethodCase body.
template <class F>
std::function<HRESULT(Var&)> TextCall(F call) {
  return [call](Var& out) {
    BSTR text = reinterpret_cast<BSTR>(1);
    HRESULT hr = call(&text);
    if (text != nullptr) out = ToVar<BSTR>(text);  // a null result stays VT_EMPTY
    return hr;
  };
}
// A container's event sink (the operator's side): answers IUnknown, and as
// configured IDispatch and IzorVexaEvents, and IPropertyNotifySink. Strict:
// a call the control must not make fails the test. Its reference count is
// observable, so a test sees when the control lets it go.
class TTestSink final : public IDispatch, public IPropertyNotifySink {
 public:
  struct Offers {
    bool events;    // DIID_IzorVexaEvents
    bool dispatch;  // IDispatch
    bool propertyNotify;
  };
  explicit TTestSink(Offers offers) : fOffers(offers) {}

  // Each OnParametrosRequisitados answers with what `answer` gives for the
  // question; `keep` (the default) leaves the variable untouched.
  std::function<std::optional<std::wstring>(const std::wstring&)> answer;
  // What the sink's Invoke returns (DISP_E_EXCEPTION also fills the
  // exception record).
  HRESULT failure = S_OK;
  // How the container's handler fails after it has recorded the event and
  // answered (the status `failure` then plays no part, except after kNone
  // and kCaughtInside).
  enum class Fault {
    kNone,
    // A C++ exception, which the sink turns into DISP_E_EXCEPTION with its
    // text as the description, as COM requires of a COM method.
    kThrows,
    // A structured exception that leaves the sink: RaiseException with an
    // application's own code, or an access violation.
    kRaisesCustom,
    kAccessViolation,
    // A structured exception raised inside the handler and handled there
    // (OutputDebugString raises one and handles it itself).
    kCaughtInside,
    // A C++ exception that leaves the sink, against the COM rule.
    kEscapes,
  };
  Fault fault = Fault::kNone;
  // Only the events `faultyEvent` fail (0: both).
  DISPID faultyEvent = 0;
  static constexpr DWORD kCustomCode = 0xE0564558;  // an application's own code

  struct Event {
    DISPID id;
    std::wstring text;    // aMessage / aMensagem
    std::wstring passed;  // aParametro as it came in
  };
  std::vector<Event> events;
  int propertyCalls = 0;
  ULONG refs() const { return fRefs; }
  IUnknown* Unknown() { return static_cast<IDispatch*>(this); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    *ppv = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = static_cast<IDispatch*>(this);
    } else if ((fOffers.dispatch && IsEqualGUID(riid, IID_IDispatch)) ||
               (fOffers.events && IsEqualGUID(riid, G(DIID_IzorVexaEvents)))) {
      *ppv = static_cast<IDispatch*>(this);
    } else if (fOffers.propertyNotify && IsEqualGUID(riid, IID_IPropertyNotifySink)) {
      *ppv = static_cast<IPropertyNotifySink*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++fRefs; }
  ULONG STDMETHODCALLTYPE Release() override {
    EXPECT_GT(fRefs, 1u) << "the control released the sink more often than it took it";
    return --fRefs;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return Unexpected("GetTypeInfoCount"); }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Unexpected("GetTypeInfo"); }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return Unexpected("GetIDsOfNames");
  }
  // The two events: a method call by DISPID, no named arguments, no result;
  // OnProgress with one BSTR by value; OnParametrosRequisitados with the
  // message (by value) and the answer (BSTR by reference), last first.
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT*) override {
    EXPECT_TRUE(IsEqualGUID(riid, IID_NULL));
    EXPECT_EQ(flags, DISPATCH_METHOD);
    EXPECT_EQ(result, nullptr);
    if (params == nullptr || params->cNamedArgs != 0) return Unexpected("Invoke with named arguments");
    if (id == 201 && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == VT_BSTR) {
      events.push_back({id, Text(V_BSTR(&params->rgvarg[0])), L""});
    } else if (id == 202 && params->cArgs == 2 && V_VT(&params->rgvarg[1]) == VT_BSTR &&
               V_VT(&params->rgvarg[0]) == (VT_BSTR | VT_BYREF) && V_BSTRREF(&params->rgvarg[0]) != nullptr) {
      BSTR* parametro = V_BSTRREF(&params->rgvarg[0]);
      const std::wstring question = Text(V_BSTR(&params->rgvarg[1]));
      events.push_back({id, question, Text(*parametro)});
      if (answer) {
        if (std::optional<std::wstring> reply = answer(question)) {
          SysFreeString(*parametro);
          *parametro = SysAllocString(reply->c_str());
        }
      }
    } else {
      return Unexpected("Invoke of an unknown event or with the wrong arguments");
    }
    if (faultyEvent != 0 && id != faultyEvent) return S_OK;
    if (fault == Fault::kEscapes) throw std::runtime_error("the container's handler let its exception out");
    try {
      Fail();
    } catch (const std::exception& e) {
      return Failed(exception, e.what());
    }
    if (failure == DISP_E_EXCEPTION) return Failed(exception, "the container's handler failed");
    return failure;
  }

  HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override {
    ++propertyCalls;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override {
    ++propertyCalls;
    return S_OK;
  }

  // The texts of the events `id`, in order.
  std::vector<std::wstring> Texts(DISPID id) const {
    std::vector<std::wstring> out;
    for (const Event& e : events) {
      if (e.id == id) out.push_back(e.text);
    }
    return out;
  }

 private:
  static std::wstring Text(BSTR b) { return b != nullptr ? std::wstring(b, SysStringLen(b)) : std::wstring(); }
  static HRESULT Unexpected(const char* call) {
    ADD_FAILURE() << "unexpected call on the event sink: " << call;
    return E_NOTIMPL;
  }
  // The handler's failure `fault`.
  void Fail() const {
    static int* volatile nowhere = nullptr;  // volatile: a real access, not a trap the compiler made
    switch (fault) {
      case Fault::kNone:
        break;
      case Fault::kThrows:
        throw std::runtime_error("the container's handler threw");
      case Fault::kRaisesCustom:
        RaiseException(kCustomCode, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        break;
      case Fault::kAccessViolation:
        *nowhere = 1;
        break;
      case Fault::kCaughtInside:
        OutputDebugStringW(L"vexa test: the handler's own exception\n");
        break;
      case Fault::kEscapes:
        break;
    }
  }
  // DISP_E_EXCEPTION with the exception record filled.
  static HRESULT Failed(EXCEPINFO* exception, const char* description) {
    if (exception != nullptr) {
      exception->scode = DISP_E_EXCEPTION;
      exception->bstrSource = SysAllocString(L"sink");
      const std::string text(description);  // ASCII
      exception->bstrDescription = SysAllocString(std::wstring(text.begin(), text.end()).c_str());
    }
    return DISP_E_EXCEPTION;
  }
  Offers fOffers;
  ULONG fRefs = 1;  // the test's own reference
};

// Records the codes of the structured exceptions raised in the process
// while it lives (the first 256), through a vectored handler, which sees
// each one before any frame does and lets it go on.
class RaisedCounter {
 public:
  RaisedCounter() {
    fCount = 0;
    fHandler = AddVectoredExceptionHandler(1, &Seen);
  }
  ~RaisedCounter() { RemoveVectoredExceptionHandler(fHandler); }
  RaisedCounter(const RaisedCounter&) = delete;
  RaisedCounter& operator=(const RaisedCounter&) = delete;

  size_t Total() const { return std::min<size_t>(fCount, kMax); }
  size_t Count(DWORD code) const { return static_cast<size_t>(std::count(fCodes, fCodes + Total(), code)); }
  // OutputDebugString's own exceptions (narrow and wide).
  size_t DebugPrints() const { return Count(0x40010006) + Count(0x4001000A); }

 private:
  static constexpr size_t kMax = 256;
  static LONG CALLBACK Seen(EXCEPTION_POINTERS* p) {
    const size_t at = fCount++;
    if (at < kMax) fCodes[at] = p->ExceptionRecord->ExceptionCode;
    return EXCEPTION_CONTINUE_SEARCH;
  }
  static inline std::atomic<size_t> fCount{0};
  static inline DWORD fCodes[kMax] = {};
  void* fHandler = nullptr;
};

// The connection points of a control: its container, the two points.
struct Connectable {
  IConnectionPointContainer* container = nullptr;
  IConnectionPoint* events = nullptr;
  IConnectionPoint* properties = nullptr;

  explicit Connectable(IUnknown* control) {
    EXPECT_EQ(control->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)), S_OK);
    if (container == nullptr) return;
    EXPECT_EQ(container->FindConnectionPoint(G(DIID_IzorVexaEvents), &events), S_OK);
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &properties), S_OK);
  }
  ~Connectable() {
    for (IUnknown* u : {static_cast<IUnknown*>(events), static_cast<IUnknown*>(properties),
                        static_cast<IUnknown*>(container)}) {
      if (u != nullptr) u->Release();
    }
  }
  Connectable(const Connectable&) = delete;
  Connectable& operator=(const Connectable&) = delete;
};
}  // namespace vexa::automation
