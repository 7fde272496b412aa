// Ref<T>: an owning reference to a reference-counted runtime object.
//
// Objects count their owners; a Ref is one owner. makeRef<T>(...) makes a
// new object whose only owner is the returned Ref; adopt() takes over a
// reference someone already counted. A plain T* never owns.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace platform {

class Object;
void retainObject(const Object* object) noexcept;
void releaseObject(const Object* object) noexcept;
// Takes an owner's share unless the last owner has already let go (the
// object is then being destroyed): for tables that know objects without
// owning them.
bool retainObjectIfAlive(const Object* object) noexcept;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Takes a new owner's share of an object that others own too.
  explicit Ref(T* p) : p_(p) { retain(); }
  Ref(const Ref& other) : p_(other.p_) { retain(); }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : p_(other.get()) { retain(); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : p_(other.leak()) {}
  ~Ref() { drop(); }

  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Takes over a reference that was already counted for the caller.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }
  // Gives up ownership without releasing: the caller now holds the count.
  T* leak() { return std::exchange(p_, nullptr); }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { Ref().swap(*this); }
  void swap(Ref& other) noexcept { std::swap(p_, other.p_); }

  friend bool operator==(const Ref& a, const Ref& b) { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  void retain() {
    if (p_) retainObject(p_);
  }
  void drop() {
    if (p_) releaseObject(std::exchange(p_, nullptr));
  }
  T* p_ = nullptr;
};

template <class T, class... A>
Ref<T> makeRef(A&&... args) {
  return Ref<T>::adopt(new T(std::forward<A>(args)...));
}

// A new owner's share of an object held by a plain pointer (null stays null).
template <class T>
Ref<T> retained(T* p) {
  return Ref<T>(p);
}

}  // namespace platform
