/*
 * Tests ModuleTypeLib and the GetIDsOfNames/Invoke helpers against the type library embedded in
 * this test program, whose ISoma interface TSoma implements. TSoma answers IDispatch by looking up
 * the cached vtable view of ISoma and handing it to the helpers, so dispatch calls land on its
 * Somar and get_Vezes. The fixture attaches the program's own module so the library loads from its
 * file. It releases the library after each test, so each test starts with it unloaded.
 */
#include "platform/win32/com/TypeInfoDispatch.h"

#include <gtest/gtest.h>
// The identities of TypeInfoDispatch_test_h.h are defined in this file.
#include <initguid.h>

#include "TypeInfoDispatch_test_h.h"
#include "platform/win32/com/ComObject.h"
#include "platform/win32/com/Variant.h"

namespace vexa::platform::com {
namespace {

// ISoma with IDispatch served from this program's type library.
class TSoma final : public ComObject<Iface<ISoma, ISoma, IDispatch>> {
 public:
  explicit TSoma(ModuleTypeLib& lib) : lib_(lib) {}

  // Counts each call, so a later Vezes property get can show that the dispatched call reached this
  // object.
  HRESULT STDMETHODCALLTYPE Somar(LONG a, LONG b, LONG* total) override {
    ++vezes_;
    *total = a + b;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Vezes(LONG* vezes) override {
    *vezes = vezes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 1;
    return S_OK;
  }
  // The index and locale are ignored, because ISoma is the only type information offered.
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    return lib_.TypeInfo(IID_ISoma, info);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    // The vtable view is borrowed from the library's cache, so it is not released here. It stays
    // valid until the fixture releases the library.
    ITypeInfo* vtable = nullptr;
    const HRESULT hr = lib_.VtableTypeInfo(IID_ISoma, &vtable);
    return FAILED(hr) ? hr : GetIDsOfNamesFrom(vtable, riid, names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                   EXCEPINFO* exception, UINT* argError) override {
    ITypeInfo* vtable = nullptr;
    const HRESULT hr = lib_.VtableTypeInfo(IID_ISoma, &vtable);
    // DispInvoke calls through the vtable that the type information describes, so the pointer
    // passed must be the ISoma base.
    return FAILED(hr) ? hr
                      : InvokeFrom(static_cast<ISoma*>(this), vtable, id, riid, flags, params, result, exception,
                                   argError);
  }

 private:
  // A reference, so the fixture's library must outlive every TSoma.
  ModuleTypeLib& lib_;
  LONG vezes_ = 0;
};

class TypeInfoDispatch : public ::testing::Test {
 protected:
  // With resource 1 the library loads from the module's file itself, here this test program.
  void SetUp() override { ComModule::Attach(GetModuleHandleW(nullptr)); }
  void TearDown() override { lib_.Release(); }
  ModuleTypeLib lib_{1};
};

TEST_F(TypeInfoDispatch, TheModulesLibraryAndItsCachedVtableView) {
  ComRef<ITypeInfo> dispatch;
  ASSERT_EQ(lib_.TypeInfo(IID_ISoma, dispatch.Put()), S_OK);
  ITypeInfo* vtable = nullptr;
  ASSERT_EQ(lib_.VtableTypeInfo(IID_ISoma, &vtable), S_OK);
  ASSERT_NE(vtable, nullptr);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(vtable->GetTypeAttr(&attr), S_OK);
  // The vtable view is the interface kind, unlike the dispatch view that TypeInfo returned.
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  EXPECT_TRUE(IsEqualIID(attr->guid, IID_ISoma));
  vtable->ReleaseTypeAttr(attr);
  ITypeInfo* again = nullptr;
  ASSERT_EQ(lib_.VtableTypeInfo(IID_ISoma, &again), S_OK);
  EXPECT_EQ(again, vtable);  // cached
  // An identity the library lacks; after Release, loaded again.
  ITypeInfo* none = nullptr;
  // The library lacks this identity, so the lookup fails and nothing is cached.
  EXPECT_TRUE(FAILED(lib_.VtableTypeInfo(IID_IClassFactory, &none)));
  // This also releases the cached view, so `vtable` and `again` must not be used until they are
  // filled again.
  lib_.Release();
  ComRef<ITypeLib> library = lib_.Library();
  ASSERT_TRUE(library);
  EXPECT_EQ(lib_.VtableTypeInfo(IID_ISoma, &again), S_OK);
}

TEST_F(TypeInfoDispatch, NamesAndCallsThroughTheTypeInformation) {
  auto soma = ComRef<IDispatch>::Adopt(new TSoma(lib_));
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"somar")};  // names are matched without regard to case
  DISPID ids[1] = {};
  ASSERT_EQ(soma->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, ids), S_OK);
  // The library gives Somar dispid 1 and the Vezes property dispid 2, which the calls below use.
  EXPECT_EQ(ids[0], 1);
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"Subtrair")};
  DISPID id = 0;
  EXPECT_EQ(soma->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(soma->GetIDsOfNames(IID_IDispatch, names, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNINTERFACE);

  // Somar(2, 3): arguments travel last first; a text converts.
  Variant args[2];
  args[0]->vt = VT_BSTR;
  args[0]->bstrVal = SysAllocString(L"3");
  args[1]->vt = VT_I4;
  args[1]->lVal = 2;
  // Bitwise copies: `args` still owns the BSTR and frees it, not the call.
  VARIANT raw[2] = {*args[0], *args[1]};
  DISPPARAMS params = {raw, nullptr, 2, 0};
  Variant result;
  ASSERT_EQ(soma->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.get(), nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result->vt, VT_I4);
  EXPECT_EQ(result->lVal, 5);
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  ASSERT_EQ(soma->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, result.Put(), nullptr,
                         nullptr),
            S_OK);
  // One Somar call so far.
  EXPECT_EQ(result->lVal, 1);
  EXPECT_EQ(soma->Invoke(1, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Put(), nullptr,
                         nullptr),
            DISP_E_UNKNOWNINTERFACE);
  // No member has dispid 9.
  EXPECT_EQ(soma->Invoke(9, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result.Put(), nullptr, nullptr),
            DISP_E_MEMBERNOTFOUND);
}

}  // namespace
}  // namespace vexa::platform::com
