// Ref<T>: the owner of one reference to a reference-counted object.
//
// Every reference-counted object of the product family (a database, a
// query, a results store, ...) is handed out by its Create function or by a
// search with one reference that belongs to the caller, and is destroyed by
// the Release() that gives back the last one. A Ref adopts such a reference
// and gives it back when it is destroyed, so a reference is never leaked
// when the code between creation and release throws:
//
//   Ref<SorvQuery> query = Adopt(SorvQuery::Create(eQueryTypeBoth));
//   Ref<ResultsStore> results(db->SearchForRecord(query.get()));
//
// Made from a pointer, a Ref adopts (like std::unique_ptr, whose reset and
// release it mirrors); Share() adds a reference of its own instead. Copying
// a Ref adds a reference (AddRefCount()); moving hands it over. T needs
// AddRefCount() and Release().
//
// Thread safety: a Ref is a value; two threads may copy and destroy Refs
// to the same object at once as far as T's counter is atomic (RefCounter's
// and the results store's are). One Ref object is used by one thread at a
// time.
#ifndef PELK_REF_H_
#define PELK_REF_H_

#include <cstddef>
#include <utility>

namespace Pelk {

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT: a null Ref reads like a null pointer

  // Takes over the reference the caller holds on `object` (null allowed):
  // the object's count is not changed now and drops by one when the Ref
  // goes.
  explicit Ref(T* object) : object_(object) {}
  static Ref Adopt(T* object) { return Ref(object); }
  // Adds a reference of its own to `object` (null allowed).
  static Ref Share(T* object) {
    if (object) object->AddRefCount();
    return Ref(object);
  }

  Ref(const Ref& other) : object_(other.object_) {
    if (object_) object_->AddRefCount();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Releases the object held and adopts `object` instead.
  void reset(T* object = nullptr) { Ref(object).swap(*this); }
  // Hands the reference back to the caller, who must release it; the Ref
  // becomes null.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }
  void swap(Ref& other) noexcept { std::swap(object_, other.object_); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }

 private:
  T* object_ = nullptr;
};

// Adopt(Create(...)): the Ref type is deduced from the pointer.
template <class T>
Ref<T> Adopt(T* object) {
  return Ref<T>::Adopt(object);
}

}  // namespace Pelk

#endif  // PELK_REF_H_
