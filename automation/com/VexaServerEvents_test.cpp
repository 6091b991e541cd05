// The events of the control: its connection points, their sinks and
// enumerators, the class objects and the library's unload count.
#include "testsupport/automation/com/VexaServerTest.h"

namespace vexa::automation {
namespace {

// --- events ----------------------------------------------------------------------------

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

}  // namespace
}  // namespace vexa::automation
