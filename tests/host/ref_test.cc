/*
 * Checks when reference-counted objects die, through Ref handles and through raw AddRefCount and
 * Release calls. The probe class raises a counter that belongs to the test, so each test declares
 * that counter first and it outlives the probes.
 */
#include "pelk/ref.h"

#include <gtest/gtest.h>

#include <utility>

#include "pelk/base.h"

namespace Pelk {
namespace {

// Counts its destructions, so a test sees exactly when the last reference
// went.
class Counted : public RefCounter {
 public:
  explicit Counted(int* destroyed) : destroyed_(destroyed) {}
  ~Counted() override { ++*destroyed_; }

  // Hands the caller one counted reference, to be given up through Adopt, a Ref constructor, reset
  // or Release.
  static Counted* Create(int* destroyed) {
    auto* object = new Counted(destroyed);
    object->AddRefCount();
    return object;
  }

 private:
  int* destroyed_;
};

TEST(Ref, AdoptsCopiesMovesAndReleasesOnce) {
  int destroyed = 0;
  {
    Ref<Counted> a = Adopt(Counted::Create(&destroyed));
    EXPECT_EQ(a->GetRefCount(), 1);  // adopting takes over the Create reference
    {
      Ref<Counted> b = a;
      EXPECT_EQ(a->GetRefCount(), 2);
      Ref<Counted> c = std::move(b);
      EXPECT_FALSE(b);
      EXPECT_EQ(c->GetRefCount(), 2);
      c = a;  // assigning a Ref to the same object keeps the count
      EXPECT_EQ(a->GetRefCount(), 2);
    }
    EXPECT_EQ(a->GetRefCount(), 1);
    // The count is 1 here, so an assignment that released before it added would destroy the
    // object.
    a = a;
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(Ref, ShareAddsAReferenceAndReleaseHandsItBack) {
  int destroyed = 0;
  Counted* raw = Counted::Create(&destroyed);
  {
    Ref<Counted> shared = Ref<Counted>::Share(raw);
    EXPECT_EQ(raw->GetRefCount(), 2);
  }
  EXPECT_EQ(raw->GetRefCount(), 1);
  Ref<Counted> owner = Adopt(raw);
  Counted* back = owner.release();
  EXPECT_FALSE(owner);
  EXPECT_EQ(back->GetRefCount(), 1);
  back->Release();
  EXPECT_EQ(destroyed, 1);

  Ref<Counted> none = nullptr;
  Ref<Counted> copy = none;
  EXPECT_FALSE(copy);
  EXPECT_EQ(Adopt<Counted>(nullptr), none);

  // The constructor and reset take over the raw pointer's reference without adding one. The
  // counter stood at 1, so replacing the first object makes it 2.
  Ref<Counted> first(Counted::Create(&destroyed));
  first.reset(Counted::Create(&destroyed));
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(first->GetRefCount(), 1);
  first.reset();
  EXPECT_EQ(destroyed, 3);
}

TEST(RefCount, AnObjectNeverGivenAReferenceGoesWithItsFirstRelease) {
  int destroyed = 0;
  // A new object counts 0, so Release takes it to -1.
  EXPECT_EQ((new Counted(&destroyed))->Release(), -1);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace Pelk
