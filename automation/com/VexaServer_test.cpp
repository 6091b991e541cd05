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

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Vexa_h.h"
#include "automation/VexaIds.h"
#include "automation/com/ComText.h"

namespace vexa::automation {
namespace {

GUID G(const TGuid& g) { return com::ToGuid(g); }
std::wstring Take(BSTR b) { return com::TakeBstr(b); }

class VexaServer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
  void TearDown() override { CoUninitialize(); }

  // Creates the class of `progId` through the registry, as `IDispatch`.
  static IDispatch* CreateByProgId(const wchar_t* progId) {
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
    SCOPED_TRACE(std::string(m.name, m.name + wcslen(m.name)));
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
    SCOPED_TRACE(std::string(c.coclass, c.coclass + wcslen(c.coclass)));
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
    SCOPED_TRACE(std::string(c.progId, c.progId + wcslen(c.progId)));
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
  // What the sink's Invoke returns; `raise` also fills the exception record.
  HRESULT failure = S_OK;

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
    if (FAILED(failure) && exception != nullptr) {
      exception->scode = failure;
      exception->bstrSource = SysAllocString(L"sink");
      exception->bstrDescription = SysAllocString(L"the container's handler failed");
      return DISP_E_EXCEPTION;
    }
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
  Offers fOffers;
  ULONG fRefs = 1;  // the test's own reference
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
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"Vexa.dll";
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

// The version block: version 2.0.6.70171 (file and product), Portuguese
// (Brazil) with code page 1252, and the self-registration mark.
TEST(VexaServerFile, VersionBlock) {
  wchar_t exe[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring path(exe, n);
  path = path.substr(0, path.find_last_of(L'\\') + 1) + L"Vexa.dll";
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
  EXPECT_EQ(value, L"2.0.6.70171");
  ASSERT_TRUE(text(L"ProductVersion", value));
  EXPECT_EQ(value, L"2.0.6.70171");
  EXPECT_TRUE(text(L"OleSelfRegister", value));
}

}  // namespace
}  // namespace vexa::automation
