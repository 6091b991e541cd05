// Checks Vexa.dll as COM clients use it: objects created by ProgID through
// the registry (the library must be registered: scripts/test-wine runs this
// program between regsvr32 and regsvr32 /u), their members through the
// vtable and through IDispatch, their type and class information, and the
// exports DllGetClassObject and DllCanUnloadNow called by ordinal.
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
#include "automation/VexaIds.h"
#include "automation/com/ComTestSupport.h"
#include "automation/com/ComIds.h"

namespace vexa::automation {
namespace {

GUID G(const TGuid& g) { return com::ToGuid(g); }
std::wstring Take(BSTR b) { return com::TakeBstr(b); }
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
HRESULT DispGet(IDispatch* object, const wchar_t* name, std::wstring& value, DISPID& id) {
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

// Writes property `id` through IDispatch::Invoke (a property put with its
// named argument).
HRESULT DispPut(IDispatch* object, DISPID id, const wchar_t* value) {
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_BSTR;
  V_BSTR(&arg) = SysAllocString(value);
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {&arg, &put, 1, 1};
  HRESULT hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                              nullptr);
  VariantClear(&arg);
  return hr;
}

// The receipt-copy objects: the four texts through the vtable and through
// IDispatch, each seeing what the other wrote; a null BSTR reads as empty.
template <class Itf>
void ExerciseRetorno(IDispatch* object, const GUID& iid, const char* what) {
  SCOPED_TRACE(what);
  Itf* vtable = nullptr;
  ASSERT_EQ(object->QueryInterface(iid, reinterpret_cast<void**>(&vtable)), S_OK);
  struct Member {
    const wchar_t* name;
    DISPID id;
    HRESULT (STDMETHODCALLTYPE Itf::*get)(BSTR*);
    HRESULT (STDMETHODCALLTYPE Itf::*put)(BSTR);
  } members[] = {
      {L"Bandeira", 201, &Itf::get_Bandeira, &Itf::put_Bandeira},
      {L"DataHora", 202, &Itf::get_DataHora, &Itf::put_DataHora},
      {L"Valor", 203, &Itf::get_Valor, &Itf::put_Valor},
      {L"NumeroControle", 204, &Itf::get_NumeroControle, &Itf::put_NumeroControle},
  };
  for (const Member& m : members) {
    SCOPED_TRACE(Utf8(m.name));
    BSTR out = nullptr;
    // Starts empty.
    ASSERT_EQ((vtable->*m.get)(&out), S_OK);
    EXPECT_EQ(Take(out), L"");
    // Vtable write, dispatch read.
    const std::wstring written = std::wstring(L"vtable ") + m.name + L" \u00e7\u00e3o";
    BSTR in = SysAllocString(written.c_str());
    ASSERT_EQ((vtable->*m.put)(in), S_OK);
    SysFreeString(in);
    std::wstring read;
    DISPID id = 0;
    ASSERT_EQ(DispGet(object, m.name, read, id), S_OK);
    EXPECT_EQ(id, m.id);
    EXPECT_EQ(read, written);
    // Dispatch write, vtable read.
    ASSERT_EQ(DispPut(object, id, L"dispatch"), S_OK);
    ASSERT_EQ((vtable->*m.get)(&out), S_OK);
    EXPECT_EQ(Take(out), L"dispatch");
    // A null BSTR is the empty text.
    ASSERT_EQ((vtable->*m.put)(nullptr), S_OK);
    ASSERT_EQ((vtable->*m.get)(&out), S_OK);
    EXPECT_NE(out, nullptr);
    EXPECT_EQ(Take(out), L"");
  }
  EXPECT_EQ((vtable->*members[0].get)(nullptr), E_POINTER);
  vtable->Release();
}

TEST_F(VexaServer, ReceiptCopyObjectsThroughVtableAndDispatch) {
  IDispatch* lojista = CreateByProgId(L"Vexa.zorRetornoLojistaX");
  ASSERT_NE(lojista, nullptr);
  ExerciseRetorno<::IRetornoLojista>(lojista, G(IID_IRetornoLojista), "zorRetornoLojistaX");
  IDispatch* cliente = CreateByProgId(L"Vexa.zorRetornoClienteX");
  ASSERT_NE(cliente, nullptr);
  ExerciseRetorno<::IRetornoCliente>(cliente, G(IID_IRetornoCliente), "zorRetornoClienteX");
  // Two objects, two records.
  std::wstring value;
  DISPID id = 0;
  ASSERT_EQ(DispPut(lojista, 201, L"Elo"), S_OK);
  ASSERT_EQ(DispPut(cliente, 201, L"Visa"), S_OK);
  ASSERT_EQ(DispGet(lojista, L"Bandeira", value, id), S_OK);
  EXPECT_EQ(value, L"Elo");
  lojista->Release();
  cliente->Release();
}

TEST_F(VexaServer, DispatchRefusesUnknownNamesIdsAndInterfaces) {
  IDispatch* object = CreateByProgId(L"Vexa.zorRetornoLojistaX");
  ASSERT_NE(object, nullptr);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"NaoExiste")};
  DISPID id = 0;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(object->Invoke(999, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(object->Invoke(201, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                           nullptr),
            DISP_E_UNKNOWNINTERFACE);
  IUnknown* other = nullptr;
  EXPECT_EQ(object->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  object->Release();
}

TEST_F(VexaServer, TypeAndClassInformationAndErrorSupport) {
  struct Case {
    const wchar_t* progId;
    TGuid iid;
    const wchar_t* interfaceName;
    const wchar_t* coclass;
  } cases[] = {
      {L"Vexa.zorRetornoLojistaX", IID_IRetornoLojista, L"IRetornoLojista", L"zorRetornoLojistaX"},
      {L"Vexa.zorRetornoClienteX", IID_IRetornoCliente, L"IRetornoCliente", L"zorRetornoClienteX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.coclass));
    IDispatch* object = CreateByProgId(c.progId);
    ASSERT_NE(object, nullptr);
    UINT count = 0;
    ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    BSTR name = nullptr;
    info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(Take(name), c.interfaceName);
    TYPEATTR* a = nullptr;
    info->GetTypeAttr(&a);
    EXPECT_EQ(a->typekind, TKIND_DISPATCH);
    EXPECT_TRUE(IsEqualGUID(a->guid, G(c.iid)));
    info->ReleaseTypeAttr(a);
    info->Release();
    EXPECT_EQ(object->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);

    IProvideClassInfo* classInfo = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&classInfo)), S_OK);
    ASSERT_EQ(classInfo->GetClassInfo(&info), S_OK);
    info->GetDocumentation(-1, &name, nullptr, nullptr, nullptr);
    EXPECT_EQ(Take(name), c.coclass);
    info->Release();
    classInfo->Release();

    ISupportErrorInfo* errors = nullptr;
    ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(G(c.iid)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    errors->Release();
    object->Release();
  }
}

// A configuration object created on its own is bound to no control: every
// member fails with E_UNEXPECTED, and the failure is published as error
// information (interface, ProgID as source, the message as description).
TEST_F(VexaServer, FailuresCarryTheirErrorInformation) {
  const std::wstring message = L"O objeto de configura\u00e7\u00e3o n\u00e3o est\u00e1 vinculado a um controle "
                               L"zorVexa ativo.";
  IDispatch* object = CreateByProgId(L"Vexa.zorTefConfigX");
  ASSERT_NE(object, nullptr);
  ::IzorTefConfig* config = nullptr;
  ASSERT_EQ(object->QueryInterface(G(IID_IzorTefConfig), reinterpret_cast<void**>(&config)), S_OK);

  auto expectErrorInfo = [&](const char* what) {
    SCOPED_TRACE(what);
    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    ASSERT_NE(info, nullptr);
    GUID guid;
    BSTR text = nullptr;
    info->GetGUID(&guid);
    EXPECT_TRUE(IsEqualGUID(guid, G(IID_IzorTefConfig)));
    info->GetSource(&text);
    EXPECT_EQ(Take(text), L"Vexa.zorTefConfigX");
    info->GetDescription(&text);
    EXPECT_EQ(Take(text), message);
    info->Release();
  };
  BSTR text = nullptr;
  EXPECT_EQ(config->get_CNPJ(&text), E_UNEXPECTED);
  EXPECT_EQ(text, nullptr);
  expectErrorInfo("get_CNPJ");
  LONG number = 7;
  EXPECT_EQ(config->get_NumeroPDV(&number), E_UNEXPECTED);
  EXPECT_EQ(number, 0);
  expectErrorInfo("get_NumeroPDV");
  EXPECT_EQ(config->put_AbrirPopUpNativo(VARIANT_TRUE), E_UNEXPECTED);
  expectErrorInfo("put_AbrirPopUpNativo");

  config->Release();
  object->Release();
}

// Every companion created on its own, through IDispatch: the failure comes
// back as DISP_E_EXCEPTION with the status, the ProgID and the message.
TEST_F(VexaServer, CompanionsCreatedAloneFailThroughDispatch) {
  struct Case {
    const wchar_t* progId;
    const wchar_t* member;
    DISPID id;
    WORD kind;
    const wchar_t* message;
  } cases[] = {
      {L"Vexa.zorTefConfigX", L"NumeroPDV", 0x60020002, DISPATCH_PROPERTYGET,
       L"O objeto de configura\u00e7\u00e3o n\u00e3o est\u00e1 vinculado a um controle zorVexa ativo."},
      {L"Vexa.zorTefMultVexa", L"ConfirmarPagamentos", 202, DISPATCH_METHOD,
       L"O objeto MultiTEF n\u00e3o est\u00e1 vinculado a um controle zorVexa ativo."},
      {L"Vexa.zorTefCartaoX", L"CreditoTipoParcelamento", 203, DISPATCH_PROPERTYGET,
       L"O objeto de dados do cart\u00e3o n\u00e3o est\u00e1 vinculado a um controle zorVexa ativo."},
      {L"Vexa.zorTefImpressaoX", L"ImpressaoAutomatica", 206, DISPATCH_PROPERTYGET,
       L"O objeto de impress\u00e3o n\u00e3o est\u00e1 vinculado a um controle zorVexa ativo."},
      {L"Vexa.zorRespostaOperacaoAprovadaX", L"CodigoBandeiraCartao", 209, DISPATCH_PROPERTYGET,
       L"N\u00e3o h\u00e1 opera\u00e7\u00e3o aprovada para consultar: nenhum pagamento foi aprovado neste "
       L"controle."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.progId));
    IDispatch* object = CreateByProgId(c.progId);
    ASSERT_NE(object, nullptr);
    LPOLESTR names[] = {const_cast<LPOLESTR>(c.member)};
    DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, c.id);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception = {};
    EXPECT_EQ(object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, c.kind, &none, &result, &exception, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(exception.scode, E_UNEXPECTED);
    EXPECT_EQ(Take(exception.bstrSource), c.progId);
    EXPECT_EQ(Take(exception.bstrDescription), c.message);
    SysFreeString(exception.bstrHelpFile);
    VariantClear(&result);
    object->Release();
  }
}

// The control by ProgID: its members through IDispatch and the vtable, its
// companions bound to its engine and the same objects on every call, its
// failures as error information; a companion held after the control is
// gone is bound to nothing.
TEST_F(VexaServer, ControlAndItsCompanions) {
  IDispatch* object = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(object, nullptr);
  std::wstring value;
  DISPID id = 0;
  ASSERT_EQ(DispGet(object, L"Versao", value, id), S_OK);
  EXPECT_EQ(id, 217);
  EXPECT_EQ(value, L"2.0.6.70171");

  ::IzorVexa* vexa = nullptr;
  ASSERT_EQ(object->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
  BSTR number = SysAllocString(L"123456");
  ASSERT_EQ(vexa->put_UltimoNumeroControle(number), S_OK);
  SysFreeString(number);
  ASSERT_EQ(DispGet(object, L"UltimoNumeroControle", value, id), S_OK);
  EXPECT_EQ(value, L"123456");

  // The same companion on every call, bound to the engine: what one
  // reference writes, another reads.
  ::IzorTefConfig* config = nullptr;
  ::IzorTefConfig* again = nullptr;
  ASSERT_EQ(vexa->get_Config(&config), S_OK);
  ASSERT_EQ(vexa->get_Config(&again), S_OK);
  ASSERT_NE(config, nullptr);
  EXPECT_EQ(config, again);
  ASSERT_EQ(config->put_NumeroPDV(12), S_OK);
  LONG pdv = 0;
  ASSERT_EQ(again->get_NumeroPDV(&pdv), S_OK);
  EXPECT_EQ(pdv, 12);
  again->Release();
  ::IzorRespostaOperacaoAprovada* resposta = nullptr;
  ::IzorRespostaOperacaoAprovada* resposta2 = nullptr;
  ASSERT_EQ(vexa->get_RespostaOperacaoAprovada(&resposta), S_OK);
  ASSERT_EQ(vexa->get_RespostaOperacaoAprovada(&resposta2), S_OK);
  EXPECT_EQ(resposta, resposta2);
  BSTR text = nullptr;
  EXPECT_EQ(resposta->get_CupomCliente(&text), E_UNEXPECTED);  // no payment approved yet
  EXPECT_EQ(text, nullptr);
  resposta->Release();
  resposta2->Release();
  ::IzorTefMultiTef* multi = nullptr;
  ::IzorTefCartao* cartao = nullptr;
  ::IzorTefImpressao* impressao = nullptr;
  ASSERT_EQ(vexa->get_MultiTef(&multi), S_OK);
  ASSERT_EQ(vexa->get_Cartao(&cartao), S_OK);
  ASSERT_EQ(vexa->get_Impressao(&impressao), S_OK);
  ASSERT_NE(multi, nullptr);
  ASSERT_NE(cartao, nullptr);
  ASSERT_NE(impressao, nullptr);
  VARIANT_BOOL automatica = 0;
  ASSERT_EQ(impressao->put_ImpressaoAutomatica(1), S_OK);
  ASSERT_EQ(impressao->get_ImpressaoAutomatica(&automatica), S_OK);
  EXPECT_EQ(automatica, VARIANT_TRUE);
  multi->Release();
  cartao->Release();
  impressao->Release();

  // A failing member: the control's interface and ProgID in the record.
  SetErrorInfo(0, nullptr);
  BSTR empty = SysAllocString(L"");
  EXPECT_LT(vexa->Cancelar(empty, empty, &text), 0);
  SysFreeString(empty);
  EXPECT_EQ(text, nullptr);
  IErrorInfo* info = nullptr;
  ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
  ASSERT_NE(info, nullptr);
  GUID guid;
  info->GetGUID(&guid);
  EXPECT_TRUE(IsEqualGUID(guid, G(IID_IzorVexa)));
  BSTR source = nullptr;
  BSTR description = nullptr;
  info->GetSource(&source);
  info->GetDescription(&description);
  EXPECT_EQ(Take(source), L"Vexa.zorVexa");
  EXPECT_NE(Take(description), L"");
  info->Release();

  vexa->Release();
  object->Release();
  // The control is gone with its engine; the configuration object still
  // held is bound to nothing now.
  EXPECT_EQ(config->get_NumeroPDV(&pdv), E_UNEXPECTED);
  config->Release();
}

// --- every member through the vtable and through IDispatch ------------------------------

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
std::wstring LastErrorDescription() {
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
ErrorRecord LastError() {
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
void DispCall(IDispatch* object, DISPID id, WORD kind, std::vector<Var> args, DispResult& out) {
  std::vector<VARIANTARG> reversed;
  for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->v);  // borrowed
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {reversed.data(), kind == DISPATCH_PROPERTYPUT ? &put : nullptr,
                       static_cast<UINT>(reversed.size()), kind == DISPATCH_PROPERTYPUT ? 1u : 0u};
  out.hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                          kind == DISPATCH_PROPERTYPUT ? nullptr : &out.value.v, &out.exception, nullptr);
}
DISPID DispId(IDispatch* object, const wchar_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = DISPID_UNKNOWN;
  EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK) << "no member named this";
  return id;
}

// One property: its DISPID, two values written one through each path,
// whether a read gives back exactly what was written, and a value the
// object rejects (empty: none).
struct PropCase {
  std::wstring name;
  DISPID id;
  Var a, b;
  bool stored;
  Var bad;
  std::function<HRESULT(const Var&)> put;
  std::function<HRESULT(Var&)> get;
};
template <class Itf, class T>
PropCase Prop(Itf* itf, const wchar_t* name, DISPID id, HRESULT (STDMETHODCALLTYPE Itf::*get)(T*),
              HRESULT (STDMETHODCALLTYPE Itf::*put)(T), Var a, Var b, bool stored = true, Var bad = Var()) {
  PropCase c{name, id, a, b, stored, bad, nullptr, nullptr};
  c.put = [itf, put](const Var& x) { return (itf->*put)(FromVar<T>(x)); };
  c.get = [itf, get](Var& x) {
    T value{};
    HRESULT hr = (itf->*get)(&value);
    x = ToVar<T>(value);
    return hr;
  };
  return c;
}

// Each property written through one path is read the same through both;
// a rejected write fails alike through both, with the same message, and
// changes nothing.
void ExerciseProperties(IDispatch* object, const wchar_t* progId, const TGuid& iid,
                        const std::vector<PropCase>& cases) {
  for (const PropCase& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    EXPECT_EQ(DispId(object, c.name.c_str()), c.id);
    Var viaVtable, viaDispatch;
    ASSERT_EQ(c.put(c.a), S_OK) << LastErrorDescription();
    ASSERT_EQ(c.get(viaVtable), S_OK);
    {
      DispResult r;
      DispCall(object, c.id, DISPATCH_PROPERTYGET, {}, r);
      ASSERT_EQ(r.hr, S_OK) << Utf8(r.Description());
      EXPECT_EQ(r.value, viaVtable);
    }
    if (c.stored) {
      EXPECT_EQ(viaVtable, c.a);
    }
    const Var first = viaVtable;
    {
      DispResult r;
      DispCall(object, c.id, DISPATCH_PROPERTYPUT, {c.b}, r);
      ASSERT_EQ(r.hr, S_OK);
    }
    ASSERT_EQ(c.get(viaVtable), S_OK);
    {
      DispResult r;
      DispCall(object, c.id, DISPATCH_PROPERTYGET, {}, r);
      ASSERT_EQ(r.hr, S_OK);
      EXPECT_EQ(r.value, viaVtable);
    }
    EXPECT_FALSE(viaVtable == first) << "the second write changed nothing";
    if (c.stored) {
      EXPECT_EQ(viaVtable, c.b);
    }
    if (!c.bad.Empty()) {
      const Var before = viaVtable;
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(c.put(c.bad), E_UNEXPECTED);
      const ErrorRecord record = LastError();
      const std::wstring& message = record.description;
      EXPECT_NE(message, L"");
      EXPECT_EQ(record.source, progId);
      EXPECT_TRUE(IsEqualGUID(record.iid, G(iid)));
      DispResult r;
      DispCall(object, c.id, DISPATCH_PROPERTYPUT, {c.bad}, r);
      EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(r.exception.scode, E_UNEXPECTED);
      EXPECT_EQ(r.Description(), message);
      EXPECT_EQ(r.Source(), progId);
      ASSERT_EQ(c.get(viaVtable), S_OK);
      EXPECT_EQ(viaVtable, before);
    }
  }
}

// The control's configuration, card-data and printing objects: every
// property through both paths, bound to the control's engine.
TEST_F(VexaServer, CompanionPropertiesThroughVtableAndDispatch) {
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  ::IzorVexa* vexa = nullptr;
  ASSERT_EQ(control->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
  ::IzorTefConfig* config = nullptr;
  ::IzorTefCartao* cartao = nullptr;
  ::IzorTefImpressao* impressao = nullptr;
  ASSERT_EQ(vexa->get_Config(&config), S_OK);
  ASSERT_EQ(vexa->get_Cartao(&cartao), S_OK);
  ASSERT_EQ(vexa->get_Impressao(&impressao), S_OK);
  using C = ::IzorTefConfig;
  namespace dc = dispid_IzorTefConfig;
  {
    SCOPED_TRACE("IzorTefConfig");
    ExerciseProperties(
        config, L"Vexa.zorTefConfigX", IID_IzorTefConfig,
        {Prop(config, L"CNPJ", dc::CNPJ, &C::get_CNPJ, &C::put_CNPJ, Var(L"11222333000181"), Var(L"99888777000166")),
         Prop(config, L"NumeroPDV", dc::NumeroPDV, &C::get_NumeroPDV, &C::put_NumeroPDV, Var::Long(5), Var::Long(-6)),
         Prop(config, L"ChaveAutenticacao", dc::ChaveAutenticacao, &C::get_ChaveAutenticacao,
              &C::put_ChaveAutenticacao, Var(L"chave-um"), Var(L"chave-dois")),
         // Its read resolves the directory: both paths read the same.
         Prop(config, L"DiretorioLog", dc::DiretorioLog, &C::get_DiretorioLog, &C::put_DiretorioLog,
              Var(L"LogUm"), Var(L"LogDois"), false),
         Prop(config, L"TempoEspera", dc::TempoEspera, &C::get_TempoEspera, &C::put_TempoEspera, Var::Long(0),
              Var::Long(250)),
         Prop(config, L"AbrirPopUpNativo", dc::AbrirPopUpNativo, &C::get_AbrirPopUpNativo, &C::put_AbrirPopUpNativo,
              Var::Bool(VARIANT_TRUE), Var::Bool(VARIANT_FALSE)),
         Prop(config, L"ExibirMensagemGpplus", dc::ExibirMensagemGpplus, &C::get_ExibirMensagemGpplus,
              &C::put_ExibirMensagemGpplus, Var::Bool(VARIANT_TRUE), Var::Bool(VARIANT_FALSE))});
  }
  using K = ::IzorTefCartao;
  namespace dk = dispid_IzorTefCartao;
  {
    SCOPED_TRACE("IzorTefCartao");
    ExerciseProperties(
        cartao, L"Vexa.zorTefCartaoX", IID_IzorTefCartao,
        {Prop(cartao, L"CreditoDataVencimento", dk::CreditoDataVencimento, &K::get_CreditoDataVencimento,
              &K::put_CreditoDataVencimento, Var(L"1230"), Var(L"0631"), true, Var(L"12/30")),
         Prop(cartao, L"NumeroCartao", dk::NumeroCartao, &K::get_NumeroCartao, &K::put_NumeroCartao,
              Var(L"4000000000000002"), Var(L"5555666677778884"), true, Var(L"400000000000000")),
         Prop(cartao, L"CreditoTipoParcelamento", dk::CreditoTipoParcelamento, &K::get_CreditoTipoParcelamento,
              &K::put_CreditoTipoParcelamento, Var::Long(2), Var::Long(1)),
         Prop(cartao, L"CrediarioDataVencimento", dk::CrediarioDataVencimento, &K::get_CrediarioDataVencimento,
              &K::put_CrediarioDataVencimento, Var(L"150130"), Var(L"qualquer texto")),
         Prop(cartao, L"CrediarioDiaParcela", dk::CrediarioDiaParcela, &K::get_CrediarioDiaParcela,
              &K::put_CrediarioDiaParcela, Var::Long(15), Var::Long(30), true, Var::Long(100)),
         Prop(cartao, L"CreditoCodigoSeguranca", dk::CreditoCodigoSeguranca, &K::get_CreditoCodigoSeguranca,
              &K::put_CreditoCodigoSeguranca, Var(L"123"), Var(L"987"), true, Var(L"12a"))});
  }
  using I = ::IzorTefImpressao;
  {
    SCOPED_TRACE("IzorTefImpressao");
    ExerciseProperties(
        impressao, L"Vexa.zorTefImpressaoX", IID_IzorTefImpressao,
        {Prop(impressao, L"NomeImpressora", 201, &I::get_NomeImpressora, &I::put_NomeImpressora, Var(L"Caixa 1"),
              Var(L"Caixa 2")),
         Prop(impressao, L"ModeloRtm", 202, &I::get_ModeloRtm, &I::put_ModeloRtm, Var(L"um.rtm"), Var(L"dois.rtm")),
         // Its read and write resolve the directory: both paths read the same.
         Prop(impressao, L"DiretorioImpressao", 203, &I::get_DiretorioImpressao, &I::put_DiretorioImpressao,
              Var(L"ImpressaoUm"), Var(L"ImpressaoDois"), false),
         Prop(impressao, L"ModoExportacao", 204, &I::get_ModoExportacao, &I::put_ModoExportacao, Var::Long(1),
              Var::Long(7)),
         Prop(impressao, L"ModoImpressao", 205, &I::get_ModoImpressao, &I::put_ModoImpressao, Var::Long(1),
              Var::Long(0)),
         Prop(impressao, L"ImpressaoAutomatica", 206, &I::get_ImpressaoAutomatica, &I::put_ImpressaoAutomatica,
              Var::Bool(VARIANT_TRUE), Var::Bool(VARIANT_FALSE))});
  }
  // The low byte of an enumeration is what is kept: 258 reads back as 2.
  ASSERT_EQ(impressao->put_ModoExportacao(static_cast<::TmodoExportacao>(258)), S_OK);
  ::TmodoExportacao modo{};
  ASSERT_EQ(impressao->get_ModoExportacao(&modo), S_OK);
  EXPECT_EQ(static_cast<LONG>(modo), 2);
  // Any non-zero boolean is true, read back as -1.
  ASSERT_EQ(config->put_AbrirPopUpNativo(1), S_OK);
  VARIANT_BOOL popup = 0;
  ASSERT_EQ(config->get_AbrirPopUpNativo(&popup), S_OK);
  EXPECT_EQ(popup, VARIANT_TRUE);
  config->Release();
  cartao->Release();
  impressao->Release();
  vexa->Release();
  control->Release();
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
void ExerciseMethods(IDispatch* object, const wchar_t* progId, const std::vector<MethodCase>& cases) {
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

// The control's methods whose outcome needs no provider: the engine's
// checks of their arguments reach the caller alike through both paths
// (so each argument lands where it belongs).
TEST_F(VexaServer, ControlMethodsThroughVtableAndDispatch) {
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  ::IzorVexa* vexa = nullptr;
  ASSERT_EQ(control->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
  struct Bstr {
    BSTR b;
    explicit Bstr(const wchar_t* t) : b(SysAllocString(t)) {}
    ~Bstr() { SysFreeString(b); }
  };
  static Bstr empty(L""), senha(L"1234"), numero(L"000123"), texto(L"texto"), nome(L"pasta\\nome");
  namespace v = dispid_IzorVexa;
  const std::vector<MethodCase> cases = {
      {L"Cancelar", v::Cancelar, {Var(L""), Var(L"000123")},
       TextCall([&](BSTR* out) { return vexa->Cancelar(empty.b, numero.b, out); }), L"A senha n\u00e3o foi informada"},
      {L"Cancelar", v::Cancelar, {Var(L"1234"), Var(L"")},
       TextCall([&](BSTR* out) { return vexa->Cancelar(senha.b, empty.b, out); }),
       L"O n\u00famero de controle n\u00e3o foi informado"},
      {L"Pagar", v::Pagar, {Var::Double(10.5), Var::Long(1), Var::Long(7)},
       TextCall([&](BSTR* out) { return vexa->Pagar(10.5, 1, static_cast<::TPagamento>(7), out); }),
       L"Forma de pagamento inv\u00e1lida: 7. Use 0 (cr\u00e9dito), 1 (d\u00e9bito) ou 2 (credi\u00e1rio)."},
      {L"InformacaoPinPad", v::InformacaoPinPad, {Var::Long(5)},
       TextCall([&](BSTR* out) { return vexa->InformacaoPinPad(static_cast<::TInformacaoPinPad>(5), out); }),
       L"Tipo de informa\u00e7\u00e3o do PinPad inv\u00e1lido: 5. Use 0 (CPF), 1 (telefone) ou 2 (senha)."},
      {L"GetRetornoCliente", v::GetRetornoCliente, {Var(L"texto")},
       [&](Var& out) {
         ::IRetornoCliente* object = reinterpret_cast<::IRetornoCliente*>(1);
         HRESULT hr = vexa->GetRetornoCliente(texto.b, &object);
         EXPECT_EQ(object, nullptr);
         (void)out;
         return hr;
       },
       L"Via do cliente inv\u00e1lida."},
      {L"Imprimir", v::Imprimir, {Var(L"")}, [&](Var&) { return vexa->Imprimir(empty.b); }, L""},
  };
  ExerciseMethods(control, L"Vexa.zorVexa", cases);

  // Failures whose text is the engine's own: the same through both paths.
  struct Failing {
    const wchar_t* name;
    DISPID id;
    std::vector<Var> args;
    std::function<HRESULT()> vtable;
  } failing[] = {
      {L"CheckConfig", v::CheckConfig, {}, [&] { return vexa->CheckConfig(); }},
      {L"Autenticar", v::Autenticar, {}, [&] { return vexa->Autenticar(); }},
      {L"Exportar", v::Exportar, {Var(L"texto"), Var(L"pasta\\nome")},
       [&] { return vexa->Exportar(texto.b, nome.b); }},
      {L"GetRetornoLojista", v::GetRetornoLojista, {Var(L"texto")},
       [&] {
         ::IRetornoLojista* object = nullptr;
         return vexa->GetRetornoLojista(texto.b, &object);
       }},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(Utf8(f.name));
    EXPECT_EQ(DispId(control, f.name), f.id);
    SetErrorInfo(0, nullptr);
    EXPECT_LT(f.vtable(), 0);
    const std::wstring message = LastErrorDescription();
    EXPECT_NE(message, L"<no error information>");
    EXPECT_NE(message, L"");
    DispResult r;
    DispCall(control, f.id, DISPATCH_METHOD, f.args, r);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.Description(), message);
    EXPECT_EQ(r.Source(), L"Vexa.zorVexa");
  }

  // Properties of the control: text through both paths; the companions
  // through IDispatch are the very objects the vtable hands out.
  ExerciseProperties(control, L"Vexa.zorVexa", IID_IzorVexa,
                     {Prop(vexa, L"UltimoNumeroControle", v::UltimoNumeroControle, &::IzorVexa::get_UltimoNumeroControle,
                           &::IzorVexa::put_UltimoNumeroControle, Var(L"111"), Var(L"222"))});
  struct Getter {
    const wchar_t* name;
    DISPID id;
    std::function<HRESULT(IUnknown**)> vtable;
  } getters[] = {
      {L"Config", v::Config, [&](IUnknown** o) { return vexa->get_Config(reinterpret_cast<::IzorTefConfig**>(o)); }},
      {L"MultiTef", v::MultiTef,
       [&](IUnknown** o) { return vexa->get_MultiTef(reinterpret_cast<::IzorTefMultiTef**>(o)); }},
      {L"Cartao", v::Cartao, [&](IUnknown** o) { return vexa->get_Cartao(reinterpret_cast<::IzorTefCartao**>(o)); }},
      {L"Impressao", v::Impressao,
       [&](IUnknown** o) { return vexa->get_Impressao(reinterpret_cast<::IzorTefImpressao**>(o)); }},
      {L"RespostaOperacaoAprovada", v::RespostaOperacaoAprovada,
       [&](IUnknown** o) {
         return vexa->get_RespostaOperacaoAprovada(reinterpret_cast<::IzorRespostaOperacaoAprovada**>(o));
       }},
  };
  for (const Getter& g : getters) {
    SCOPED_TRACE(Utf8(g.name));
    EXPECT_EQ(DispId(control, g.name), g.id);
    IUnknown* viaVtable = nullptr;
    ASSERT_EQ(g.vtable(&viaVtable), S_OK);
    ASSERT_NE(viaVtable, nullptr);
    DispResult r;
    DispCall(control, g.id, DISPATCH_PROPERTYGET, {}, r);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(V_VT(&r.value.v), VT_DISPATCH);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    viaVtable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    V_DISPATCH(&r.value.v)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    viaVtable->Release();
  }
  struct TextGetter {
    const wchar_t* name;
    DISPID id;
    HRESULT (STDMETHODCALLTYPE ::IzorVexa::*get)(BSTR*);
  } texts[] = {{L"Versao", v::Versao, &::IzorVexa::get_Versao},
               {L"MensagemIteracao", v::MensagemIteracao, &::IzorVexa::get_MensagemIteracao}};
  for (const TextGetter& t : texts) {
    SCOPED_TRACE(Utf8(t.name));
    EXPECT_EQ(DispId(control, t.name), t.id);
    BSTR text = nullptr;
    ASSERT_EQ((vexa->*t.get)(&text), S_OK);
    DispResult r;
    DispCall(control, t.id, DISPATCH_PROPERTYGET, {}, r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, ToVar<BSTR>(text));
  }

  // The multi-card object: a session needs two cards at least.
  ::IzorTefMultiTef* multi = nullptr;
  ASSERT_EQ(vexa->get_MultiTef(&multi), S_OK);
  const std::wstring minimo = L"Quantidade de cart\u00f5es inv\u00e1lida para opera\u00e7\u00e3o MultiTEF. M\u00ednimo de 2 cart\u00f5es";
  SetErrorInfo(0, nullptr);
  EXPECT_EQ(multi->Iniciar(1), E_UNEXPECTED);
  EXPECT_EQ(LastErrorDescription(), minimo);
  EXPECT_EQ(DispId(multi, L"Iniciar"), dispid_IzorTefMultiTef::Iniciar);
  DispResult r;
  DispCall(multi, dispid_IzorTefMultiTef::Iniciar, DISPATCH_METHOD, {Var::Long(0)}, r);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.Description(), minimo);
  EXPECT_EQ(r.Source(), L"Vexa.zorTefMultVexa");
  EXPECT_EQ(DispId(multi, L"ConfirmarPagamentos"), dispid_IzorTefMultiTef::ConfirmarPagamentos);
  EXPECT_EQ(DispId(multi, L"CancelarPagamentos"), dispid_IzorTefMultiTef::CancelarPagamentos);
  multi->Release();
  vexa->Release();
  control->Release();
}

// The approved-operation object before any payment: every member fails
// alike through both paths.
TEST_F(VexaServer, ApprovedOperationMembersBeforeAPayment) {
  IDispatch* object = CreateByProgId(L"Vexa.zorRespostaOperacaoAprovadaX");
  ASSERT_NE(object, nullptr);
  ::IzorRespostaOperacaoAprovada* resposta = nullptr;
  ASSERT_EQ(object->QueryInterface(G(IID_IzorRespostaOperacaoAprovada), reinterpret_cast<void**>(&resposta)), S_OK);
  using R = ::IzorRespostaOperacaoAprovada;
  struct Member {
    const wchar_t* name;
    std::function<HRESULT(Var&)> get;
  };
  auto text = [&](HRESULT (STDMETHODCALLTYPE R::*get)(BSTR*)) {
    return std::function<HRESULT(Var&)>([=](Var& out) {
      BSTR b = reinterpret_cast<BSTR>(1);
      HRESULT hr = (resposta->*get)(&b);
      if (b != nullptr) out = ToVar<BSTR>(b);  // a null result stays VT_EMPTY
      return hr;
    });
  };
  const Member members[] = {
      {L"CodigoAutorizacaoAdquirente", text(&R::get_CodigoAutorizacaoAdquirente)},
      {L"CupomCliente", text(&R::get_CupomCliente)},
      {L"CupomLojista", text(&R::get_CupomLojista)},
      {L"CupomReduzido", text(&R::get_CupomReduzido)},
      {L"NomeAdquirente", text(&R::get_NomeAdquirente)},
      {L"NomeBandeiraCartao", text(&R::get_NomeBandeiraCartao)},
      {L"NumeroControle", text(&R::get_NumeroControle)},
      {L"DataHoraAutorizacao", text(&R::get_DataHoraAutorizacao)},
      {L"CodigoBandeiraCartao",
       [&](Var& out) {
         LONG n = 7;
         HRESULT hr = resposta->get_CodigoBandeiraCartao(&n);
         out = Var::Long(n);
         return hr;
       }},
      {L"NumeroCartaoCliente", text(&R::get_NumeroCartaoCliente)},
      {L"NumeroAfiliacao", text(&R::get_NumeroAfiliacao)},
  };
  const std::wstring message = L"N\u00e3o h\u00e1 opera\u00e7\u00e3o aprovada para consultar: nenhum pagamento foi "
                               L"aprovado neste controle.";
  DISPID id = 201;
  for (const Member& m : members) {
    SCOPED_TRACE(Utf8(m.name));
    EXPECT_EQ(DispId(object, m.name), id);
    SetErrorInfo(0, nullptr);
    Var out;
    EXPECT_EQ(m.get(out), E_UNEXPECTED);
    EXPECT_EQ(LastErrorDescription(), message);
    // The result is cleared: a null text, a zero number.
    EXPECT_TRUE(out == Var::Long(0) || out.Empty()) << out;
    DispResult r;
    DispCall(object, id, DISPATCH_PROPERTYGET, {}, r);
    EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(r.Description(), message);
    ++id;
  }
  resposta->Release();
  object->Release();
}

// The type information the objects serve: each names its interface as a
// dual, dispatchable interface; GetIDsOfNames gives every member's DISPID
// and places its arguments by name (0, 1, ... in declared order); the
// control's class information lists IzorVexaEvents as its default source.
TEST_F(VexaServer, ServedTypeInformationAndArgumentNames) {
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  ::IzorVexa* vexa = nullptr;
  ASSERT_EQ(control->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
  ::IzorTefMultiTef* multi = nullptr;
  ASSERT_EQ(vexa->get_MultiTef(&multi), S_OK);
  struct Case {
    IDispatch* object;
    TGuid iid;
    std::vector<std::vector<const wchar_t*>> members;  // name, then argument names
  };
  namespace v = dispid_IzorVexa;
  const Case cases[] = {
      {control,
       IID_IzorVexa,
       {{L"LoadConfig", L"aConfigFile"},
        {L"SaveConfig", L"aConfigFile"},
        {L"CheckConfig"},
        {L"Cancelar", L"aSenha", L"aNumeroControle"},
        {L"Pagar", L"aValor", L"aParcelas", L"aPagamento"},
        {L"Reimprimir", L"aVia", L"aNumeroControle"},
        {L"Exportar", L"aConteudoTef", L"aNomeArquivo"},
        {L"InformacaoPinPad", L"aDado"},
        {L"GetRetornoLojista", L"aRetornoTxt"},
        {L"GetRetornoCliente", L"aRetornoTxt"},
        {L"Autenticar"},
        {L"Imprimir", L"aConteudoTef"}}},
      {multi, IID_IzorTefMultiTef, {{L"Iniciar", L"aQtdCartoes"}, {L"ConfirmarPagamentos"}, {L"CancelarPagamentos"}}},
  };
  const std::vector<DISPID> vexaIds = {v::LoadConfig,       v::SaveConfig,       v::CheckConfig, v::Cancelar,
                                       v::Pagar,            v::Reimprimir,       v::Exportar,    v::InformacaoPinPad,
                                       v::GetRetornoLojista, v::GetRetornoCliente, v::Autenticar,  v::Imprimir};
  const std::vector<DISPID> multiIds = {201, 202, 203};
  for (const Case& c : cases) {
    ITypeInfo* info = nullptr;
    ASSERT_EQ(c.object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_TRUE(IsEqualGUID(a->guid, G(c.iid)));
    EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
    info->ReleaseTypeAttr(a);
    info->Release();
    const std::vector<DISPID>& ids = &c == &cases[0] ? vexaIds : multiIds;
    for (size_t m = 0; m < c.members.size(); ++m) {
      const auto& names = c.members[m];
      SCOPED_TRACE(Utf8(names[0]));
      std::vector<LPOLESTR> asked;
      for (const wchar_t* n : names) asked.push_back(const_cast<LPOLESTR>(n));
      std::vector<DISPID> got(names.size(), DISPID_UNKNOWN);
      ASSERT_EQ(c.object->GetIDsOfNames(IID_NULL, asked.data(), static_cast<UINT>(asked.size()), LOCALE_USER_DEFAULT,
                                        got.data()),
                S_OK);
      EXPECT_EQ(got[0], ids[m]);
      for (size_t k = 1; k < got.size(); ++k) EXPECT_EQ(got[k], static_cast<DISPID>(k - 1));
    }
  }
  // A named argument places the value whatever the order of the call.
  {
    std::vector<Var> args = {Var(L"000123"), Var(L"")};  // rgvarg order: aNumeroControle, aSenha
    DISPID named[] = {1, 0};
    std::vector<VARIANTARG> raw = {args[0].v, args[1].v};
    DISPPARAMS params = {raw.data(), named, 2, 2};
    Var result;
    EXCEPINFO e = {};
    EXPECT_EQ(control->Invoke(v::Cancelar, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result.v, &e,
                              nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(Take(e.bstrDescription), L"A senha n\u00e3o foi informada");
    SysFreeString(e.bstrSource);
    SysFreeString(e.bstrHelpFile);
  }

  IProvideClassInfo* classInfo = nullptr;
  ASSERT_EQ(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&classInfo)), S_OK);
  ITypeInfo* coclass = nullptr;
  ASSERT_EQ(classInfo->GetClassInfo(&coclass), S_OK);
  TYPEATTR* a = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&a), S_OK);
  EXPECT_TRUE(IsEqualGUID(a->guid, G(CLSID_zorVexa)));
  EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  bool source = false;
  for (UINT k = 0; k < a->cImplTypes; ++k) {
    INT flags = 0;
    HREFTYPE ref = 0;
    ITypeInfo* impl = nullptr;
    coclass->GetImplTypeFlags(k, &flags);
    coclass->GetRefTypeOfImplType(k, &ref);
    ASSERT_EQ(coclass->GetRefTypeInfo(ref, &impl), S_OK);
    TYPEATTR* ia = nullptr;
    impl->GetTypeAttr(&ia);
    if ((flags & IMPLTYPEFLAG_FSOURCE) != 0) {
      source = true;
      EXPECT_TRUE(IsEqualGUID(ia->guid, G(DIID_IzorVexaEvents)));
      EXPECT_EQ(flags & IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT);
    }
    impl->ReleaseTypeAttr(ia);
    impl->Release();
  }
  EXPECT_TRUE(source);
  coclass->ReleaseTypeAttr(a);
  coclass->Release();
  classInfo->Release();
  multi->Release();
  vexa->Release();
  control->Release();
}

// --- events ----------------------------------------------------------------------------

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

// The sinks that `point` lists, as (cookie, IUnknown of the sink).
std::vector<std::pair<DWORD, IUnknown*>> Connections(IConnectionPoint* point) {
  std::vector<std::pair<DWORD, IUnknown*>> out;
  IEnumConnections* e = nullptr;
  EXPECT_EQ(point->EnumConnections(&e), S_OK);
  if (e == nullptr) return out;
  CONNECTDATA data;
  ULONG fetched = 0;
  while (e->Next(1, &data, &fetched) == S_OK && fetched == 1) {
    IUnknown* identity = nullptr;
    data.pUnk->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    out.emplace_back(data.dwCookie, identity);
    identity->Release();  // the sink stays alive: the point holds it
    data.pUnk->Release();
  }
  e->Release();
  return out;
}

// The control is a connectable object with two points, in this order:
// IzorVexaEvents and IPropertyNotifySink; each knows its interface and its
// container; no other point is found. The enumerators are snapshots that
// can be skipped, reset and cloned.
TEST_F(VexaServer, ControlConnectionPointsAreFoundAndEnumerated) {
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  Connectable c(control);
  ASSERT_NE(c.container, nullptr);
  ASSERT_NE(c.events, nullptr);
  ASSERT_NE(c.properties, nullptr);

  IEnumConnectionPoints* points = nullptr;
  ASSERT_EQ(c.container->EnumConnectionPoints(&points), S_OK);
  IConnectionPoint* listed[3] = {};
  ULONG fetched = 0;
  EXPECT_EQ(points->Next(3, listed, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 2u);
  const GUID expected[] = {G(DIID_IzorVexaEvents), IID_IPropertyNotifySink};
  IConnectionPoint* found[] = {c.events, c.properties};
  IUnknown* controlIdentity = nullptr;
  control->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&controlIdentity));
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(listed[i], found[i]);
    IID iid;
    ASSERT_EQ(listed[i]->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualGUID(iid, expected[i]));
    IConnectionPointContainer* back = nullptr;
    ASSERT_EQ(listed[i]->GetConnectionPointContainer(&back), S_OK);
    IUnknown* identity = nullptr;
    back->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, controlIdentity);
    identity->Release();
    back->Release();
    listed[i]->Release();
  }
  controlIdentity->Release();
  // Reset, Skip past the first, a clone goes on from there.
  EXPECT_EQ(points->Reset(), S_OK);
  EXPECT_EQ(points->Skip(1), S_OK);
  IEnumConnectionPoints* clone = nullptr;
  ASSERT_EQ(points->Clone(&clone), S_OK);
  IConnectionPoint* next = nullptr;
  ASSERT_EQ(clone->Next(1, &next, nullptr), S_OK);
  EXPECT_EQ(next, c.properties);
  next->Release();
  EXPECT_EQ(clone->Next(1, &next, nullptr), S_FALSE);
  EXPECT_EQ(points->Skip(2), S_FALSE);
  clone->Release();
  points->Release();

  IConnectionPoint* none = reinterpret_cast<IConnectionPoint*>(1);
  EXPECT_EQ(c.container->FindConnectionPoint(IID_IDispatch, &none), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(c.container->FindConnectionPoint(G(IID_IzorVexa), &none), CONNECT_E_NOCONNECTION);
  control->Release();
}

// The events point holds one sink: a sink with neither IzorVexaEvents nor
// IDispatch is refused, a second sink is refused while one is held, a wrong
// cookie disconnects nothing; after Unadvise (which releases the sink) a
// new sink connects, and the control releases it when it goes.
TEST_F(VexaServer, EventsPointAdmitsOneSink) {
  TTestSink bare({false, false, false});
  TTestSink events({true, false, false});
  TTestSink dispatchOnly({false, true, false});
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  {
    Connectable c(control);
    ASSERT_NE(c.events, nullptr);
    DWORD cookie = 77;
    EXPECT_EQ(c.events->Advise(bare.Unknown(), &cookie), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(bare.refs(), 1u);
    EXPECT_EQ(c.events->Advise(nullptr, &cookie), E_POINTER);
    EXPECT_TRUE(Connections(c.events).empty());

    DWORD first = 0;
    ASSERT_EQ(c.events->Advise(events.Unknown(), &first), S_OK);
    EXPECT_NE(first, 0u);
    EXPECT_GT(events.refs(), 1u);
    DWORD second = 77;
    EXPECT_EQ(c.events->Advise(dispatchOnly.Unknown(), &second), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(second, 0u);
    EXPECT_EQ(dispatchOnly.refs(), 1u);
    auto listed = Connections(c.events);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, first);
    EXPECT_EQ(listed[0].second, events.Unknown());

    EXPECT_EQ(c.events->Unadvise(first + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(c.events->Unadvise(0), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(c.events->Unadvise(first), S_OK);
    EXPECT_EQ(events.refs(), 1u);
    EXPECT_EQ(c.events->Unadvise(first), CONNECT_E_NOCONNECTION);
    EXPECT_TRUE(Connections(c.events).empty());

    // A sink that gives only IDispatch, as many containers do.
    ASSERT_EQ(c.events->Advise(dispatchOnly.Unknown(), &second), S_OK);
    EXPECT_GT(dispatchOnly.refs(), 1u);
    ASSERT_EQ(Connections(c.events).size(), 1u);
  }
  control->Release();
  // The control is gone: it let its sink go.
  EXPECT_EQ(dispatchOnly.refs(), 1u);
  EXPECT_TRUE(events.events.empty());
  EXPECT_TRUE(dispatchOnly.events.empty());
}

// The IPropertyNotifySink point holds several sinks, each released at its
// Unadvise or when the control goes; a sink without the interface is refused.
TEST_F(VexaServer, PropertyNotifyPointAdmitsSeveralSinks) {
  TTestSink a({false, false, true});
  TTestSink b({false, false, true});
  TTestSink dispatchOnly({true, true, false});
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  {
    Connectable c(control);
    ASSERT_NE(c.properties, nullptr);
    DWORD ca = 0, cb = 0, cd = 0;
    ASSERT_EQ(c.properties->Advise(static_cast<IPropertyNotifySink*>(&a), &ca), S_OK);
    ASSERT_EQ(c.properties->Advise(static_cast<IPropertyNotifySink*>(&b), &cb), S_OK);
    EXPECT_NE(ca, cb);
    EXPECT_EQ(c.properties->Advise(static_cast<IDispatch*>(&dispatchOnly), &cd), CONNECT_E_CANNOTCONNECT);
    EXPECT_EQ(dispatchOnly.refs(), 1u);
    auto listed = Connections(c.properties);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, ca);
    EXPECT_EQ(listed[1].first, cb);
    // The events point is a point of its own.
    EXPECT_TRUE(Connections(c.events).empty());
    ASSERT_EQ(c.properties->Unadvise(ca), S_OK);
    EXPECT_EQ(a.refs(), 1u);
    EXPECT_GT(b.refs(), 1u);
    listed = Connections(c.properties);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].first, cb);
  }
  control->Release();
  EXPECT_EQ(b.refs(), 1u);
  EXPECT_EQ(a.propertyCalls + b.propertyCalls, 0);
}

// The exports by ordinal, on the copy of Vexa.dll beside this program (the
// one registered, so COM and this test share the loaded module).
TEST_F(VexaServer, ClassObjectsAndUnloadCount) {
  const std::wstring path = ExeDir() + L"Vexa.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(4))));
  auto getClassObject =
      reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(5))));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_NE(getClassObject, nullptr);
  EXPECT_EQ(canUnload(), S_OK);

  IClassFactory* factory = nullptr;
  ASSERT_EQ(getClassObject(G(CLSID_zorRetornoLojistaX), IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  // An object alive keeps the library loaded.
  IDispatch* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  object->Release();
  EXPECT_EQ(canUnload(), S_OK);
  // So does a lock on the server.
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  EXPECT_EQ(canUnload(), S_OK);
  // No aggregation; an interface the class lacks creates nothing.
  IUnknown* outer = reinterpret_cast<IUnknown*>(factory);
  IUnknown* unknown = nullptr;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, reinterpret_cast<void**>(&unknown)), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(factory->CreateInstance(nullptr, G(IID_IzorVexa), reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(unknown, nullptr);
  EXPECT_EQ(canUnload(), S_OK);
  factory->Release();

  // A class this library does not serve; a factory interface it lacks.
  void* none = reinterpret_cast<void*>(1);
  const GUID foreign = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(getClassObject(foreign, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(none, nullptr);
  none = reinterpret_cast<void*>(1);
  EXPECT_EQ(getClassObject(G(CLSID_zorRetornoClienteX), IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  FreeLibrary(dll);
}

// --- sales on the provider's simulator ---------------------------------------------------
//
// Vexa.dll reaches the provider by CLSID; scripts/test-wine registers the
// simulator VexaSimulador.dll under the provider's classes. The simulator
// (realistic mode) reads its settings from "vexa-simulador.json" beside this
// program when its first object is made: its journal goes to a fresh
// temporary directory, so every run starts with no pending payment.

class SimulatorFiles : public ::testing::Environment {
 public:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    dir_ = std::wstring(temp) + L"vexa-server-test-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(dir_.c_str(), nullptr);
    const std::string json = "{\"arquivoDiario\": " + JsonString(dir_ + L"\\simulador.diario") +
                             ", \"latenciaMs\": 0}";
    settings_ = ExeDir() + L"vexa-simulador.json";
    ASSERT_TRUE(WriteBytes(settings_, json));
  }
  void TearDown() override {
    DeleteFileW(settings_.c_str());
    DeleteFileW((dir_ + L"\\simulador.diario").c_str());
  }
  static const std::wstring& Dir() { return dir_; }

 private:
  static std::wstring dir_;
  std::wstring settings_;
};
std::wstring SimulatorFiles::dir_;
const ::testing::Environment* const kSimulatorFiles = ::testing::AddGlobalTestEnvironment(new SimulatorFiles);

// A control ready to sell: settings the simulator authenticates, no pause
// after messages, its logs in the temporary directory; `sink` (when given)
// connected before Autenticar.
class Sale {
 public:
  explicit Sale(TTestSink* sink) {
    control = VexaServer::CreateByProgIdPublic(L"Vexa.zorVexa");
    if (control == nullptr) return;
    EXPECT_EQ(control->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
    if (sink != nullptr) {
      points = std::make_unique<Connectable>(control);
      EXPECT_EQ(points->events->Advise(sink->Unknown(), &cookie), S_OK);
    }
    ::IzorTefConfig* config = nullptr;
    EXPECT_EQ(vexa->get_Config(&config), S_OK);
    Put(config, &::IzorTefConfig::put_CNPJ, L"11222333000181");
    Put(config, &::IzorTefConfig::put_ChaveAutenticacao, L"chave-de-teste");
    Put(config, &::IzorTefConfig::put_DiretorioLog, (SimulatorFiles::Dir() + L"\\Log").c_str());
    EXPECT_EQ(config->put_NumeroPDV(7), S_OK);
    EXPECT_EQ(config->put_TempoEspera(0), S_OK);
    config->Release();
    ::IzorTefImpressao* impressao = nullptr;
    EXPECT_EQ(vexa->get_Impressao(&impressao), S_OK);
    // A reprint exports its receipt: a text file in the temporary directory.
    EXPECT_EQ(impressao->put_ImpressaoAutomatica(VARIANT_FALSE), S_OK);
    EXPECT_EQ(impressao->put_ModoImpressao(static_cast<::TModoImpressao>(1)), S_OK);
    EXPECT_EQ(impressao->put_ModoExportacao(static_cast<::TmodoExportacao>(0)), S_OK);
    Put(impressao, &::IzorTefImpressao::put_DiretorioImpressao, SimulatorFiles::Dir().c_str());
    Put(impressao, &::IzorTefImpressao::put_ModeloRtm, (ExeDir() + L"Impressao\\tef.rtm").c_str());
    impressao->Release();
    EXPECT_EQ(vexa->Autenticar(), S_OK) << LastErrorDescription();
  }
  ~Sale() {
    if (points != nullptr && cookie != 0) {
      EXPECT_EQ(points->events->Unadvise(cookie), S_OK);
    }
    points.reset();
    if (vexa != nullptr) vexa->Release();
    if (control != nullptr) control->Release();
  }
  Sale(const Sale&) = delete;
  Sale& operator=(const Sale&) = delete;

  // The card given in advance: it answers the credit card questions.
  void CardInAdvance() {
    ::IzorTefCartao* cartao = nullptr;
    ASSERT_EQ(vexa->get_Cartao(&cartao), S_OK);
    Put(cartao, &::IzorTefCartao::put_NumeroCartao, L"4000000000000002");
    Put(cartao, &::IzorTefCartao::put_CreditoDataVencimento, L"1230");
    Put(cartao, &::IzorTefCartao::put_CreditoCodigoSeguranca, L"123");
    cartao->Release();
  }
  // Pagar through IDispatch (as script and VB containers call it).
  std::wstring Pay(double valor, LONG parcelas, LONG pagamento, HRESULT expected = S_OK) {
    DispResult r;
    DispCall(control, dispid_IzorVexa::Pagar, DISPATCH_METHOD, {Var::Double(valor), Var::Long(parcelas),
                                                                 Var::Long(pagamento)}, r);
    EXPECT_EQ(r.hr, expected) << Utf8(r.Description());
    return V_VT(&r.value.v) == VT_BSTR ? Var::Text(V_BSTR(&r.value.v)) : std::wstring();
  }
  std::wstring Text(HRESULT (STDMETHODCALLTYPE ::IzorVexa::*get)(BSTR*)) {
    BSTR b = nullptr;
    EXPECT_EQ((vexa->*get)(&b), S_OK);
    return Take(b);
  }
  std::wstring Reprint(const std::wstring& controle) {
    BSTR numero = SysAllocString(controle.c_str());
    BSTR text = nullptr;
    EXPECT_EQ(vexa->Reimprimir(static_cast<::TVia>(2), numero, &text), S_OK) << LastErrorDescription();
    SysFreeString(numero);
    return Take(text);
  }

  IDispatch* control = nullptr;
  ::IzorVexa* vexa = nullptr;

 private:
  template <class Itf>
  static void Put(Itf* itf, HRESULT (STDMETHODCALLTYPE Itf::*put)(BSTR), const wchar_t* value) {
    BSTR b = SysAllocString(value);
    EXPECT_EQ((itf->*put)(b), S_OK) << LastErrorDescription();
    SysFreeString(b);
  }
  std::unique_ptr<Connectable> points;
  DWORD cookie = 0;
};

// The tests that need the simulator registered (scripts/test-wine runs them
// apart, while VexaSimulador.dll is registered).
class VexaServerSimulator : public VexaServer {};

bool Contains(const std::vector<std::wstring>& texts, const std::wstring& part) {
  for (const std::wstring& t : texts) {
    if (t.find(part) != std::wstring::npos) return true;
  }
  return false;
}

// A credit payment whose card was given in advance: its progress reaches
// the sink as OnProgress events (the last one is MensagemIteracao), no
// question reaches the operator, and the approved operation and the
// receipt copies then read alike through both paths.
TEST_F(VexaServerSimulator, PaymentProgressReachesTheSink) {
  TTestSink sink({true, true, false});
  sink.answer = [](const std::wstring& question) -> std::optional<std::wstring> {
    ADD_FAILURE() << "unexpected question: " << Utf8(question);
    return std::nullopt;
  };
  Sale sale(&sink);
  ASSERT_NE(sale.vexa, nullptr);
  sale.CardInAdvance();
  const std::wstring recibo = sale.Pay(10.0, 1, 0);
  EXPECT_NE(recibo.find(L"VIA CLIENTE"), std::wstring::npos);
  EXPECT_NE(recibo.find(L"VIA LOJISTA"), std::wstring::npos);
  const std::vector<std::wstring> progress = sink.Texts(201);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(Contains(progress, L"CREDITO R$ 10,00"));
  EXPECT_TRUE(Contains(progress, L"TRANSACAO APROVADA"));
  EXPECT_EQ(sale.Text(&::IzorVexa::get_MensagemIteracao), progress.back());
  EXPECT_TRUE(sink.Texts(202).empty());

  // The approved operation, rebound by the payment: every member through
  // both paths.
  ::IzorRespostaOperacaoAprovada* resposta = nullptr;
  ASSERT_EQ(sale.vexa->get_RespostaOperacaoAprovada(&resposta), S_OK);
  using R = ::IzorRespostaOperacaoAprovada;
  struct Member {
    const wchar_t* name;
    HRESULT (STDMETHODCALLTYPE R::*get)(BSTR*);
  } members[] = {{L"CodigoAutorizacaoAdquirente", &R::get_CodigoAutorizacaoAdquirente},
                 {L"CupomCliente", &R::get_CupomCliente},
                 {L"CupomLojista", &R::get_CupomLojista},
                 {L"CupomReduzido", &R::get_CupomReduzido},
                 {L"NomeAdquirente", &R::get_NomeAdquirente},
                 {L"NomeBandeiraCartao", &R::get_NomeBandeiraCartao},
                 {L"NumeroControle", &R::get_NumeroControle},
                 {L"DataHoraAutorizacao", &R::get_DataHoraAutorizacao},
                 {L"NumeroCartaoCliente", &R::get_NumeroCartaoCliente},
                 {L"NumeroAfiliacao", &R::get_NumeroAfiliacao}};
  for (const Member& m : members) {
    SCOPED_TRACE(Utf8(m.name));
    BSTR b = nullptr;
    ASSERT_EQ((resposta->*m.get)(&b), S_OK) << LastErrorDescription();
    const std::wstring viaVtable = Take(b);
    DispResult r;
    DispCall(resposta, DispId(resposta, m.name), DISPATCH_PROPERTYGET, {}, r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, Var(viaVtable.c_str()));
  }
  BSTR b = nullptr;
  ASSERT_EQ(resposta->get_NomeBandeiraCartao(&b), S_OK);
  EXPECT_EQ(Take(b), L"VISA");
  ASSERT_EQ(resposta->get_NumeroControle(&b), S_OK);
  EXPECT_EQ(Take(b), sale.Text(&::IzorVexa::get_UltimoNumeroControle));
  LONG bandeira = -1;
  ASSERT_EQ(resposta->get_CodigoBandeiraCartao(&bandeira), S_OK);
  DispResult codigo;
  DispCall(resposta, 209, DISPATCH_PROPERTYGET, {}, codigo);
  ASSERT_EQ(codigo.hr, S_OK);
  EXPECT_EQ(codigo.value, Var::Long(bandeira));
  resposta->Release();

  // The receipt copies of the result, through both paths.
  for (DISPID id : {dispid_IzorVexa::GetRetornoLojista, dispid_IzorVexa::GetRetornoCliente}) {
    SCOPED_TRACE(id);
    DispResult r;
    DispCall(sale.control, id, DISPATCH_METHOD, {Var(recibo.c_str())}, r);
    ASSERT_EQ(r.hr, S_OK);
    ASSERT_EQ(V_VT(&r.value.v), VT_DISPATCH);
    std::wstring viaDispatch;
    DISPID ignored = 0;
    ASSERT_EQ(DispGet(V_DISPATCH(&r.value.v), L"Bandeira", viaDispatch, ignored), S_OK);
    EXPECT_EQ(viaDispatch, L"VISA");
    BSTR texto = SysAllocString(recibo.c_str());
    IDispatch* viaVtable = nullptr;
    if (id == dispid_IzorVexa::GetRetornoLojista) {
      ASSERT_EQ(sale.vexa->GetRetornoLojista(texto, reinterpret_cast<::IRetornoLojista**>(&viaVtable)), S_OK);
    } else {
      ASSERT_EQ(sale.vexa->GetRetornoCliente(texto, reinterpret_cast<::IRetornoCliente**>(&viaVtable)), S_OK);
    }
    SysFreeString(texto);
    for (const wchar_t* field : {L"Bandeira", L"DataHora", L"Valor", L"NumeroControle"}) {
      std::wstring a, bb;
      ASSERT_EQ(DispGet(viaVtable, field, a, ignored), S_OK);
      ASSERT_EQ(DispGet(V_DISPATCH(&r.value.v), field, bb, ignored), S_OK);
      EXPECT_EQ(a, bb);
    }
    viaVtable->Release();
  }
}

// A whole multi-card sale: two cards, then the confirmation question goes
// to the sink through OnParametrosRequisitados with an empty answer; "1"
// confirms both payments (they can be reprinted), anything else, no answer
// or no sink at all undoes them. A sink whose handlers fail (every event)
// does not stop the sale: when its Invoke returns a failure, what it left in
// the answer still counts; when a structured exception leaves it, it gave no
// answer and the payments are undone; an exception it handles itself is its
// own business. The sink's C++ exceptions never leave it (COM forbids it;
// see SinkGuard.h for why Vexa.dll could not stop one on i686).
TEST_F(VexaServerSimulator, MultiCardSaleConfirmedOrUndoneByTheSink) {
  const std::wstring question =
      L"Transa\u00e7\u00f5es Aprovadas.\r\n1-para confirmar as transa\u00e7\u00f5es ou 2-para desfaz\u00ea-las.";
  using Fault = TTestSink::Fault;
  struct Case {
    const char* what;
    bool sink;
    std::optional<std::wstring> answer;
    HRESULT failure;
    Fault fault;
    bool confirmed;
  } cases[] = {
      {"answered 1", true, L"1", S_OK, Fault::kNone, true},
      {"answered 1 with spaces", true, L" 1 ", S_OK, Fault::kNone, true},
      {"answered 2", true, L"2", S_OK, Fault::kNone, false},
      {"not answered", true, std::nullopt, S_OK, Fault::kNone, false},
      {"answered 1, then failed", true, L"1", E_FAIL, Fault::kNone, true},
      {"answered 1, then failed with exception information", true, L"1", DISP_E_EXCEPTION, Fault::kNone, true},
      {"failed without answering", true, std::nullopt, E_UNEXPECTED, Fault::kNone, false},
      {"answered 1, then threw (DISP_E_EXCEPTION)", true, L"1", S_OK, Fault::kThrows, true},
      {"threw without answering", true, std::nullopt, S_OK, Fault::kThrows, false},
      {"answered 1, then raised its own exception", true, L"1", S_OK, Fault::kRaisesCustom, false},
      {"raised its own exception without answering", true, std::nullopt, S_OK, Fault::kRaisesCustom, false},
      {"answered 1, then an access violation", true, L"1", S_OK, Fault::kAccessViolation, false},
      {"answered 1 after an exception it handled itself", true, L"1", S_OK, Fault::kCaughtInside, true},
      {"no sink", false, std::nullopt, S_OK, Fault::kNone, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TTestSink sink({true, false, false});
    sink.answer = [&](const std::wstring& asked) -> std::optional<std::wstring> {
      EXPECT_EQ(asked, question);
      return c.answer;
    };
    sink.failure = c.failure;
    sink.fault = c.fault;
    RaisedCounter raised;
    std::vector<std::wstring> controles;
    {
      Sale sale(c.sink ? &sink : nullptr);
      ASSERT_NE(sale.vexa, nullptr);
      sale.CardInAdvance();
      ::IzorTefMultiTef* multi = nullptr;
      ASSERT_EQ(sale.vexa->get_MultiTef(&multi), S_OK);
      DispResult iniciar;
      DispCall(multi, dispid_IzorTefMultiTef::Iniciar, DISPATCH_METHOD, {Var::Long(2)}, iniciar);
      ASSERT_EQ(iniciar.hr, S_OK) << Utf8(iniciar.Description());
      multi->Release();

      EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
      controles.push_back(sale.Text(&::IzorVexa::get_UltimoNumeroControle));
      EXPECT_TRUE(sink.Texts(202).empty()) << "asked before the last card";
      EXPECT_NE(sale.Pay(5.0, 1, 1).find(L"VIA CLIENTE"), std::wstring::npos);
      controles.push_back(sale.Text(&::IzorVexa::get_UltimoNumeroControle));
      EXPECT_NE(controles[0], controles[1]);

      if (c.sink) {
        ASSERT_EQ(sink.Texts(202).size(), 1u);
        EXPECT_EQ(sink.events.back().id, 202) << "no event after the question";
        EXPECT_EQ(sink.events.back().passed, L"");  // handed in empty
        EXPECT_TRUE(Contains(sink.Texts(201), L"DEBITO R$ 5,00"));
      }
      for (const std::wstring& controle : controles) {
        SCOPED_TRACE(Utf8(controle));
        const std::wstring reprint = sale.Reprint(controle);
        if (c.confirmed) {
          EXPECT_NE(reprint.find(L"REIMPRESSAO"), std::wstring::npos) << Utf8(reprint);
        } else {
          EXPECT_EQ(reprint.rfind(L"5,", 0), 0u) << Utf8(reprint);
        }
      }
    }
    EXPECT_EQ(sink.refs(), 1u) << "the sink was not released";
    // Each event of the sink raised once (and the process lives on).
    switch (c.fault) {
      case Fault::kRaisesCustom:
        EXPECT_EQ(raised.Count(TTestSink::kCustomCode), sink.events.size());
        break;
      case Fault::kAccessViolation:
        EXPECT_EQ(raised.Count(EXCEPTION_ACCESS_VIOLATION), sink.events.size());
        break;
      case Fault::kCaughtInside:
        EXPECT_GE(raised.DebugPrints(), sink.events.size()) << "the case shows nothing without them";
        break;
      case Fault::kNone:
      case Fault::kThrows:
      case Fault::kEscapes:
        break;
    }
  }
}

// A C++ exception that leaves the sink against the COM rule. On x86_64 this
// program's GCC raises it as a structured exception: Vexa.dll stops it like
// any other, the handler counts as not answered and the sale goes on. On
// i686 GCC unwinds by its own tables: its unwinder, linked into this
// program, finds no handler in this program's frames, meets Vexa.dll's
// frame, for which it has no table, and ends the process (std::terminate)
// before any code of Vexa.dll runs.
TEST_F(VexaServerSimulator, ACppExceptionLeavingTheSink) {
  TTestSink sink({true, false, false});
  sink.fault = TTestSink::Fault::kEscapes;
  sink.faultyEvent = 201;
#ifdef _WIN64
  {
    RaisedCounter raised;
    Sale sale(&sink);
    ASSERT_NE(sale.vexa, nullptr);
    sale.CardInAdvance();
    EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
    EXPECT_TRUE(Contains(sink.Texts(201), L"TRANSACAO APROVADA"));
    EXPECT_EQ(raised.Count(0x20474343), sink.Texts(201).size());  // GCC's code for a C++ exception
  }
  EXPECT_EQ(sink.refs(), 1u) << "the sink was not released";
#else
  EXPECT_DEATH(
      {
        Sale sale(&sink);
        sale.CardInAdvance();
        sale.Pay(10.0, 1, 0);
      },
      "terminate called after throwing an instance of 'std::runtime_error'");
#endif
}

// A question of the provider that the engine cannot answer from the card
// data goes to the sink, and the sink's answer goes to the provider: a
// payment left pending by a control destroyed in the middle of a
// multi-card session is asked about at the next payment; "1" confirms it,
// "2" undoes it.
TEST_F(VexaServerSimulator, ProviderQuestionAnsweredByTheSink) {
  for (const wchar_t* answer : {L"1", L"2"}) {
    SCOPED_TRACE(Utf8(answer));
    std::wstring pendente;
    {
      Sale sale(nullptr);
      ASSERT_NE(sale.vexa, nullptr);
      sale.CardInAdvance();
      ::IzorTefMultiTef* multi = nullptr;
      ASSERT_EQ(sale.vexa->get_MultiTef(&multi), S_OK);
      ASSERT_EQ(multi->Iniciar(2), S_OK);
      multi->Release();
      EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
      pendente = sale.Text(&::IzorVexa::get_UltimoNumeroControle);
    }
    TTestSink sink({true, false, false});
    sink.answer = [&](const std::wstring& question) -> std::optional<std::wstring> {
      EXPECT_NE(question.find(L"(CONTROLE " + pendente + L")"), std::wstring::npos)
          << Utf8(question);
      return std::wstring(answer);
    };
    Sale sale(&sink);
    ASSERT_NE(sale.vexa, nullptr);
    sale.CardInAdvance();
    EXPECT_NE(sale.Pay(11.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
    ASSERT_EQ(sink.Texts(202).size(), 1u);
    for (const auto& e : sink.events) {
      if (e.id == 202) {
        EXPECT_EQ(e.passed, L"");
      }
    }
    const std::wstring reprint = sale.Reprint(pendente);
    if (answer == std::wstring(L"1")) {
      EXPECT_NE(reprint.find(L"REIMPRESSAO"), std::wstring::npos) << Utf8(reprint);
    } else {
      EXPECT_EQ(reprint.rfind(L"5,", 0), 0u) << Utf8(reprint);
    }
  }
}

// The members that need the provider, each through both paths on the
// simulator: settings saved and loaded, authentication, PIN pad, reprint,
// export, cancellation and both ends of a multi-card session.
TEST_F(VexaServerSimulator, ProviderMembersThroughVtableAndDispatch) {
  Sale sale(nullptr);
  ASSERT_NE(sale.vexa, nullptr);
  ::IzorVexa* vexa = sale.vexa;
  IDispatch* control = sale.control;
  namespace v = dispid_IzorVexa;
  auto bstr = [](const std::wstring& t) { return SysAllocString(t.c_str()); };
  auto readFile = [](const std::wstring& path) {
    std::string data;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return std::string("<absent>");
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) data.append(buffer, n);
    CloseHandle(f);
    return data;
  };
  const std::wstring dir = SimulatorFiles::Dir() + L"\\";

  // SaveConfig: the same file through both paths.
  BSTR arquivo = bstr(dir + L"vtable.ini");
  ASSERT_EQ(vexa->SaveConfig(arquivo), S_OK) << LastErrorDescription();
  SysFreeString(arquivo);
  DispResult saved;
  DispCall(control, v::SaveConfig, DISPATCH_METHOD, {Var((dir + L"dispatch.ini").c_str())}, saved);
  ASSERT_EQ(saved.hr, S_OK);
  // The key is kept encrypted (a new nonce each time): the rest is compared.
  auto withoutKey = [](std::string text) {
    const size_t at = text.find("ChaveAutenticacao=");
    if (at != std::string::npos) text.erase(at, text.find("\r\n", at) - at);
    return text;
  };
  const std::string ini = readFile(dir + L"vtable.ini");
  EXPECT_NE(ini.find("NumeroPDV=7"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("chave-de-teste"), std::string::npos) << "the key in clear text";
  EXPECT_EQ(withoutKey(readFile(dir + L"dispatch.ini")), withoutKey(ini));
  // LoadConfig: what each path loads reaches the engine.
  ::IzorTefConfig* config = nullptr;
  ASSERT_EQ(vexa->get_Config(&config), S_OK);
  ASSERT_EQ(config->put_NumeroPDV(99), S_OK);
  DispResult loaded;
  DispCall(control, v::LoadConfig, DISPATCH_METHOD, {Var((dir + L"dispatch.ini").c_str())}, loaded);
  ASSERT_EQ(loaded.hr, S_OK) << Utf8(loaded.Description());
  LONG pdv = 0;
  ASSERT_EQ(config->get_NumeroPDV(&pdv), S_OK);
  EXPECT_EQ(pdv, 7);
  ASSERT_EQ(config->put_NumeroPDV(99), S_OK);
  arquivo = bstr(dir + L"vtable.ini");
  ASSERT_EQ(vexa->LoadConfig(arquivo), S_OK);
  SysFreeString(arquivo);
  ASSERT_EQ(config->get_NumeroPDV(&pdv), S_OK);
  EXPECT_EQ(pdv, 7);
  ASSERT_EQ(config->put_TempoEspera(0), S_OK);
  config->Release();

  // Methods without arguments, and the PIN pad (the simulator's CPF).
  ASSERT_EQ(vexa->CheckConfig(), S_OK);
  ASSERT_EQ(vexa->Autenticar(), S_OK);
  const std::vector<MethodCase> calls = {
      {L"CheckConfig", v::CheckConfig, {}, [&](Var&) { return vexa->CheckConfig(); }, L""},
      {L"Autenticar", v::Autenticar, {}, [&](Var&) { return vexa->Autenticar(); }, L""},
      {L"InformacaoPinPad", v::InformacaoPinPad, {Var::Long(0)},
       TextCall([&](BSTR* out) { return vexa->InformacaoPinPad(static_cast<::TInformacaoPinPad>(0), out); }), L""},
  };
  ExerciseMethods(control, L"Vexa.zorVexa", calls);
  DispResult cpf;
  DispCall(control, v::InformacaoPinPad, DISPATCH_METHOD, {Var::Long(0)}, cpf);
  EXPECT_EQ(cpf.value, Var(L"12345678909"));

  // Two payments; each reprinted and exported through both paths.
  sale.CardInAdvance();
  std::vector<std::wstring> controles;
  for (double valor : {12.0, 13.0}) {
    EXPECT_NE(sale.Pay(valor, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
    controles.push_back(sale.Text(&::IzorVexa::get_UltimoNumeroControle));
  }
  for (const std::wstring& controle : controles) {
    SCOPED_TRACE(Utf8(controle));
    BSTR numero = bstr(controle);
    BSTR viaVtable = nullptr;
    ASSERT_EQ(vexa->Reimprimir(static_cast<::TVia>(3), numero, &viaVtable), S_OK) << LastErrorDescription();
    SysFreeString(numero);
    const std::wstring reprint = Take(viaVtable);
    EXPECT_NE(reprint.find(L"REIMPRESSAO"), std::wstring::npos);
    EXPECT_NE(reprint.find(L"VIA LOJISTA"), std::wstring::npos);
    EXPECT_EQ(reprint.find(L"VIA CLIENTE"), std::wstring::npos);  // the merchant copy only
    DispResult r;
    DispCall(control, v::Reimprimir, DISPATCH_METHOD, {Var::Long(3), Var(controle.c_str())}, r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, Var(reprint.c_str()));

    BSTR texto = bstr(reprint);
    BSTR nome = bstr(L"vtable-" + controle);
    ASSERT_EQ(vexa->Exportar(texto, nome), S_OK) << LastErrorDescription();
    SysFreeString(texto);
    SysFreeString(nome);
    DispResult e;
    DispCall(control, v::Exportar, DISPATCH_METHOD, {Var(reprint.c_str()), Var((L"dispatch-" + controle).c_str())}, e);
    ASSERT_EQ(e.hr, S_OK) << Utf8(e.Description());
    const std::string a = readFile(dir + L"vtable-" + controle + L".txt");
    EXPECT_NE(a, "<absent>");
    EXPECT_EQ(readFile(dir + L"dispatch-" + controle + L".txt"), a);
  }
  // Cancellation: the first payment through the vtable, the second through
  // IDispatch (the administrator's password, the card given in advance).
  {
    BSTR senha = bstr(L"1234");
    BSTR numero = bstr(controles[0]);
    BSTR estorno = nullptr;
    ASSERT_EQ(vexa->Cancelar(senha, numero, &estorno), S_OK) << LastErrorDescription();
    SysFreeString(senha);
    SysFreeString(numero);
    EXPECT_NE(Take(estorno).find(L"ESTORNO"), std::wstring::npos);
    DispResult r;
    DispCall(control, v::Cancelar, DISPATCH_METHOD, {Var(L"1234"), Var(controles[1].c_str())}, r);
    ASSERT_EQ(r.hr, S_OK) << Utf8(r.Description());
    ASSERT_EQ(V_VT(&r.value.v), VT_BSTR);
    EXPECT_NE(Var::Text(V_BSTR(&r.value.v)).find(L"ESTORNO"), std::wstring::npos);
  }

  // A multi-card session ended through each method, by each path.
  ::IzorTefMultiTef* multi = nullptr;
  ASSERT_EQ(vexa->get_MultiTef(&multi), S_OK);
  namespace mt = dispid_IzorTefMultiTef;
  ASSERT_EQ(multi->Iniciar(2), S_OK) << LastErrorDescription();
  DispResult cancelar;
  DispCall(multi, mt::CancelarPagamentos, DISPATCH_METHOD, {}, cancelar);
  EXPECT_EQ(cancelar.hr, S_OK);
  DispResult iniciar;
  DispCall(multi, mt::Iniciar, DISPATCH_METHOD, {Var::Long(2)}, iniciar);
  ASSERT_EQ(iniciar.hr, S_OK);
  EXPECT_EQ(multi->ConfirmarPagamentos(), S_OK) << LastErrorDescription();
  ASSERT_EQ(multi->Iniciar(3), S_OK);
  DispResult confirmar;
  DispCall(multi, mt::ConfirmarPagamentos, DISPATCH_METHOD, {}, confirmar);
  EXPECT_EQ(confirmar.hr, S_OK);
  ASSERT_EQ(multi->Iniciar(2), S_OK);
  EXPECT_EQ(multi->CancelarPagamentos(), S_OK);
  multi->Release();
  // No session is left running: a reprint is allowed again.
  EXPECT_NE(sale.Reprint(controles[0]), L"");
}

// Enumerators are objects of the library: one still held keeps it loaded
// after the control is gone.
TEST_F(VexaServer, EnumeratorsKeepTheLibraryLoaded) {
  const std::wstring path = ExeDir() + L"Vexa.dll";
  HMODULE dll = LoadLibraryW(path.c_str());
  ASSERT_NE(dll, nullptr);
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(4))));
  ASSERT_NE(canUnload, nullptr);
  ASSERT_EQ(canUnload(), S_OK);
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  IEnumConnections* connections = nullptr;
  {
    Connectable c(control);
    ASSERT_NE(c.properties, nullptr);
    ASSERT_EQ(c.properties->EnumConnections(&connections), S_OK);
  }
  control->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  IEnumConnections* clone = nullptr;
  ASSERT_EQ(connections->Clone(&clone), S_OK);
  connections->Release();
  EXPECT_EQ(canUnload(), S_FALSE);
  clone->Release();
  EXPECT_EQ(canUnload(), S_OK);
  FreeLibrary(dll);
}

// The version block: version 2.0.6.1 (file and product) in the texts and in
// the binary fields alike, Portuguese (Brazil) with code page 1252, and the
// self-registration mark.
TEST(VexaServerFile, VersionBlock) {
  const std::wstring path = ExeDir() + L"Vexa.dll";
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length));
  ASSERT_GE(length, sizeof(Translation));
  EXPECT_EQ(translation->language, 0x0416);
  EXPECT_EQ(translation->codePage, 1252);
  auto text = [&](const wchar_t* name, std::wstring& value) {
    wchar_t* found = nullptr;
    UINT chars = 0;
    std::wstring key = std::wstring(L"\\StringFileInfo\\041604E4\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&found), &chars)) return false;
    value = found != nullptr ? std::wstring(found) : std::wstring();
    return true;
  };
  std::wstring value;
  ASSERT_TRUE(text(L"FileVersion", value));
  EXPECT_EQ(value, L"2.0.6.1");
  ASSERT_TRUE(text(L"ProductVersion", value));
  EXPECT_EQ(value, L"2.0.6.1");
  EXPECT_TRUE(text(L"OleSelfRegister", value));
  VS_FIXEDFILEINFO* fixed = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  auto dotted = [](DWORD high, DWORD low) {
    return std::to_wstring(HIWORD(high)) + L"." + std::to_wstring(LOWORD(high)) + L"." + std::to_wstring(HIWORD(low)) +
           L"." + std::to_wstring(LOWORD(low));
  };
  EXPECT_EQ(dotted(fixed->dwFileVersionMS, fixed->dwFileVersionLS), L"2.0.6.1");
  EXPECT_EQ(dotted(fixed->dwProductVersionMS, fixed->dwProductVersionLS), L"2.0.6.1");
}

}  // namespace
}  // namespace vexa::automation
