#pragma once
// Liveness for engine objects. A `Weak<T>` answers null once its object has been destroyed
// (by the engine's Destroy or by deletion), so scripts and routines can hold objects safely.
// Main thread only.

#include <memory>

namespace kiln {

class Object {
 public:
  Object() : life_(std::make_shared<Life>()) {}
  virtual ~Object() { life_->alive = false; }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // False from the moment the object is destroyed, even while its memory still exists.
  bool alive() const { return life_->alive; }

 protected:
  void MarkDestroyed() { life_->alive = false; }

 private:
  template <class T>
  friend class Weak;
  struct Life {
    bool alive = true;
  };
  std::shared_ptr<Life> life_;
};

template <class T>
class Weak {
 public:
  Weak() = default;
  Weak(T* object) : ptr_(object), life_(object ? object->Object::life_ : nullptr) {}
  template <class U>
  Weak(const Weak<U>& other) : ptr_(other.ptr_), life_(other.life_) {}

  T* get() const { return life_ && life_->alive ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool expired() const { return get() == nullptr; }
  void reset() { *this = Weak(); }
  friend bool operator==(const Weak& a, const Weak& b) { return a.ptr_ == b.ptr_; }

 private:
  template <class U>
  friend class Weak;
  T* ptr_ = nullptr;
  std::shared_ptr<Object::Life> life_;
};

}  // namespace kiln
