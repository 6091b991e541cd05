/*
 * Tests the ownership rules of the small OLE Automation holders Variant, Bstr and ExcepInfo.
 * CountedUnknown objects, which start at one reference, are stored as Variant values, so a set
 * flag proves the Variant released them. ExcepInfo is driven with a local deferred fill-in
 * function.
 */
#include "platform/win32/com/Variant.h"

#include <gtest/gtest.h>

#include "platform/win32/com/Bstr.h"
#include "platform/win32/com/ComTestObjects.h"
#include "platform/win32/com/ExcepInfo.h"

namespace vexa::platform::com {
namespace {

using testing::CountedUnknown;

TEST(Variant, ClearsWhatItHoldsWhenItGoes) {
  bool gone = false;
  CountedUnknown counted(&gone);
  {
    Variant v;
    EXPECT_EQ(v->vt, VT_EMPTY);
    v->vt = VT_UNKNOWN;
    // There is no AddRef, so the Variant takes the starting reference, and clearing it on
    // destruction brings the count to 0.
    v->punkVal = &counted;
  }
  EXPECT_TRUE(gone);
}

TEST(Variant, PutClearsTheOldValueAndDetachKeepsIt) {
  bool firstGone = false, secondGone = false;
  CountedUnknown first(&firstGone), second(&secondGone);
  Variant v;
  v->vt = VT_UNKNOWN;
  v->punkVal = &first;
  // Put clears the old value, releasing `first`, and leaves the slot VT_EMPTY.
  VARIANT* slot = v.Put();
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(slot->vt, VT_EMPTY);
  slot->vt = VT_UNKNOWN;
  slot->punkVal = &second;
  // Detach hands `second` over without a Release, so only clearing `out` destroys it.
  VARIANT out = v.Detach();
  EXPECT_EQ(v->vt, VT_EMPTY);
  EXPECT_FALSE(secondGone);
  VariantClear(&out);
  EXPECT_TRUE(secondGone);
}

TEST(Bstr, TextOwnershipAndSlot) {
  EXPECT_EQ(Bstr().Text(), u"");
  EXPECT_EQ(Bstr().size(), 0u);
  // Eleven characters including an embedded NUL, which size and Text keep.
  Bstr text(std::u16string_view(u"Transa\u00e7\u00e3o\0b", 11));
  EXPECT_EQ(text.size(), 11u);
  EXPECT_EQ(text.Text(), std::u16string(u"Transa\u00e7\u00e3o\0b", 11));
  Bstr moved = std::move(text);
  EXPECT_EQ(text.get(), nullptr);
  EXPECT_EQ(moved.WText(), std::wstring(L"Transa\u00e7\u00e3o\0b", 11));
  // A callee that replaces the text through the slot frees the old one.
  BSTR* slot = moved.Slot();
  SysFreeString(*slot);
  *slot = SysAllocString(L"nova");
  EXPECT_EQ(moved.Text(), u"nova");
  BSTR raw = moved.Detach();
  EXPECT_EQ(moved.get(), nullptr);
  Bstr adopted = Bstr::Adopt(raw);
  EXPECT_EQ(adopted.get(), raw);
}

HRESULT STDAPICALLTYPE FillIn(EXCEPINFO* e) {
  e->bstrDescription = SysAllocString(L"preenchida");
  e->scode = E_ABORT;
  return S_OK;
}

TEST(ExcepInfo, CompleteRunsTheDeferredFillInOnce) {
  ExcepInfo e;
  EXPECT_EQ(e->bstrDescription, nullptr);
  e->pfnDeferredFillIn = &FillIn;
  // Complete runs the fill-in and clears its pointer, so the second call does nothing; the
  // destructor frees the description.
  e.Complete();
  EXPECT_EQ(e->scode, E_ABORT);
  EXPECT_EQ(std::wstring(e->bstrDescription), L"preenchida");
  EXPECT_EQ(e->pfnDeferredFillIn, nullptr);
  e.Complete();  // nothing left to fill in
}

}  // namespace
}  // namespace vexa::platform::com
