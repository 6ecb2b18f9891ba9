#pragma once
// An owning handle to one object of any type, remembering the object's exact run-time type,
// so that pools can keep objects of unrelated types side by side and hand each back typed.
// Move-only; destroying a handle that still holds an object destroys the object.

#include <memory>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace hearth {

class PooledObject {
 public:
  PooledObject() = default;

  // The exact type is the dynamic type for a polymorphic T, else T itself.
  template <class T>
  explicit PooledObject(std::unique_ptr<T> obj) {
    static_assert(!std::is_const_v<T> && !std::is_array_v<T>);
    if (!obj) return;
    if constexpr (std::is_polymorphic_v<T>) {
      type_ = typeid(*obj);
      object_ = dynamic_cast<void*>(obj.get());
    } else {
      type_ = typeid(T);
      object_ = obj.get();
    }
    owner_ = obj.release();
    delete_ = [](void* p) { delete static_cast<T*>(p); };
  }

  PooledObject(PooledObject&& other) noexcept { Swap(other); }
  PooledObject& operator=(PooledObject&& other) noexcept {
    PooledObject(std::move(other)).Swap(*this);
    return *this;
  }
  ~PooledObject() {
    if (owner_) delete_(owner_);
  }

  explicit operator bool() const { return object_ != nullptr; }
  // typeid(void) when empty.
  [[nodiscard]] std::type_index type() const { return type_; }

  // The object when its exact type is T, else nullptr (and the handle keeps it).
  template <class T>
  [[nodiscard]] std::unique_ptr<T> Take() {
    if (!object_ || type_ != std::type_index(typeid(T))) return nullptr;
    auto* typed = static_cast<T*>(object_);
    object_ = owner_ = nullptr;
    type_ = typeid(void);
    return std::unique_ptr<T>(typed);
  }

  template <class T>
  [[nodiscard]] T* Get() const {
    return object_ && type_ == std::type_index(typeid(T)) ? static_cast<T*>(object_) : nullptr;
  }

 private:
  void Swap(PooledObject& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(owner_, other.owner_);
    std::swap(delete_, other.delete_);
    std::swap(type_, other.type_);
  }

  void* object_ = nullptr;  // the complete object
  void* owner_ = nullptr;   // the same object as it was handed in, for deletion
  void (*delete_)(void*) = nullptr;
  std::type_index type_ = typeid(void);
};

}  // namespace hearth
