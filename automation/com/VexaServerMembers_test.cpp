// Every member of Vexa.dll's objects through the vtable and through
// IDispatch: properties, methods, the approved operation, the type
// information served and the names of the arguments.
#include "testsupport/automation/com/VexaServerTest.h"

namespace vexa::automation {
namespace {

// --- every member through the vtable and through IDispatch ------------------------------

// One property: its DISPID, two values written one through each path,
// whether a read gives back exactly what was written, and a value the
// object rejects (empty: none).
struct PropCase {
  // Member name as passed to GetIDsOfNames; also the trace label when a case fails.
  std::wstring name;
  // DISPID the name must resolve to; every IDispatch call in ExerciseProperties uses this id, not
  // the looked-up one.
  DISPID id;
  // `a` is written through the vtable and `b` through IDispatch; the two must read back
  // differently, or the second-write check fails.
  Var a, b;
  // True when a read must give back exactly what was written; false for properties whose read
  // resolves the value, where only agreement between the two paths is checked.
  bool stored;
  // A value the vtable setter must reject with E_UNEXPECTED; an empty Var skips the rejection
  // checks.
  Var bad;
  // Vtable setter bound to one interface pointer, converting the Var to the property's own type.
  std::function<HRESULT(const Var&)> put;
  std::function<HRESULT(Var&)> get;
};
// Binds an interface pointer and its get/put member pointers into type-erased calls, so properties
// of BSTR, LONG, VARIANT_BOOL or enumeration type share one PropCase shape.
template <class Itf, class T>
PropCase Prop(Itf* itf, const wchar_t* name, DISPID id, HRESULT (STDMETHODCALLTYPE Itf::*get)(T*),
              HRESULT (STDMETHODCALLTYPE Itf::*put)(T), Var a, Var b, bool stored = true, Var bad = Var()) {
  // The two callbacks start null and are set below, because they must capture `itf` and the member
  // pointers.
  PropCase c{name, id, a, b, stored, bad, nullptr, nullptr};
  c.put = [itf, put](const Var& x) { return (itf->*put)(FromVar<T>(x)); };
  c.get = [itf, get](Var& x) {
    // A value-initialised result, so the Var is defined even when the getter fails without
    // writing.
    T value{};
    HRESULT hr = (itf->*get)(&value);
    // Converts before the HRESULT is returned; callers check `hr` first, so a value from a failed
    // read is never compared.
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
    // The name is resolved first, so a wrong DISPID table fails here before any value is written.
    EXPECT_EQ(DispId(object, c.name.c_str()), c.id);
    Var viaVtable, viaDispatch;
    // Writes `a` through the vtable; on failure the stream shows the engine's message from the
    // thread's error object.
    ASSERT_EQ(c.put(c.a), S_OK) << LastErrorDescription();
    ASSERT_EQ(c.get(viaVtable), S_OK);
    {
      DispResult r;
      // A property get through IDispatch takes no arguments and must agree with the vtable read of
      // the same state.
      DispCall(object, c.id, DISPATCH_PROPERTYGET, {}, r);
      ASSERT_EQ(r.hr, S_OK) << Utf8(r.Description());
      EXPECT_EQ(r.value, viaVtable);
    }
    if (c.stored) {
      // Exact comparison only for stored properties; e.g. DiretorioLog written as "LogUm" reads
      // back resolved, so it is skipped.
      EXPECT_EQ(viaVtable, c.a);
    }
    // The value read after the first write, used below to prove the IDispatch write took effect.
    const Var first = viaVtable;
    {
      DispResult r;
      // Writes `b` through IDispatch as the one argument of a property put.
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
    // Holds for unstored properties too: "LogUm" and "LogDois" must still resolve to different
    // values.
    EXPECT_FALSE(viaVtable == first) << "the second write changed nothing";
    if (c.stored) {
      EXPECT_EQ(viaVtable, c.b);
    }
    // The rejection checks run only when the case names a bad value.
    if (!c.bad.Empty()) {
      // The value after the second write; the rejected write must leave it unchanged.
      const Var before = viaVtable;
      // Clears the thread's error object, so the record read next can only come from this put.
      SetErrorInfo(0, nullptr);
      EXPECT_EQ(c.put(c.bad), E_UNEXPECTED);
      const ErrorRecord record = LastError();
      const std::wstring& message = record.description;
      EXPECT_NE(message, L"");
      // The error source is the object's ProgID and its interface is the one under test, as the
      // IErrorInfo set by the object reports.
      EXPECT_EQ(record.source, progId);
      EXPECT_TRUE(IsEqualGUID(record.iid, G(iid)));
      DispResult r;
      // The same bad value through IDispatch must come back as DISP_E_EXCEPTION, carrying
      // E_UNEXPECTED and the same text in the EXCEPINFO.
      DispCall(object, c.id, DISPATCH_PROPERTYPUT, {c.bad}, r);
      EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
      EXPECT_EQ(r.exception.scode, E_UNEXPECTED);
      EXPECT_EQ(r.Description(), message);
      EXPECT_EQ(r.Source(), progId);
      // Reads through the vtable to confirm neither rejected write changed the value.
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
  // The companions are taken from this control, so each is bound to its engine rather than created
  // alone.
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
    // Each card field with a bad value pairs an accepted form with a rejected one, e.g. "1230"
    // accepted and "12/30" rejected for the expiry date.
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
    // These DISPIDs are literals, 201 to 206 in declared order, and each must match what
    // GetIDsOfNames returns.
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
  // 258 is 0x102; only the low byte 0x02 is kept, so the read gives 2.
  ASSERT_EQ(impressao->get_ModoExportacao(&modo), S_OK);
  EXPECT_EQ(static_cast<LONG>(modo), 2);
  // Any non-zero boolean is true, read back as -1.
  ASSERT_EQ(config->put_AbrirPopUpNativo(1), S_OK);
  // Preset to 0 so the check below sees the getter's own write.
  VARIANT_BOOL popup = 0;
  ASSERT_EQ(config->get_AbrirPopUpNativo(&popup), S_OK);
  // Put 1 and read back VARIANT_TRUE (-1): the stored value is normalised, not copied.
  EXPECT_EQ(popup, VARIANT_TRUE);
  // The companions are released before the control that handed them out.
  config->Release();
  cartao->Release();
  impressao->Release();
  vexa->Release();
  control->Release();
}
// The control's methods whose outcome needs no provider: the engine's
// checks of their arguments reach the caller alike through both paths
// (so each argument lands where it belongs).
TEST_F(VexaServer, ControlMethodsThroughVtableAndDispatch) {
  IDispatch* control = CreateByProgId(L"Vexa.zorVexa");
  ASSERT_NE(control, nullptr);
  ::IzorVexa* vexa = nullptr;
  ASSERT_EQ(control->QueryInterface(G(IID_IzorVexa), reinterpret_cast<void**>(&vexa)), S_OK);
  // Owns one BSTR for the vtable calls and frees it with SysFreeString when destroyed.
  struct Bstr {
    BSTR b;
    explicit Bstr(const wchar_t* t) : b(SysAllocString(t)) {}
    ~Bstr() { SysFreeString(b); }
  };
  // Static, so these are allocated on the first run and live until program exit; the lambdas below
  // capture them by reference.
  static Bstr empty(L""), senha(L"1234"), numero(L"000123"), texto(L"texto"), nome(L"pasta\\nome");
  namespace v = dispid_IzorVexa;
  // Each case names a method, its DISPID, the IDispatch arguments in declared order, the same call
  // through the vtable and the message expected from the engine's argument check.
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
         // The out pointer is preset to a non-null marker, so the check below proves the failing
         // method cleared it.
         HRESULT hr = vexa->GetRetornoCliente(texto.b, &object);
         EXPECT_EQ(object, nullptr);
         (void)out;
         return hr;
       },
       L"Via do cliente inv\u00e1lida."},
      {L"Imprimir", v::Imprimir, {Var(L"")}, [&](Var&) { return vexa->Imprimir(empty.b); }, L""},
  };
  // Runs every case through both paths against the control's ProgID.
  ExerciseMethods(control, L"Vexa.zorVexa", cases);

  // Failures whose text is the engine's own: the same through both paths.
  struct Failing {
    // Method name for GetIDsOfNames and the trace.
    const wchar_t* name;
    DISPID id;
    std::vector<Var> args;
    // The same call through the vtable, returning its HRESULT.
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
    // Clears the thread's error object so the description read next belongs to this call.
    SetErrorInfo(0, nullptr);
    // Any failure code passes; only the message must match between the paths.
    EXPECT_LT(f.vtable(), 0);
    const std::wstring message = LastErrorDescription();
    // The placeholder text must not come back, so the failure really set an error object.
    EXPECT_NE(message, L"<no error information>");
    EXPECT_NE(message, L"");
    DispResult r;
    // The arguments of `f.args` go through IDispatch; the exception text must equal the vtable's
    // message word for word.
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
  // A read-only companion property: name, DISPID and the vtable getter, widened to IUnknown** to
  // share one loop.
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
    // IDispatch must return the companion as VT_DISPATCH, not as VT_UNKNOWN.
    ASSERT_EQ(V_VT(&r.value.v), VT_DISPATCH);
    IUnknown* a = nullptr;
    IUnknown* b = nullptr;
    // Objects are compared by their IUnknown pointers, the COM rule for identity, because the two
    // interface pointers may differ.
    viaVtable->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
    V_DISPATCH(&r.value.v)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
    EXPECT_EQ(a, b);
    a->Release();
    b->Release();
    viaVtable->Release();
  }
  // A text property read through a member pointer of IzorVexa.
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
    // The vtable read comes first; the IDispatch read of the same state must give the same text.
    ASSERT_EQ((vexa->*t.get)(&text), S_OK);
    DispResult r;
    DispCall(control, t.id, DISPATCH_PROPERTYGET, {}, r);
    ASSERT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.value, ToVar<BSTR>(text));
  }

  // The multi-card object: a session needs two cards at least.
  ::IzorTefMultiTef* multi = nullptr;
  // The multi-card object comes from the control, like the other companions.
  ASSERT_EQ(vexa->get_MultiTef(&multi), S_OK);
  const std::wstring minimo = L"Quantidade de cart\u00f5es inv\u00e1lida para opera\u00e7\u00e3o MultiTEF. M\u00ednimo de 2 cart\u00f5es";
  SetErrorInfo(0, nullptr);
  // One card is below the minimum of two, so Iniciar fails with E_UNEXPECTED and the minimum
  // message.
  EXPECT_EQ(multi->Iniciar(1), E_UNEXPECTED);
  EXPECT_EQ(LastErrorDescription(), minimo);
  EXPECT_EQ(DispId(multi, L"Iniciar"), dispid_IzorTefMultiTef::Iniciar);
  DispResult r;
  // Zero cards through IDispatch fails with the same message, raised as an exception.
  DispCall(multi, dispid_IzorTefMultiTef::Iniciar, DISPATCH_METHOD, {Var::Long(0)}, r);
  EXPECT_EQ(r.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(r.Description(), minimo);
  // The source is the multi-card object's own ProgID, not the control's.
  EXPECT_EQ(r.Source(), L"Vexa.zorTefMultVexa");
  // Only the DISPIDs of these two methods are checked; they are not called.
  EXPECT_EQ(DispId(multi, L"ConfirmarPagamentos"), dispid_IzorTefMultiTef::ConfirmarPagamentos);
  EXPECT_EQ(DispId(multi, L"CancelarPagamentos"), dispid_IzorTefMultiTef::CancelarPagamentos);
  multi->Release();
  vexa->Release();
  control->Release();
}

// The approved-operation object before any payment: every member fails
// alike through both paths.
TEST_F(VexaServer, ApprovedOperationMembersBeforeAPayment) {
  // Created directly by ProgID rather than from a control, so no payment has been approved for it.
  IDispatch* object = CreateByProgId(L"Vexa.zorRespostaOperacaoAprovadaX");
  ASSERT_NE(object, nullptr);
  ::IzorRespostaOperacaoAprovada* resposta = nullptr;
  ASSERT_EQ(object->QueryInterface(G(IID_IzorRespostaOperacaoAprovada), reinterpret_cast<void**>(&resposta)), S_OK);
  using R = ::IzorRespostaOperacaoAprovada;
  struct Member {
    const wchar_t* name;
    std::function<HRESULT(Var&)> get;
  };
  // Wraps a BSTR getter; the marker start value means that only a getter that sets the result to
  // null leaves `out` empty.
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
         // Preset to 7, so reading 0 proves the failing getter cleared its result.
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
  // The DISPIDs run from 201 in the order of `members`, so that array must follow the declared
  // order.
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
    // The same member through IDispatch must raise an exception with the same message.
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
  // One object to inspect: its interface IID and, for each method, the names to resolve in one
  // GetIDsOfNames call.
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
  // Same order as the control's members in `cases`, since index m pairs a name with its DISPID.
  const std::vector<DISPID> vexaIds = {v::LoadConfig,       v::SaveConfig,       v::CheckConfig, v::Cancelar,
                                       v::Pagar,            v::Reimprimir,       v::Exportar,    v::InformacaoPinPad,
                                       v::GetRetornoLojista, v::GetRetornoCliente, v::Autenticar,  v::Imprimir};
  // The multi-card methods are numbered from 201 in declared order.
  const std::vector<DISPID> multiIds = {201, 202, 203};
  for (const Case& c : cases) {
    ITypeInfo* info = nullptr;
    // Index 0 is the type information of the object's own interface.
    ASSERT_EQ(c.object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info), S_OK);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_TRUE(IsEqualGUID(a->guid, G(c.iid)));
    // Both flags must be set: the interface is dual and callable through IDispatch.
    EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE), TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE);
    info->ReleaseTypeAttr(a);
    info->Release();
    // The first case is the control, so it takes the control's DISPIDs.
    const std::vector<DISPID>& ids = &c == &cases[0] ? vexaIds : multiIds;
    for (size_t m = 0; m < c.members.size(); ++m) {
      const auto& names = c.members[m];
      SCOPED_TRACE(Utf8(names[0]));
      std::vector<LPOLESTR> asked;
      for (const wchar_t* n : names) asked.push_back(const_cast<LPOLESTR>(n));
      // Prefilled with DISPID_UNKNOWN, so a slot the server leaves unset fails the checks.
      std::vector<DISPID> got(names.size(), DISPID_UNKNOWN);
      ASSERT_EQ(c.object->GetIDsOfNames(IID_NULL, asked.data(), static_cast<UINT>(asked.size()), LOCALE_USER_DEFAULT,
                                        got.data()),
                S_OK);
      // got[0] is the member's DISPID; each argument name k gets k-1, e.g. for Cancelar aSenha is
      // 0 and aNumeroControle is 1.
      EXPECT_EQ(got[0], ids[m]);
      for (size_t k = 1; k < got.size(); ++k) EXPECT_EQ(got[k], static_cast<DISPID>(k - 1));
    }
  }
  // A named argument places the value whatever the order of the call.
  {
    std::vector<Var> args = {Var(L"000123"), Var(L"")};  // rgvarg order: aNumeroControle, aSenha
    // rgvarg[0] goes to argument 1 (aNumeroControle) and rgvarg[1] to argument 0 (aSenha), so the
    // empty text lands on the password.
    DISPID named[] = {1, 0};
    // Copies the VARIANT structures bit for bit; the BSTRs stay owned by `args`.
    std::vector<VARIANTARG> raw = {args[0].v, args[1].v};
    // Two arguments, both named: rgvarg, the named DISPIDs, cArgs = 2, cNamedArgs = 2.
    DISPPARAMS params = {raw.data(), named, 2, 2};
    Var result;
    EXCEPINFO e = {};
    EXPECT_EQ(control->Invoke(v::Cancelar, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result.v, &e,
                              nullptr),
              DISP_E_EXCEPTION);
    // The empty password gives the password message, proving the named mapping was honoured.
    EXPECT_EQ(Take(e.bstrDescription), L"A senha n\u00e3o foi informada");
    // The other EXCEPINFO strings belong to the caller and are freed here.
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
  // The coclass must be creatable and marked as a control.
  EXPECT_EQ(a->wTypeFlags & (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL), TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
  bool source = false;
  // Each implemented interface is inspected; only the one flagged as a source is checked further.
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
      // The events interface must be the default source, which containers use to hook up events.
      EXPECT_EQ(flags & IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT);
    }
    impl->ReleaseTypeAttr(ia);
    impl->Release();
  }
  // At least one source interface must have been found.
  EXPECT_TRUE(source);
  coclass->ReleaseTypeAttr(a);
  coclass->Release();
  classInfo->Release();
  multi->Release();
  vexa->Release();
  // The control goes last, after the companions taken from it.
  control->Release();
}

}  // namespace
}  // namespace vexa::automation
