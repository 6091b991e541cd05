// Checks Vexa.dll as COM clients use it: objects created by ProgID through
// the registry (the library must be registered: its tests run under Wine
// between regsvr32 and regsvr32 /u, the CTest fixture vexa_dll), their members through the
// vtable and through IDispatch, their type and class information, and the
// exports DllGetClassObject and DllCanUnloadNow called by ordinal.
#include "testsupport/automation/com/VexaServerTest.h"

namespace vexa::automation {
namespace {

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
