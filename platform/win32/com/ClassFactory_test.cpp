/*
 * Checks ClassFactory through two static factories, one per References kind, over a creator that
 * records the class and interface asked for and answers them from one shared CountedUnknown. The
 * tests share those factories and the module's counts, so each test gives back every reference and
 * lock it takes. Later tests rely on the counts being back at zero.
 */
#include "platform/win32/com/ClassFactory.h"

#include <gtest/gtest.h>

#include "platform/win32/com/ComRef.h"
#include "platform/win32/com/ComTestObjects.h"

namespace vexa::platform::com {
namespace {

// {0E1D4B6A-8E55-4F7E-B1C9-2F0D3F6A7C11}, {0E1D4B6A-8E55-4F7E-B1C9-2F0D3F6A7C12}
const CLSID kClassA = {0x0e1d4b6a, 0x8e55, 0x4f7e, {0xb1, 0xc9, 0x2f, 0x0d, 0x3f, 0x6a, 0x7c, 0x11}};
const CLSID kClassB = {0x0e1d4b6a, 0x8e55, 0x4f7e, {0xb1, 0xc9, 0x2f, 0x0d, 0x3f, 0x6a, 0x7c, 0x12}};

// What the creator was asked for last.
CLSID g_askedClass = GUID_NULL;
IID g_askedIid = GUID_NULL;

// What the creator makes (the same object each time).
testing::CountedUnknown g_made;

// The result code and the reference come from g_made's own QueryInterface, not from the factory.
HRESULT Create(REFCLSID clsid, REFIID riid, void** ppv) {
  g_askedClass = clsid;
  g_askedIid = riid;
  return g_made.QueryInterface(riid, ppv);
}

ClassFactory g_uncounted(kClassA, &Create, ClassFactory::References::Uncounted);
ClassFactory g_counted(kClassB, &Create, ClassFactory::References::KeepModule);

TEST(ClassFactory, CreatesThroughItsCreatorWithoutAggregation) {
  IUnknown* object = nullptr;
  ASSERT_EQ(g_counted.CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_TRUE(IsEqualCLSID(g_askedClass, kClassB));
  EXPECT_TRUE(IsEqualIID(g_askedIid, IID_IUnknown));
  ASSERT_EQ(object, &g_made);
  EXPECT_EQ(g_made.refs(), 2u);
  object->Release();

  // A non-null sentinel shows that CreateInstance clears the out parameter even when it fails.
  void* none = reinterpret_cast<void*>(1);
  // Any non-null outer is refused before the creator runs; g_uncounted is only a handy IUnknown.
  EXPECT_EQ(g_counted.CreateInstance(&g_uncounted, IID_IUnknown, &none), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(none, nullptr);
  none = reinterpret_cast<void*>(1);
  // This E_NOINTERFACE comes back from g_made through Create, since CreateInstance returns the
  // creator's result unchanged.
  EXPECT_EQ(g_counted.CreateInstance(nullptr, IID_IDispatch, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(g_counted.CreateInstance(nullptr, IID_IUnknown, nullptr), E_POINTER);
}

TEST(ClassFactory, ReferencesAndLocksAsTheModuleCountsThem) {
  ASSERT_TRUE(ComModule::CanUnload());
  // Uncounted: a held reference does not keep the module.
  g_uncounted.AddRef();
  // An uncounted AddRef returns without calling ComModule::Lock.
  EXPECT_TRUE(ComModule::CanUnload());
  g_uncounted.Release();
  // Counted: every reference keeps it, until the last goes.
  g_counted.AddRef();
  g_counted.AddRef();
  EXPECT_FALSE(ComModule::CanUnload());
  g_counted.Release();
  EXPECT_FALSE(ComModule::CanUnload());
  g_counted.Release();
  EXPECT_TRUE(ComModule::CanUnload());
  // A lock keeps it on either kind.
  for (ClassFactory* f : {&g_uncounted, &g_counted}) {
    EXPECT_EQ(f->LockServer(TRUE), S_OK);
    EXPECT_FALSE(ComModule::CanUnload());
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    EXPECT_TRUE(ComModule::CanUnload());
  }
}

// Set by ReleaseCaches, so the test can see whether CanUnloadNow passed its release callback
// through.
bool g_released = false;
void ReleaseCaches() { g_released = true; }

TEST(ClassFactory, GetClassObjectAndCanUnloadNow) {
  ClassFactory* const factories[] = {&g_uncounted, &g_counted};
  struct Case {
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
    ClassFactory* answered;
  };
  const Case cases[] = {
      {&kClassA, &IID_IClassFactory, S_OK, &g_uncounted},
      {&kClassB, &IID_IUnknown, S_OK, &g_counted},
      {&kClassA, &IID_IDispatch, E_NOINTERFACE, nullptr},
      {&GUID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE, nullptr},
  };
  for (const Case& c : cases) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(GetClassObject(factories, *c.clsid, *c.iid, &p), c.expected);
    // Failed lookups must leave p null, whether GetClassObject or the factory's QueryInterface
    // cleared it.
    EXPECT_EQ(p, static_cast<IClassFactory*>(c.answered));
    if (c.answered != nullptr) {
      // The counted factory's reference from the query still holds a module lock, so the answer is
      // S_FALSE until the next line's Release drops it.
      EXPECT_EQ(CanUnloadNow(&ReleaseCaches), c.answered == &g_counted ? S_FALSE : S_OK);
      c.answered->Release();
    }
  }
  EXPECT_EQ(GetClassObject(factories, kClassA, IID_IClassFactory, nullptr), E_POINTER);

  // The uncounted case in the loop already ran ReleaseCaches, so the flag is reset first.
  g_released = false;
  g_counted.LockServer(TRUE);
  EXPECT_EQ(CanUnloadNow(&ReleaseCaches), S_FALSE);
  EXPECT_FALSE(g_released);
  g_counted.LockServer(FALSE);
  EXPECT_EQ(CanUnloadNow(&ReleaseCaches), S_OK);
  EXPECT_TRUE(g_released);
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vexa::platform::com
