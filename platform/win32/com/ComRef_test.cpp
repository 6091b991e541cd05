/*
 * Tests ComRef's reference counting against CountedUnknown, which starts at one reference, shows
 * its count and sets a flag when the count reaches zero. Each test traces the count through
 * adopting, sharing, copying, moving, Put, Detach and As. Each ends with the flag set, showing
 * every reference was released exactly once.
 */
#include "platform/win32/com/ComRef.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/win32/com/ComTestObjects.h"

namespace vexa::platform::com {
namespace {

using testing::CountedUnknown;

TEST(ComRef, AdoptTakesTheReferenceAndReleasesItOnce) {
  bool gone = false;
  CountedUnknown counted(&gone);
  auto* object = &counted;
  {
    // Adopt takes the starting reference without an AddRef, so the count stays 1 and leaving the
    // scope releases it to 0.
    ComRef<IUnknown> ref = ComRef<IUnknown>::Adopt(object);
    EXPECT_EQ(object->refs(), 1u);
    EXPECT_EQ(ref.get(), object);
  }
  EXPECT_TRUE(gone);
}

TEST(ComRef, ShareCopyAndMoveCountEveryHolder) {
  bool gone = false;
  CountedUnknown counted(&gone);
  auto* object = &counted;
  {
    ComRef<IUnknown> shared = ComRef<IUnknown>::Share(object);
    EXPECT_EQ(object->refs(), 2u);
    ComRef<IUnknown> copy = shared;
    EXPECT_EQ(object->refs(), 3u);
    // Moving hands the reference over: the count stays 3 and `copy` is left empty.
    ComRef<IUnknown> moved = std::move(copy);
    EXPECT_EQ(object->refs(), 3u);
    EXPECT_FALSE(copy);
    copy = moved;  // assignment adds one, the old value (none) goes
    EXPECT_EQ(object->refs(), 4u);
    copy = ComRef<IUnknown>();
    EXPECT_EQ(object->refs(), 3u);
  }
  // Leaving the scope released `shared` and `moved`, while `copy` was empty: 3 - 2 = 1, the
  // starting reference.
  EXPECT_EQ(object->refs(), 1u);
  object->Release();
  EXPECT_TRUE(gone);
}

TEST(ComRef, PutReleasesWhatWasHeldBeforeTheCallFills) {
  bool firstGone = false, secondGone = false;
  CountedUnknown first(&firstGone), second(&secondGone);
  auto ref = ComRef<IUnknown>::Adopt(&first);
  // Put releases `first` (1 to 0) before handing out the slot, so a callee that fills the slot
  // leaks nothing.
  IUnknown** slot = ref.Put();
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(*slot, nullptr);
  *slot = &second;
  EXPECT_FALSE(secondGone);
  ref.Reset();
  EXPECT_TRUE(secondGone);
  ref.Reset();  // nothing held: nothing released
}

TEST(ComRef, DetachHandsTheReferenceOver) {
  bool gone = false;
  CountedUnknown counted(&gone);
  auto ref = ComRef<IUnknown>::Adopt(&counted);
  IUnknown* raw = ref.Detach();
  EXPECT_FALSE(ref);
  EXPECT_FALSE(gone);
  raw->Release();
  EXPECT_TRUE(gone);
}

TEST(ComRef, AsAnswersTheInterfaceOrNull) {
  bool gone = false;
  CountedUnknown counted(&gone);
  auto* object = &counted;
  auto ref = ComRef<IUnknown>::Adopt(object);
  {
    ComRef<IUnknown> same = ref.As<IUnknown>(IID_IUnknown);
    EXPECT_EQ(same.get(), object);
    EXPECT_EQ(object->refs(), 2u);
    // The failed QueryInterface adds no reference, so the count stays 2.
    ComRef<IClassFactory> none = ref.As<IClassFactory>();
    EXPECT_FALSE(none);
    EXPECT_EQ(object->refs(), 2u);
    EXPECT_FALSE(ComRef<IUnknown>().As<IClassFactory>());
  }
  IUnknown* out = nullptr;
  // Releasing `same` at the end of the scope took the count from 2 to 1; CopyTo adds one for the
  // out parameter, back to 2.
  ref.CopyTo(&out);
  EXPECT_EQ(out, object);
  EXPECT_EQ(object->refs(), 2u);
  out->Release();
  ref.Reset();
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vexa::platform::com
