#include "automation/com/VexaObjects.h"

#include <oleauto.h>

#include <atomic>
#include <memory>
#include <new>
#include <string>

#include "automation/zorTefAutomacao.h"
// The COM declarations of the library's interfaces (widl -h of Vexa.idl).
#include "Vexa_h.h"

namespace vexa::automation::com {
namespace {

std::atomic<ITypeLib*> g_typeLib{nullptr};

HRESULT LoadVexaTypeLib(ITypeLib** lib) {
  ITypeLib* loaded = g_typeLib.load();
  if (loaded == nullptr) {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(VexaModule(), path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return E_UNEXPECTED;
    ITypeLib* fresh = nullptr;
    HRESULT hr = LoadTypeLibEx(path, REGKIND_NONE, &fresh);
    if (FAILED(hr)) return hr;
    ITypeLib* expected = nullptr;
    if (g_typeLib.compare_exchange_strong(expected, fresh)) {
      loaded = fresh;  // kept for the life of the module
    } else {
      fresh->Release();
      loaded = expected;
    }
  }
  *lib = loaded;
  return S_OK;
}

// The vtable view of the dual interface `iid` (what DispInvoke calls through).
HRESULT VtableTypeInfo(const GUID& iid, ITypeInfo** info) {
  *info = nullptr;
  ITypeInfo* dispatch = nullptr;
  HRESULT hr = VexaTypeInfo(iid, &dispatch);
  if (FAILED(hr)) return hr;
  HREFTYPE ref = 0;
  hr = dispatch->GetRefTypeOfImplType(-1, &ref);
  if (SUCCEEDED(hr)) hr = dispatch->GetRefTypeInfo(ref, info);
  dispatch->Release();
  return hr;
}

std::u16string FromBstr(BSTR text) {
  if (text == nullptr) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
}

// Publishes the calling thread's error record (left by the failed adapter
// call) as the thread's error information.
void PublishErrorRecord() {
  TErrorRecord record;
  if (!GetErrorRecord(record)) return;
  ICreateErrorInfo* create = nullptr;
  if (FAILED(CreateErrorInfo(&create))) return;
  std::wstring source(record.Source.begin(), record.Source.end());
  std::wstring description(record.Description.begin(), record.Description.end());
  std::wstring helpFile(record.HelpFile.begin(), record.HelpFile.end());
  create->SetGUID(ToGuid(record.Guid));
  create->SetSource(source.data());
  create->SetDescription(description.data());
  create->SetHelpFile(helpFile.data());
  create->SetHelpContext(record.HelpContext);
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  create->Release();
}

// A COM object over one adapter: IUnknown, IDispatch from the type library,
// ISupportErrorInfo for its interface, IProvideClassInfo for its coclass.
// Counts itself among the library's live objects.
template <class ComItf, const TGuid& Clsid>
class TVexaObject : public ComItf, public ISupportErrorInfo, public IProvideClassInfo {
 public:
  TVexaObject() { ObjectCreated(); }
  virtual ~TVexaObject() { ObjectDestroyed(); }
  TVexaObject(const TVexaObject&) = delete;
  TVexaObject& operator=(const TVexaObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDispatch) || IsEqualGUID(riid, __uuidof(ComItf))) {
      *ppv = static_cast<ComItf*>(this);
    } else if (IsEqualGUID(riid, IID_ISupportErrorInfo)) {
      *ppv = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualGUID(riid, IID_IProvideClassInfo)) {
      *ppv = static_cast<IProvideClassInfo*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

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
    HRESULT hr = VtableTypeInfo(__uuidof(ComItf), &info);
    if (FAILED(hr)) return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    if (!IsEqualGUID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = VtableTypeInfo(__uuidof(ComItf), &info);
    if (FAILED(hr)) return hr;
    hr = DispInvoke(static_cast<ComItf*>(this), info, id, flags, params, result, exception, argError);
    info->Release();
    return hr;
  }

  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override {
    return IsEqualGUID(riid, __uuidof(ComItf)) ? S_OK : S_FALSE;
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
  // A text property read: `*Value` is a new BSTR the caller owns, null on failure.
  template <class A>
  static HRESULT GetText(A& adapter, HResult (A::*get)(std::u16string&), BSTR* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    try {
      std::u16string text;
      HRESULT hr = Done((adapter.*get)(text));
      if (FAILED(hr)) return hr;
      *Value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
      return *Value != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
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
    try {
      return Done((adapter.*put)(FromBstr(Value)));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// zorRetornoLojistaX and zorRetornoClienteX: the four texts of one receipt copy.
template <class ComItf, class A, const TGuid& Clsid>
class TRetornoViaObject final : public TVexaObject<ComItf, Clsid> {
  using Base = TVexaObject<ComItf, Clsid>;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TRetornoViaObject(Adapter adapter) : fRet(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_Bandeira(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_Bandeira, Value);
  }
  HRESULT STDMETHODCALLTYPE put_Bandeira(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_Bandeira, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DataHora(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_DataHora, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DataHora(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_DataHora, Value);
  }
  HRESULT STDMETHODCALLTYPE get_Valor(BSTR* Value) override { return Base::GetText(*fRet, &A::get_Valor, Value); }
  HRESULT STDMETHODCALLTYPE put_Valor(BSTR Value) override { return Base::PutText(*fRet, &A::put_Valor, Value); }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* Value) override {
    return Base::GetText(*fRet, &A::get_NumeroControle, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NumeroControle(BSTR Value) override {
    return Base::PutText(*fRet, &A::put_NumeroControle, Value);
  }

 private:
  Adapter fRet;
};

// zorTefConfigX created by a client: bound to no control, so every member
// fails with the adapter's error record. (The control will hand out shells
// over adapters bound to its engine.)
class TConfigObject final : public TVexaObject<::IzorTefConfig, CLSID_zorTefConfigX> {
  using A = vexa::automation::IzorTefConfig;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TConfigObject(Adapter adapter) : fCfg(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_CNPJ(BSTR* Value) override { return GetText(*fCfg, &A::get_CNPJ, Value); }
  HRESULT STDMETHODCALLTYPE put_CNPJ(BSTR Value) override { return PutText(*fCfg, &A::put_CNPJ, Value); }
  HRESULT STDMETHODCALLTYPE get_NumeroPDV(LONG* Value) override { return GetValue(*fCfg, &A::get_NumeroPDV, Value); }
  HRESULT STDMETHODCALLTYPE put_NumeroPDV(LONG Value) override { return PutValue(*fCfg, &A::put_NumeroPDV, Value); }
  HRESULT STDMETHODCALLTYPE get_ChaveAutenticacao(BSTR* Value) override {
    return GetText(*fCfg, &A::get_ChaveAutenticacao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ChaveAutenticacao(BSTR Value) override {
    return PutText(*fCfg, &A::put_ChaveAutenticacao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DiretorioLog(BSTR* Value) override {
    return GetText(*fCfg, &A::get_DiretorioLog, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DiretorioLog(BSTR Value) override {
    return PutText(*fCfg, &A::put_DiretorioLog, Value);
  }
  HRESULT STDMETHODCALLTYPE get_TempoEspera(LONG* Value) override {
    return GetValue(*fCfg, &A::get_TempoEspera, Value);
  }
  HRESULT STDMETHODCALLTYPE put_TempoEspera(LONG Value) override {
    return PutValue(*fCfg, &A::put_TempoEspera, Value);
  }
  HRESULT STDMETHODCALLTYPE get_AbrirPopUpNativo(VARIANT_BOOL* Value) override {
    return GetValue(*fCfg, &A::get_AbrirPopUpNativo, Value);
  }
  HRESULT STDMETHODCALLTYPE put_AbrirPopUpNativo(VARIANT_BOOL Value) override {
    return PutValue(*fCfg, &A::put_AbrirPopUpNativo, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ExibirMensagemGpplus(VARIANT_BOOL* Value) override {
    return GetValue(*fCfg, &A::get_ExibirMensagemGpplus, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ExibirMensagemGpplus(VARIANT_BOOL Value) override {
    return PutValue(*fCfg, &A::put_ExibirMensagemGpplus, Value);
  }

 private:
  Adapter fCfg;
};

// The multi-card, card-data and printing companions and the approved-operation
// object created by a client: bound to no control (and, for the last, holding
// no response), so their members fail with the adapter's error record.
class TMultiTefObject final : public TVexaObject<::IzorTefMultiTef, CLSID_zorTefMultVexa> {
 public:
  using Adapter = std::shared_ptr<vexa::automation::IzorTefMultiTef>;
  explicit TMultiTefObject(Adapter adapter) : fMulti(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE Iniciar(LONG aQtdCartoes) override { return Done(fMulti->Iniciar(aQtdCartoes)); }
  HRESULT STDMETHODCALLTYPE ConfirmarPagamentos() override { return Done(fMulti->ConfirmarPagamentos()); }
  HRESULT STDMETHODCALLTYPE CancelarPagamentos() override { return Done(fMulti->CancelarPagamentos()); }

 private:
  Adapter fMulti;
};

class TCartaoObject final : public TVexaObject<::IzorTefCartao, CLSID_zorTefCartaoX> {
  using A = vexa::automation::IzorTefCartao;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TCartaoObject(Adapter adapter) : fCartao(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_CreditoDataVencimento(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CreditoDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoDataVencimento(BSTR Value) override {
    return PutText(*fCartao, &A::put_CreditoDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroCartao(BSTR* Value) override {
    return GetText(*fCartao, &A::get_NumeroCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NumeroCartao(BSTR Value) override {
    return PutText(*fCartao, &A::put_NumeroCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CreditoTipoParcelamento(::TParcelamento* Value) override {
    return GetValue(*fCartao, &A::get_CreditoTipoParcelamento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoTipoParcelamento(::TParcelamento Value) override {
    return PutValue(*fCartao, &A::put_CreditoTipoParcelamento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CrediarioDataVencimento(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CrediarioDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CrediarioDataVencimento(BSTR Value) override {
    return PutText(*fCartao, &A::put_CrediarioDataVencimento, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CrediarioDiaParcela(LONG* Value) override {
    return GetValue(*fCartao, &A::get_CrediarioDiaParcela, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CrediarioDiaParcela(LONG Value) override {
    return PutValue(*fCartao, &A::put_CrediarioDiaParcela, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CreditoCodigoSeguranca(BSTR* Value) override {
    return GetText(*fCartao, &A::get_CreditoCodigoSeguranca, Value);
  }
  HRESULT STDMETHODCALLTYPE put_CreditoCodigoSeguranca(BSTR Value) override {
    return PutText(*fCartao, &A::put_CreditoCodigoSeguranca, Value);
  }

 private:
  Adapter fCartao;
};

class TImpressaoObject final : public TVexaObject<::IzorTefImpressao, CLSID_zorTefImpressaoX> {
  using A = vexa::automation::IzorTefImpressao;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TImpressaoObject(Adapter adapter) : fImpressao(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_NomeImpressora(BSTR* Value) override {
    return GetText(*fImpressao, &A::get_NomeImpressora, Value);
  }
  HRESULT STDMETHODCALLTYPE put_NomeImpressora(BSTR Value) override {
    return PutText(*fImpressao, &A::put_NomeImpressora, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ModeloRtm(BSTR* Value) override { return GetText(*fImpressao, &A::get_ModeloRtm, Value); }
  HRESULT STDMETHODCALLTYPE put_ModeloRtm(BSTR Value) override { return PutText(*fImpressao, &A::put_ModeloRtm, Value); }
  HRESULT STDMETHODCALLTYPE get_DiretorioImpressao(BSTR* Value) override {
    return GetText(*fImpressao, &A::get_DiretorioImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_DiretorioImpressao(BSTR Value) override {
    return PutText(*fImpressao, &A::put_DiretorioImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ModoExportacao(::TmodoExportacao* Value) override {
    return GetValue(*fImpressao, &A::get_ModoExportacao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ModoExportacao(::TmodoExportacao Value) override {
    return PutValue(*fImpressao, &A::put_ModoExportacao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ModoImpressao(::TModoImpressao* Value) override {
    return GetValue(*fImpressao, &A::get_ModoImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ModoImpressao(::TModoImpressao Value) override {
    return PutValue(*fImpressao, &A::put_ModoImpressao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_ImpressaoAutomatica(VARIANT_BOOL* Value) override {
    return GetValue(*fImpressao, &A::get_ImpressaoAutomatica, Value);
  }
  HRESULT STDMETHODCALLTYPE put_ImpressaoAutomatica(VARIANT_BOOL Value) override {
    return PutValue(*fImpressao, &A::put_ImpressaoAutomatica, Value);
  }

 private:
  Adapter fImpressao;
};

class TRespostaObject final
    : public TVexaObject<::IzorRespostaOperacaoAprovada, CLSID_zorRespostaOperacaoAprovadaX> {
  using A = vexa::automation::IzorRespostaOperacaoAprovada;

 public:
  using Adapter = std::shared_ptr<A>;
  explicit TRespostaObject(Adapter adapter) : fResposta(std::move(adapter)) {}

  HRESULT STDMETHODCALLTYPE get_CodigoAutorizacaoAdquirente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CodigoAutorizacaoAdquirente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomCliente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomCliente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomLojista(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomLojista, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CupomReduzido(BSTR* Value) override {
    return GetText(*fResposta, &A::get_CupomReduzido, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NomeAdquirente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NomeAdquirente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NomeBandeiraCartao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NomeBandeiraCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroControle(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroControle, Value);
  }
  HRESULT STDMETHODCALLTYPE get_DataHoraAutorizacao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_DataHoraAutorizacao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_CodigoBandeiraCartao(LONG* Value) override {
    return GetValue(*fResposta, &A::get_CodigoBandeiraCartao, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroCartaoCliente(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroCartaoCliente, Value);
  }
  HRESULT STDMETHODCALLTYPE get_NumeroAfiliacao(BSTR* Value) override {
    return GetText(*fResposta, &A::get_NumeroAfiliacao, Value);
  }

 private:
  Adapter fResposta;
};

using TRetornoLojistaObject = TRetornoViaObject<::IRetornoLojista, vexa::automation::IRetornoLojista, CLSID_zorRetornoLojistaX>;
using TRetornoClienteObject = TRetornoViaObject<::IRetornoCliente, vexa::automation::IRetornoCliente, CLSID_zorRetornoClienteX>;

// A new COM object over `adapter`, as `riid`.
template <class T>
HRESULT Wrap(typename T::Adapter adapter, REFIID riid, void** ppv) {
  T* object = new (std::nothrow) T(std::move(adapter));
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

// A new COM shell over `adapter` as its interface `Itf` (null adapter: null).
template <class T, class Itf>
HRESULT WrapAs(typename T::Adapter adapter, Itf** Value) {
  *Value = nullptr;
  if (!adapter) return S_OK;
  return Wrap<T>(std::move(adapter), __uuidof(Itf), reinterpret_cast<void**>(Value));
}

// zorVexa: the control's automation interface over the portable control.
// Its companions (configuration, multi-card, card data, printing, approved
// operation) are wrapped once, at creation, and the same COM objects are
// handed out on every call. Events and the OLE control interfaces are not
// served yet.
class TVexaControlObject final : public TVexaObject<::IzorVexa, CLSID_zorVexa> {
 public:
  using Adapter = std::shared_ptr<IzorVexaControl>;
  explicit TVexaControlObject(Adapter adapter) : fVexa(std::move(adapter)) {}
  ~TVexaControlObject() override {
    for (IUnknown* companion : {static_cast<IUnknown*>(fConfig), static_cast<IUnknown*>(fMultiTef),
                                static_cast<IUnknown*>(fCartao), static_cast<IUnknown*>(fImpressao),
                                static_cast<IUnknown*>(fResposta)}) {
      if (companion != nullptr) companion->Release();
    }
  }

  // Wraps the control's companions; fails as the control's getters fail.
  HRESULT Bind() {
    std::shared_ptr<vexa::automation::IzorTefConfig> config;
    std::shared_ptr<vexa::automation::IzorTefMultiTef> multi;
    std::shared_ptr<vexa::automation::IzorTefCartao> cartao;
    std::shared_ptr<vexa::automation::IzorTefImpressao> impressao;
    std::shared_ptr<vexa::automation::IzorRespostaOperacaoAprovada> resposta;
    HRESULT hr = Done(fVexa->get_Config(config));
    if (SUCCEEDED(hr)) hr = Done(fVexa->get_MultiTef(multi));
    if (SUCCEEDED(hr)) hr = Done(fVexa->get_Cartao(cartao));
    if (SUCCEEDED(hr)) hr = Done(fVexa->get_Impressao(impressao));
    if (SUCCEEDED(hr)) hr = Done(fVexa->get_RespostaOperacaoAprovada(resposta));
    if (SUCCEEDED(hr)) hr = WrapAs<TConfigObject>(std::move(config), &fConfig);
    if (SUCCEEDED(hr)) hr = WrapAs<TMultiTefObject>(std::move(multi), &fMultiTef);
    if (SUCCEEDED(hr)) hr = WrapAs<TCartaoObject>(std::move(cartao), &fCartao);
    if (SUCCEEDED(hr)) hr = WrapAs<TImpressaoObject>(std::move(impressao), &fImpressao);
    if (SUCCEEDED(hr)) hr = WrapAs<TRespostaObject>(std::move(resposta), &fResposta);
    return hr;
  }

  HRESULT STDMETHODCALLTYPE LoadConfig(BSTR aConfigFile) override {
    return Call([&] { return fVexa->LoadConfig(FromBstr(aConfigFile)); });
  }
  HRESULT STDMETHODCALLTYPE SaveConfig(BSTR aConfigFile) override {
    return Call([&] { return fVexa->SaveConfig(FromBstr(aConfigFile)); });
  }
  HRESULT STDMETHODCALLTYPE CheckConfig() override {
    return Call([&] { return fVexa->CheckConfig(); });
  }
  HRESULT STDMETHODCALLTYPE Cancelar(BSTR aSenha, BSTR aNumeroControle, BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) {
      return fVexa->Cancelar(FromBstr(aSenha), FromBstr(aNumeroControle), out);
    });
  }
  HRESULT STDMETHODCALLTYPE Pagar(double aValor, LONG aParcelas, ::TPagamento aPagamento, BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) {
      return fVexa->Pagar(aValor, aParcelas, static_cast<vexa::automation::TPagamento>(aPagamento), out);
    });
  }
  HRESULT STDMETHODCALLTYPE Reimprimir(::TVia aVia, BSTR aNumeroControle, BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) {
      return fVexa->Reimprimir(static_cast<vexa::automation::TVia>(aVia), FromBstr(aNumeroControle), out);
    });
  }
  HRESULT STDMETHODCALLTYPE Exportar(BSTR aConteudoTef, BSTR aNomeArquivo) override {
    return Call([&] { return fVexa->Exportar(FromBstr(aConteudoTef), FromBstr(aNomeArquivo)); });
  }
  HRESULT STDMETHODCALLTYPE InformacaoPinPad(::TInformacaoPinPad aDado, BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) {
      return fVexa->InformacaoPinPad(static_cast<vexa::automation::TInformacaoPinPad>(aDado), out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetRetornoLojista(BSTR aRetornoTxt, ::IRetornoLojista** Value) override {
    return CallObject<TRetornoLojistaObject>(Value, [&](std::shared_ptr<vexa::automation::IRetornoLojista>& out) {
      return fVexa->GetRetornoLojista(FromBstr(aRetornoTxt), out);
    });
  }
  HRESULT STDMETHODCALLTYPE GetRetornoCliente(BSTR aRetornoTxt, ::IRetornoCliente** Value) override {
    return CallObject<TRetornoClienteObject>(Value, [&](std::shared_ptr<vexa::automation::IRetornoCliente>& out) {
      return fVexa->GetRetornoCliente(FromBstr(aRetornoTxt), out);
    });
  }
  HRESULT STDMETHODCALLTYPE get_Config(::IzorTefConfig** Value) override { return Same(fConfig, Value); }
  HRESULT STDMETHODCALLTYPE get_MultiTef(::IzorTefMultiTef** Value) override { return Same(fMultiTef, Value); }
  HRESULT STDMETHODCALLTYPE get_Cartao(::IzorTefCartao** Value) override { return Same(fCartao, Value); }
  HRESULT STDMETHODCALLTYPE get_UltimoNumeroControle(BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) { return fVexa->get_UltimoNumeroControle(out); });
  }
  HRESULT STDMETHODCALLTYPE put_UltimoNumeroControle(BSTR Value) override {
    return Call([&] { return fVexa->put_UltimoNumeroControle(FromBstr(Value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Impressao(::IzorTefImpressao** Value) override { return Same(fImpressao, Value); }
  HRESULT STDMETHODCALLTYPE get_Versao(BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) { return fVexa->get_Versao(out); });
  }
  HRESULT STDMETHODCALLTYPE Autenticar() override {
    return Call([&] { return fVexa->Autenticar(); });
  }
  HRESULT STDMETHODCALLTYPE get_MensagemIteracao(BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) { return fVexa->get_MensagemIteracao(out); });
  }
  HRESULT STDMETHODCALLTYPE get_RespostaOperacaoAprovada(::IzorRespostaOperacaoAprovada** Value) override {
    return Same(fResposta, Value);
  }
  HRESULT STDMETHODCALLTYPE Imprimir(BSTR aConteudoTef) override {
    return Call([&] { return fVexa->Imprimir(FromBstr(aConteudoTef)); });
  }

 private:
  template <class F>
  static HRESULT Call(F&& body) {
    try {
      return Done(body());
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // A text result: `*Value` is a new BSTR the caller owns, null on failure.
  template <class F>
  static HRESULT CallText(BSTR* Value, F&& body) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    try {
      std::u16string text;
      HRESULT hr = Done(body(text));
      if (FAILED(hr)) return hr;
      *Value = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
      return *Value != nullptr ? S_OK : E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // A new object result, wrapped in its COM shell `T`; null on failure.
  template <class T, class Itf, class F>
  static HRESULT CallObject(Itf** Value, F&& body) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    try {
      typename T::Adapter adapter;
      HRESULT hr = Done(body(adapter));
      if (FAILED(hr)) return hr;
      return WrapAs<T>(std::move(adapter), Value);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  // One of the companions wrapped at creation, AddRef'd.
  template <class Itf>
  static HRESULT Same(Itf* companion, Itf** Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = companion;
    if (companion != nullptr) companion->AddRef();
    return S_OK;
  }

  Adapter fVexa;
  ::IzorTefConfig* fConfig = nullptr;
  ::IzorTefMultiTef* fMultiTef = nullptr;
  ::IzorTefCartao* fCartao = nullptr;
  ::IzorTefImpressao* fImpressao = nullptr;
  ::IzorRespostaOperacaoAprovada* fResposta = nullptr;
};

// A new control: the portable control and its wrapped companions.
HRESULT CreateControl(REFIID riid, void** ppv) {
  try {
    TVexaControlObject::Adapter adapter;
    HResult status = CozorVexa::Create(adapter);
    if (Failed(status)) {
      PublishErrorRecord();
      return static_cast<HRESULT>(status);
    }
    auto* object = new (std::nothrow) TVexaControlObject(std::move(adapter));
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->Bind();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// A class factory with static lifetime: its references are not counted;
// LockServer counts towards DllCanUnloadNow.
class TVexaFactory final : public IClassFactory {
 public:
  using Creator = HRESULT (*)(REFIID, void**);
  explicit TVexaFactory(Creator create) : create_(create) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    return create_(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    ServerLock(lock != FALSE);
    return S_OK;
  }

 private:
  Creator create_;
};

// A new object of class `Co` (the portable creator) in its COM shell `T`.
template <class T, class Co>
HRESULT Create(REFIID riid, void** ppv) {
  try {
    typename T::Adapter adapter;
    HResult status = Co::Create(adapter);
    if (Failed(status)) {
      PublishErrorRecord();
      return static_cast<HRESULT>(status);
    }
    return Wrap<T>(std::move(adapter), riid, ppv);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

TVexaFactory g_controlFactory(&CreateControl);
TVexaFactory g_configFactory(&Create<TConfigObject, CozorTefConfigX>);
TVexaFactory g_multiTefFactory(&Create<TMultiTefObject, CozorTefMultVexa>);
TVexaFactory g_cartaoFactory(&Create<TCartaoObject, CozorTefCartaoX>);
TVexaFactory g_impressaoFactory(&Create<TImpressaoObject, CozorTefImpressaoX>);
TVexaFactory g_respostaFactory(&Create<TRespostaObject, CozorRespostaOperacaoAprovadaX>);
TVexaFactory g_retornoLojistaFactory(&Create<TRetornoLojistaObject, CozorRetornoLojistaX>);
TVexaFactory g_retornoClienteFactory(&Create<TRetornoClienteObject, CozorRetornoClienteX>);

struct TServed {
  const TGuid& clsid;
  TVexaFactory& factory;
};
const TServed kServed[] = {
    {CLSID_zorVexa, g_controlFactory},
    {CLSID_zorTefConfigX, g_configFactory},
    {CLSID_zorTefMultVexa, g_multiTefFactory},
    {CLSID_zorTefCartaoX, g_cartaoFactory},
    {CLSID_zorTefImpressaoX, g_impressaoFactory},
    {CLSID_zorRetornoLojistaX, g_retornoLojistaFactory},
    {CLSID_zorRetornoClienteX, g_retornoClienteFactory},
    {CLSID_zorRespostaOperacaoAprovadaX, g_respostaFactory},
};

}  // namespace

HRESULT VexaTypeInfo(const GUID& guid, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadVexaTypeLib(&lib);
  if (FAILED(hr)) return hr;
  return lib->GetTypeInfoOfGuid(guid, info);
}

HRESULT GetClassFactory(const GUID& clsid, IClassFactory** factory) {
  *factory = nullptr;
  for (const TServed& served : kServed) {
    if (IsEqualGUID(clsid, ToGuid(served.clsid))) {
      *factory = &served.factory;
      return S_OK;
    }
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace vexa::automation::com
