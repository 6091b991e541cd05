/*
 * Checks the interface table of a ComObject built from Iface and HiddenIface entries: which
 * identities QueryInterface answers, which base pointer each answer is, and how the reference
 * count follows the object's life. TTestObject records its destruction through a flag the test
 * owns, so each test sees the moment the last reference goes. The tests expect
 * ComModule::CanUnload to be true before an object exists and again after it is destroyed, so each
 * test must release every reference it takes.
 */
#include "platform/win32/com/ComObject.h"

#include <gtest/gtest.h>
#include <objidl.h>
#include <ocidl.h>
#include <oleauto.h>

#include "platform/win32/com/ComRef.h"

namespace vexa::platform::com {
namespace {

// {5A4E7C59-37D2-4C4F-9A55-38E3C66F3E01}: an identity only QueryMore answers.
const IID kExtra = {0x5a4e7c59, 0x37d2, 0x4c4f, {0x9a, 0x55, 0x38, 0xe3, 0xc6, 0x6f, 0x3e, 0x01}};

// IPersistStream answered also as IPersist, ISupportErrorInfo by its own
// identity, IProvideClassInfo hidden but for kExtra.
class TTestObject final : public ComObject<Iface<IPersistStream, IPersistStream, IPersist>, Iface<ISupportErrorInfo>,
                                           HiddenIface<IProvideClassInfo>> {
 public:
  // `gone` must outlive the object, because the destructor writes through it.
  explicit TTestObject(bool* gone) : gone_(gone) {}
  ~TTestObject() override { *gone_ = true; }

  // These members do no work. Only IsDirty's S_FALSE and InterfaceSupportsErrorInfo's S_OK are
  // checked, as proof that calls through an answered pointer reach this object.
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Save(IStream*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo**) override { return E_NOTIMPL; }

 protected:
  // Consulted for identities the table does not answer. Here it alone makes the hidden
  // IProvideClassInfo reachable, and only as kExtra; IID_IProvideClassInfo itself still gets
  // E_NOINTERFACE.
  void* QueryMore(REFIID riid) override {
    return IsEqualGUID(riid, kExtra) ? static_cast<IProvideClassInfo*>(this) : nullptr;
  }

 private:
  bool* gone_;
};

TEST(ComObject, QueryInterfaceAnswersItsTable) {
  ASSERT_TRUE(ComModule::CanUnload());
  bool gone = false;
  // The object's first reference is adopted, so releasing `object` is what destroys it; from here
  // the module counts a live object.
  auto object = ComRef<IUnknown>::Adopt((new TTestObject(&gone))->Unknown());
  EXPECT_FALSE(ComModule::CanUnload());
  struct Case {
    const IID* iid;
    const char* name;
    HRESULT expected;
  };
  const Case cases[] = {
      {&IID_IUnknown, "IUnknown", S_OK},
      {&IID_IPersistStream, "IPersistStream", S_OK},
      {&IID_IPersist, "IPersist (alias)", S_OK},
      {&IID_ISupportErrorInfo, "ISupportErrorInfo", S_OK},
      {&IID_IProvideClassInfo, "IProvideClassInfo (hidden)", E_NOINTERFACE},
      {&kExtra, "QueryMore's", S_OK},
      {&IID_IDispatch, "IDispatch (absent)", E_NOINTERFACE},
      {&IID_IClassFactory, "IClassFactory (absent)", E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // A non-null sentinel: a failed query must overwrite the slot with null, not leave it
    // untouched.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(*c.iid, &p), c.expected) << c.name;
    if (c.expected != S_OK) {
      EXPECT_EQ(p, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.name;
    // Every interface leads back to the same identity.
    auto answered = ComRef<IUnknown>::Adopt(static_cast<IUnknown*>(p));
    EXPECT_EQ(answered.As<IUnknown>(IID_IUnknown).get(), object.get()) << c.name;
  }
  // A null out slot is refused with E_POINTER.
  EXPECT_EQ(object->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  EXPECT_FALSE(gone);
  // Releasing the last reference destroys the object, which sets `gone` and lets the module unload
  // again.
  object.Reset();
  EXPECT_TRUE(gone);
  EXPECT_TRUE(ComModule::CanUnload());
}

TEST(ComObject, InterfacesPointAtTheirOwnBases) {
  bool gone = false;
  // A raw pointer holding the one reference the object starts with; the test balances every count
  // by hand.
  auto* object = new TTestObject(&gone);
  void* persist = nullptr;
  void* support = nullptr;
  void* extra = nullptr;
  ASSERT_EQ(object->QueryInterface(IID_IPersist, &persist), S_OK);
  ASSERT_EQ(object->QueryInterface(IID_ISupportErrorInfo, &support), S_OK);
  ASSERT_EQ(object->QueryInterface(kExtra, &extra), S_OK);
  // IPersist is an alias in the table, so its answer is the IPersistStream base pointer, not a
  // separate one.
  EXPECT_EQ(persist, static_cast<IPersistStream*>(object));
  EXPECT_EQ(support, static_cast<ISupportErrorInfo*>(object));
  EXPECT_EQ(extra, static_cast<IProvideClassInfo*>(object));
  // Calls through each reach the object's members.
  EXPECT_EQ(static_cast<IPersistStream*>(persist)->IsDirty(), S_FALSE);
  EXPECT_EQ(static_cast<ISupportErrorInfo*>(support)->InterfaceSupportsErrorInfo(IID_IPersist), S_OK);
  // Four references now: the creator's and three answered.
  EXPECT_EQ(object->AddRef(), 5u);
  EXPECT_EQ(object->Release(), 4u);
  static_cast<IUnknown*>(persist)->Release();
  static_cast<IUnknown*>(support)->Release();
  // Each answered pointer releases on the one shared count: 4 - 3 = 1, so the object still lives.
  static_cast<IUnknown*>(extra)->Release();
  EXPECT_FALSE(gone);
  // The creator's reference is the last one; the count reaches 0 and the destructor runs.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_TRUE(gone);
}

TEST(ComObject, CreateComObjectAnswersOrDropsTheObject) {
  ASSERT_TRUE(ComModule::CanUnload());
  bool gone = false;
  IPersist* persist = nullptr;
  // The arguments after the out slot go to TTestObject's constructor.
  ASSERT_EQ(CreateComObject<TTestObject>(IID_IPersist, reinterpret_cast<void**>(&persist), &gone), S_OK);
  ASSERT_NE(persist, nullptr);
  // AddRef returning 2 means only the answered reference is left, so two Releases bring the count
  // to 0.
  EXPECT_EQ(persist->AddRef(), 2u);  // the creator's reference is gone
  persist->Release();
  persist->Release();
  EXPECT_TRUE(gone);

  gone = false;
  // A sentinel again: on failure the slot must come back null, and the object made for the call
  // must be destroyed, as `gone` shows.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateComObject<TTestObject>(IID_IDispatch, &none, &gone), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(gone);
  EXPECT_EQ(CreateComObject<TTestObject>(IID_IPersist, nullptr, &gone), E_POINTER);
  // No object outlives any of the three calls.
  EXPECT_TRUE(ComModule::CanUnload());
}

}  // namespace
}  // namespace vexa::platform::com
