// The control zorVexa as a COM object: IzorVexa over the portable control.
#include "automation/com/VexaControl.h"

#include "automation/AutomationError.h"
#include "automation/com/AxCmps.h"
#include "automation/com/ConnectionPoints.h"
#include "automation/com/VexaCompanions.h"
#include "automation/com/VexaEvents.h"

namespace vexa::automation::com {
namespace {

// zorVexa: the control's automation interface over the portable control.
// Its companions (configuration, multi-card, card data, printing, approved
// operation) are wrapped once, at creation, and the same COM objects are
// handed out on every call. A connectable object: one sink of
// IzorVexaEvents receives the events, any number of IPropertyNotifySink
// sinks may connect; every sink is released at its Unadvise or when the
// control goes. An OLE control (TActiveXComponent) for forms: hidden at run
// time, its icon shown while the container is in design mode. When the last
// reference goes, the engine is freed first.
class TVexaControlObject final : public TVexaObject<::IzorVexa, CLSID_zorVexa>,
                                 public TActiveXComponent,
                                 public TConnectionPointContainer,
                                 private TConnectionPoint::Listener {
  using Base = TVexaObject<::IzorVexa, CLSID_zorVexa>;

 public:
  using Adapter = std::shared_ptr<IzorVexaControl>;
  explicit TVexaControlObject(Adapter adapter)
      : TActiveXComponent(ToGuid(CLSID_zorVexa), ToGuid(DIID_IzorVexaEvents), VexaModule()),
        fVexa(std::move(adapter)),
        fEventsPoint(static_cast<::IzorVexa*>(this), this, ToGuid(DIID_IzorVexaEvents), &IID_IDispatch,
                     TConnectionPoint::Sinks::kOne, this),
        fPropertyPoint(static_cast<::IzorVexa*>(this), this, IID_IPropertyNotifySink, nullptr,
                       TConnectionPoint::Sinks::kMany, nullptr) {
    AddConnectionPoint(&fEventsPoint);
    AddConnectionPoint(&fPropertyPoint);
  }
  ~TVexaControlObject() override {
    fEventsPoint.ReleaseAll();
    fPropertyPoint.ReleaseAll();
    fVexa.reset();  // the engine first, before the window and the companions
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
    if (SUCCEEDED(hr)) hr = WrapAs<TConfigObject>(std::move(config), fConfig.Put());
    if (SUCCEEDED(hr)) hr = WrapAs<TMultiTefObject>(std::move(multi), fMultiTef.Put());
    if (SUCCEEDED(hr)) hr = WrapAs<TCartaoObject>(std::move(cartao), fCartao.Put());
    if (SUCCEEDED(hr)) hr = WrapAs<TImpressaoObject>(std::move(impressao), fImpressao.Put());
    if (SUCCEEDED(hr)) hr = WrapAs<TRespostaObject>(std::move(resposta), fResposta.Put());
    return hr;
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv != nullptr && IsEqualGUID(riid, IID_IConnectionPointContainer)) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      AddRef();
      return S_OK;
    }
    if (ppv != nullptr && IsEqualGUID(riid, IID_IVexaControleInterno)) {
      *ppv = static_cast<IVexaControleInterno*>(&fInterno);
      AddRef();
      return S_OK;
    }
    HRESULT hr = Base::QueryInterface(riid, ppv);
    if (hr == E_NOINTERFACE) hr = QueryControlInterface(riid, ppv);
    return hr;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Base::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Base::Release(); }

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
  HRESULT STDMETHODCALLTYPE get_Config(::IzorTefConfig** Value) override { return Same(fConfig.get(), Value); }
  HRESULT STDMETHODCALLTYPE get_MultiTef(::IzorTefMultiTef** Value) override { return Same(fMultiTef.get(), Value); }
  HRESULT STDMETHODCALLTYPE get_Cartao(::IzorTefCartao** Value) override { return Same(fCartao.get(), Value); }
  HRESULT STDMETHODCALLTYPE get_UltimoNumeroControle(BSTR* Value) override {
    return CallText(Value, [&](std::u16string& out) { return fVexa->get_UltimoNumeroControle(out); });
  }
  HRESULT STDMETHODCALLTYPE put_UltimoNumeroControle(BSTR Value) override {
    return Call([&] { return fVexa->put_UltimoNumeroControle(FromBstr(Value)); });
  }
  HRESULT STDMETHODCALLTYPE get_Impressao(::IzorTefImpressao** Value) override { return Same(fImpressao.get(), Value); }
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
    return Same(fResposta.get(), Value);
  }
  HRESULT STDMETHODCALLTYPE Imprimir(BSTR aConteudoTef) override {
    return Call([&] { return fVexa->Imprimir(FromBstr(aConteudoTef)); });
  }

 private:
  // The events sink connects: the control raises its events through it.
  HRESULT OnConnect(IConnectionPoint* point, IUnknown* sink) override {
    if (point != &fEventsPoint) return S_OK;
    try {
      // The point holds the sink as IzorVexaEvents or IDispatch: both are
      // IDispatch.
      return static_cast<HRESULT>(fVexa->Advise(MakeEventRelay(static_cast<IDispatch*>(sink))));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  void OnDisconnect(IConnectionPoint* point, IUnknown*) override {
    if (point == &fEventsPoint) fVexa->Unadvise();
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

  // IVexaControleInterno, its IUnknown the control's.
  class TInterno final : public IVexaControleInterno {
   public:
    explicit TInterno(TVexaControlObject* aDono) : fDono(aDono) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      return fDono->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return fDono->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return fDono->Release(); }
    std::shared_ptr<IzorVexaControl> Controle() override { return fDono->fVexa; }

   private:
    TVexaControlObject* fDono;
  };

  Adapter fVexa;
  TInterno fInterno{this};
  ComRef<::IzorTefConfig> fConfig;
  ComRef<::IzorTefMultiTef> fMultiTef;
  ComRef<::IzorTefCartao> fCartao;
  ComRef<::IzorTefImpressao> fImpressao;
  ComRef<::IzorRespostaOperacaoAprovada> fResposta;
  TConnectionPoint fEventsPoint;
  TConnectionPoint fPropertyPoint;
};

}  // namespace

namespace {
// A failed creation of the control: its message (the error record's, else
// the system's text for `status`) in a message box, then E_UNEXPECTED.
HRESULT CreationFailed(HRESULT status) {
  TErrorRecord record;
  std::u16string message;
  if (GetErrorRecord(record)) {
    message = record.Description;
    SetErrorRecord(std::move(record));
    PublishErrorRecord();  // also the client's error information
  }
  return TActiveXComponentFactory::CreationFailed(status, message, L"zorVexa");
}
}  // namespace

HRESULT CreateControl(REFIID riid, void** ppv) {
  try {
    TVexaControlObject::Adapter adapter;
    HResult status = CozorVexa::Create(adapter);
    if (Failed(status)) return CreationFailed(static_cast<HRESULT>(status));
    auto object = ComRef<TVexaControlObject>::Adopt(new (std::nothrow) TVexaControlObject(std::move(adapter)));
    if (!object) return CreationFailed(E_OUTOFMEMORY);
    HRESULT hr = object->Bind();
    if (SUCCEEDED(hr)) hr = object->Initialize();
    if (FAILED(hr)) {
      object.Reset();
      return CreationFailed(hr);
    }
    return object->QueryInterface(riid, ppv);
  } catch (const std::bad_alloc&) {
    return CreationFailed(E_OUTOFMEMORY);
  }
}

}  // namespace vexa::automation::com
