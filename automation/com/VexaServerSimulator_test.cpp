// Whole sales on the provider's simulator through Vexa.dll, with the
// control's events reaching a sink (run while the simulator is registered).
#include "testsupport/automation/com/VexaServerTest.h"

#include "platform/win32/com/SimulatedProviderMarker.h"
#include "provider/com/ProviderLayout.h"

namespace vexa::automation {
namespace {

// --- sales on the provider's simulator ---------------------------------------------------
//
// Vexa.dll reaches the provider by CLSID; the CTest fixture
// provedor_VexaSimulador registers the simulator VexaSimulador.dll under the provider's classes. The simulator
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

  // The printing object's interface with UltimoErro; null when the control
  // does not hand it out. The caller releases it.
  ::IzorTefImpressao2* Impressao2() {
    ::IzorTefImpressao* impressao = nullptr;
    ::IzorTefImpressao2* impressao2 = nullptr;
    if (vexa->get_Impressao(&impressao) != S_OK) return nullptr;
    impressao->QueryInterface(G(IID_IzorTefImpressao2), reinterpret_cast<void**>(&impressao2));
    impressao->Release();
    return impressao2;
  }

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

// The provider's own client as Vexa.dll meets it: while an object of this
// class lives, the class ClienteCappta of this process is the registered
// simulator's behind an object that does not answer the simulator's marker
// (any other interface asked of it is the simulator's object's own). Strict:
// aggregation is refused and fails the test.
class ProviderOwnClient {
 public:
  ProviderOwnClient() {
    EXPECT_EQ(CoGetClassObject(provider::com::ligacao::kClsidClienteCappta, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, reinterpret_cast<void**>(&factory_.simulator)),
              S_OK);
    EXPECT_EQ(CoRegisterClassObject(provider::com::ligacao::kClsidClienteCappta, &factory_, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~ProviderOwnClient() {
    EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    if (factory_.simulator != nullptr) factory_.simulator->Release();
  }
  ProviderOwnClient(const ProviderOwnClient&) = delete;
  ProviderOwnClient& operator=(const ProviderOwnClient&) = delete;
  // The clients made through it.
  int Made() const { return factory_.made; }

 private:
  // The simulator's client without the marker.
  class Client final : public IUnknown {
   public:
    explicit Client(IUnknown* inner) : inner_(inner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (IsEqualGUID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      if (IsEqualGUID(riid, __uuidof(platform::com::ISimulatedProviderMarker))) return E_NOINTERFACE;
      return inner_->QueryInterface(riid, ppv);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
      const ULONG left = --refs_;
      if (left == 0) {
        inner_->Release();
        delete this;
      }
      return left;
    }

   private:
    IUnknown* inner_;
    std::atomic<ULONG> refs_{1};
  };
  class Factory final : public IClassFactory {
   public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (!IsEqualGUID(riid, IID_IUnknown) && !IsEqualGUID(riid, IID_IClassFactory)) return E_NOINTERFACE;
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      if (outer != nullptr) {
        ADD_FAILURE() << "unexpected aggregation of ClienteCappta";
        return CLASS_E_NOAGGREGATION;
      }
      IUnknown* inner = nullptr;
      if (simulator == nullptr) return E_UNEXPECTED;
      const HRESULT hr = simulator->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&inner));
      if (FAILED(hr)) return hr;
      auto* client = new Client(inner);
      const HRESULT answered = client->QueryInterface(riid, ppv);
      client->Release();
      if (SUCCEEDED(answered)) ++made;
      return answered;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

    IClassFactory* simulator = nullptr;
    int made = 0;
  };
  Factory factory_;
  DWORD cookie_ = 0;
};

// The tests that need the simulator registered (CTest runs them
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

// An automatic export that fails after an approval: Pagar still returns
// the receipt, the failure is the last progress message, and the printing
// object's UltimoErro tells it through the vtable (IzorTefImpressao2) and by
// name through IDispatch; a denied payment, which prints nothing, clears it.
TEST_F(VexaServerSimulator, FailedAutomaticExportIsReadableInImpressaoUltimoErro) {
  TTestSink sink({true, true, false});
  Sale sale(&sink);
  ASSERT_NE(sale.vexa, nullptr);
  sale.CardInAdvance();
  ::IzorTefImpressao2* impressao2 = sale.Impressao2();
  ASSERT_NE(impressao2, nullptr);
  // The export directory, then a file in its place: the export cannot write.
  const std::wstring sub = SimulatorFiles::Dir() + L"\\exportacao-" + std::to_wstring(GetTickCount());
  BSTR dir = SysAllocString(sub.c_str());
  EXPECT_EQ(impressao2->put_DiretorioImpressao(dir), S_OK) << LastErrorDescription();
  SysFreeString(dir);
  ASSERT_TRUE(RemoveDirectoryW(sub.c_str()));
  ASSERT_TRUE(WriteBytes(sub, "not a directory"));
  EXPECT_EQ(impressao2->put_ImpressaoAutomatica(VARIANT_TRUE), S_OK);

  const std::wstring recibo = sale.Pay(10.0, 1, 0);
  EXPECT_NE(recibo.find(L"VIA CLIENTE"), std::wstring::npos) << "the receipt is kept";
  BSTR erro = nullptr;
  ASSERT_EQ(impressao2->get_UltimoErro(&erro), S_OK);
  const std::wstring ultimoErro = Take(erro);
  EXPECT_NE(ultimoErro, L"");
  EXPECT_EQ(sale.Text(&::IzorVexa::get_MensagemIteracao), ultimoErro);
  EXPECT_EQ(sink.Texts(201).back(), ultimoErro);
  std::wstring porNome;
  DISPID id = 0;
  ASSERT_EQ(DispGet(impressao2, L"UltimoErro", porNome, id), S_OK);
  EXPECT_EQ(id, dispid_IzorTefImpressao2::UltimoErro);
  EXPECT_EQ(porNome, ultimoErro);

  EXPECT_EQ(sale.Pay(10.51, 1, 0).rfind(L"6,", 0), 0u);
  ASSERT_EQ(impressao2->get_UltimoErro(&erro), S_OK);
  EXPECT_EQ(Take(erro), L"");
  impressao2->Release();
  DeleteFileW(sub.c_str());
}

// The record of the POS's calls through COM: off with the provider's own
// client (here the simulator without its marker) until the settings file
// asks for it; then the calls made through the vtable and through IDispatch
// are written, card data masked.
TEST_F(VexaServerSimulator, RecordOfCallsFollowsTheSettingThroughCom) {
  ProviderOwnClient own;
  TTestSink sink({true, true, false});
  Sale sale(&sink);
  ASSERT_NE(sale.vexa, nullptr);
  sale.CardInAdvance();
  const std::wstring logs = SimulatorFiles::Dir() + L"\\registro-" + std::to_wstring(GetTickCount());
  const std::wstring registro = logs + L"\\vexa-chamadas.jsonl";
  ::IzorTefConfig* config = nullptr;
  ASSERT_EQ(sale.vexa->get_Config(&config), S_OK);
  BSTR dir = SysAllocString(logs.c_str());
  ASSERT_EQ(config->put_DiretorioLog(dir), S_OK) << LastErrorDescription();
  SysFreeString(dir);
  config->Release();
  EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
  EXPECT_EQ(ReadBytes(registro), "") << "off by default";

  const std::wstring ini = logs + L"\\registro.ini";
  BSTR arquivo = SysAllocString(ini.c_str());
  ASSERT_EQ(sale.vexa->SaveConfig(arquivo), S_OK) << LastErrorDescription();
  ASSERT_TRUE(WriteBytes(ini, ReadBytes(ini) + "[HOMOLOGACAO]\r\nRegistroChamadas=1\r\n"));
  ASSERT_EQ(sale.vexa->LoadConfig(arquivo), S_OK) << LastErrorDescription();
  SysFreeString(arquivo);
  sale.CardInAdvance();
  const std::wstring recibo = sale.Pay(10.0, 1, 0);
  EXPECT_NE(recibo.find(L"VIA CLIENTE"), std::wstring::npos);
  const std::string linhas = ReadBytes(registro);
  EXPECT_NE(linhas.find("\"chamada\":\"Cartao.put_NumeroCartao\",\"argumentos\":{\"Value\":\"************0002\"}"),
            std::string::npos)
      << linhas;
  EXPECT_NE(linhas.find("\"chamada\":\"Pagar\""), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("\"tipo\":\"aprovada\""), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("\"evento\":\"OnProgress\""), std::string::npos) << linhas;
  EXPECT_EQ(linhas.find("4000000000000002"), std::string::npos) << "the card number in clear";
  EXPECT_EQ(linhas.find("chave-de-teste"), std::string::npos) << "the key in clear";
  EXPECT_GT(own.Made(), 0) << "the provider's own client was not the one used";
}

// The simulator's client makes itself known by its marker: an interface
// pointer of the same object, with a reference of its own; the simulator's
// other objects and the stand-in for the provider's own client do not
// answer it.
TEST_F(VexaServerSimulator, SimulatorClientAnswersItsMarker) {
  namespace l = provider::com::ligacao;
  const IID marker = __uuidof(platform::com::ISimulatedProviderMarker);
  struct Case {
    const char* what;
    CLSID clsid;
    bool own;
    bool answers;
  } cases[] = {
      {"client", l::kClsidClienteCappta, false, true},
      {"settings", l::kClsidConfiguracoes, false, false},
      {"credit details", l::kClsidDetalhesCredito, false, false},
      {"provider's own client", l::kClsidClienteCappta, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ProviderOwnClient> own;
    if (c.own) own.emplace();
    IUnknown* object = nullptr;
    ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              S_OK);
    IUnknown* answer = reinterpret_cast<IUnknown*>(1);
    const HRESULT hr = object->QueryInterface(marker, reinterpret_cast<void**>(&answer));
    if (!c.answers) {
      EXPECT_EQ(hr, E_NOINTERFACE);
      EXPECT_EQ(answer, nullptr);
    } else {
      ASSERT_EQ(hr, S_OK);
      ASSERT_NE(answer, nullptr);
      IUnknown* identity = nullptr;
      ASSERT_EQ(answer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
      EXPECT_EQ(identity, object) << "the marker is not an interface of the same object";
      identity->Release();
      // The marker holds a reference of its own: the object outlives the
      // creator's reference until the marker is released.
      EXPECT_EQ(object->Release(), 1u);
      object = answer;
    }
    EXPECT_EQ(object->Release(), 0u);
  }
}

// Through COM the record of calls is on while the provider is the
// simulator, with no setting asking for it: the calls after the provider's
// client is made (the first authentication makes it) are written.
TEST_F(VexaServerSimulator, RecordOfCallsOnWithTheSimulatorThroughCom) {
  TTestSink sink({true, true, false});
  Sale sale(&sink);
  ASSERT_NE(sale.vexa, nullptr);
  const std::wstring logs = SimulatorFiles::Dir() + L"\\registro-sim-" + std::to_wstring(GetTickCount());
  ::IzorTefConfig* config = nullptr;
  ASSERT_EQ(sale.vexa->get_Config(&config), S_OK);
  BSTR dir = SysAllocString(logs.c_str());
  ASSERT_EQ(config->put_DiretorioLog(dir), S_OK) << LastErrorDescription();
  SysFreeString(dir);
  config->Release();
  sale.CardInAdvance();
  EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos);
  const std::string linhas = ReadBytes(logs + L"\\vexa-chamadas.jsonl");
  EXPECT_NE(linhas.find("\"chamada\":\"Config.put_DiretorioLog\""), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("\"chamada\":\"Cartao.put_NumeroCartao\",\"argumentos\":{\"Value\":\"************0002\"}"),
            std::string::npos)
      << linhas;
  EXPECT_NE(linhas.find("\"chamada\":\"Pagar\""), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("\"tipo\":\"aprovada\""), std::string::npos) << linhas;
  EXPECT_NE(linhas.find("\"evento\":\"OnProgress\""), std::string::npos) << linhas;
  EXPECT_EQ(linhas.find("4000000000000002"), std::string::npos) << "the card number in clear";
}

// The homologation printer through Vexa.dll: with the case file beside the
// host program and the simulator as provider, each job printed to
// VEXA-HOMOLOGACAO is kept as a PDF and a line of impressoes.jsonl, and the
// job the case makes fail reaches the POS as a printer's failure; without
// the case file, or with the provider's own client, the name is an unknown
// printer's.
TEST_F(VexaServerSimulator, HomologationPrinterThroughCom) {
  const std::wstring host = ExeDir();
  const std::wstring caseFile = host + L"vexa-homologacao-caso.json";
  const std::wstring jobs = host + L"vexa-homologacao-impressoes";
  const std::wstring jobLines = jobs + L"\\impressoes.jsonl";
  RemoveDir(jobs);
  ASSERT_EQ(GetFileAttributesW(jobs.c_str()), INVALID_FILE_ATTRIBUTES);
  // Homologation mode ends with the test, however it ends.
  struct Cleanup {
    std::wstring caseFile, jobs;
    ~Cleanup() {
      DeleteFileW(caseFile.c_str());
      RemoveDir(jobs);
    }
  } cleanup{caseFile, jobs};
  ASSERT_TRUE(WriteBytes(caseFile, "{\"caso\": \"H04\", \"tentativa\": 1, \"simulador\": {\"arquivoDiario\": " +
                                       JsonString(SimulatorFiles::Dir() + L"\\simulador.diario") +
                                       ", \"latenciaMs\": 0}, \"impressora\": {\"falharTrabalho\": 2}}"));
  const std::wstring prefix = L"N\u00e3o foi poss\u00edvel imprimir na impressora \"VEXA-HOMOLOGACAO\" (";
  const std::wstring unknown = prefix + L"a impressora n\u00e3o existe).";
  struct Case {
    const char* what;
    bool caseFile;
    bool own;
    std::wstring error;  // empty: printed
    const char* line;    // the job's line, when one is written
  } cases[] = {
      {"job 1", true, false, L"", "\"n\":1,"},
      {"job 2, made to fail", true, false, prefix + L"Impressora n\u00e3o responde).", "\"n\":2,"},
      {"provider's own client", true, true, unknown, nullptr},
      {"no case file", false, false, unknown, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.caseFile) {
      ASSERT_TRUE(DeleteFileW(caseFile.c_str()));
    }
    std::optional<ProviderOwnClient> own;
    if (c.own) own.emplace();
    TTestSink sink({true, true, false});
    Sale sale(&sink);
    ASSERT_NE(sale.vexa, nullptr);
    sale.CardInAdvance();
    ::IzorTefImpressao2* impressao2 = sale.Impressao2();
    ASSERT_NE(impressao2, nullptr);
    BSTR nome = SysAllocString(L"VEXA-HOMOLOGACAO");
    EXPECT_EQ(impressao2->put_NomeImpressora(nome), S_OK);
    SysFreeString(nome);
    EXPECT_EQ(impressao2->put_ModoImpressao(static_cast<::TModoImpressao>(0)), S_OK);
    EXPECT_EQ(impressao2->put_ImpressaoAutomatica(VARIANT_TRUE), S_OK);
    const std::string before = ReadBytes(jobLines);

    EXPECT_NE(sale.Pay(10.0, 1, 0).find(L"VIA CLIENTE"), std::wstring::npos) << "the receipt is kept";
    const std::wstring controle = sale.Text(&::IzorVexa::get_UltimoNumeroControle);
    BSTR erro = nullptr;
    ASSERT_EQ(impressao2->get_UltimoErro(&erro), S_OK);
    EXPECT_EQ(Take(erro), c.error);
    impressao2->Release();
    if (!c.error.empty()) {
      EXPECT_EQ(sale.Text(&::IzorVexa::get_MensagemIteracao), c.error);
      EXPECT_EQ(sink.Texts(201).back(), c.error);
    }
    const std::string after = ReadBytes(jobLines);
    ASSERT_EQ(after.compare(0, before.size(), before), 0) << "job lines are only appended";
    const std::string added = after.substr(before.size());
    if (c.line == nullptr) {
      EXPECT_EQ(added, "") << "nothing recorded";
      continue;
    }
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1) << added;
    EXPECT_NE(added.find(c.line), std::string::npos) << added;
    EXPECT_NE(added.find("\"controle\":\"" + Utf8(controle) + "\""), std::string::npos) << added;
    EXPECT_NE(added.find("\"vias\":[\"VIA CLIENTE\",\"VIA LOJISTA\"]"), std::string::npos) << added;
    EXPECT_NE(added.find(c.error.empty() ? "\"resultado\":\"ok\"" : "\"resultado\":\"falha\""), std::string::npos)
        << added;
    const std::string document = ReadBytes(jobs + L"\\00" + (c.error.empty() ? L"1-" : L"2-") + controle + L".pdf");
    if (c.error.empty()) {
      EXPECT_EQ(document.rfind("%PDF-", 0), 0u) << "the job's PDF";
    } else {
      EXPECT_EQ(document, "") << "no PDF of a failed job";
    }
  }
}

}  // namespace
}  // namespace vexa::automation
