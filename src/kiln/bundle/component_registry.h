#pragma once
// The component registry: which component types an object tree (a prefab or a scene stored as
// JSON) may name, how to add each to an object, and how to set its fields from the tree's
// values. A game registers its types once; instantiation looks them up by type name.
//
//   kiln::ComponentRegistry reg;
//   reg.Register<Spinner>("Spinner").Field("speed", &Spinner::speed).Field("axis", &Spinner::axis);
//
// Field values are plain JSON values (FieldValue); member fields of type bool, int, float,
// double, std::string, Vector2, Vector3, Vector4 and Color convert themselves. Main thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/game_object.h"
#include "kiln/core/math.h"

namespace kiln {

// A JSON value of a component field.
struct FieldValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<FieldValue> items;                            // Array
  std::vector<std::pair<std::string, FieldValue>> members;  // Object, in document order

  [[nodiscard]] const FieldValue* Member(std::string_view name) const;
};

// Converters used by member-pointer fields; false when the value has the wrong shape.
bool ReadField(const FieldValue& v, bool& out);
bool ReadField(const FieldValue& v, int& out);
bool ReadField(const FieldValue& v, float& out);
bool ReadField(const FieldValue& v, double& out);
bool ReadField(const FieldValue& v, std::string& out);
bool ReadField(const FieldValue& v, Vector2& out);
bool ReadField(const FieldValue& v, Vector3& out);
bool ReadField(const FieldValue& v, Vector4& out);
bool ReadField(const FieldValue& v, Color& out);

class ComponentRegistry {
 public:
  // Adds the component to the object; null when it cannot.
  using Factory = std::function<Component*(GameObject&)>;
  // Sets one field; false when the value does not fit.
  using Setter = std::function<bool(Component&, const FieldValue&)>;

  struct Type {
    Factory factory;
    std::map<std::string, Setter, std::less<>> fields;
  };

  template <class T>
  class Builder {
   public:
    Builder& Field(std::string name, Setter setter) {
      type_->fields[std::move(name)] = std::move(setter);
      return *this;
    }
    template <class M>
    Builder& Field(std::string name, M T::*member) {
      return Field(std::move(name), [member](Component& c, const FieldValue& v) {
        return ReadField(v, static_cast<T&>(c).*member);
      });
    }

   private:
    friend class ComponentRegistry;
    explicit Builder(Type* type) : type_(type) {}
    Type* type_;
  };

  // Registers (or replaces) the type under `name`.
  template <class T>
  Builder<T> Register(std::string name) {
    Type& t = types_[std::move(name)];
    t.factory = [](GameObject& g) -> Component* { return g.AddComponent<T>(); };
    t.fields.clear();
    return Builder<T>(&t);
  }
  void Register(std::string name, Factory factory) {
    Type& t = types_[std::move(name)];
    t.factory = std::move(factory);
    t.fields.clear();
  }

  [[nodiscard]] const Type* Find(std::string_view name) const;
  [[nodiscard]] bool Contains(std::string_view name) const { return Find(name) != nullptr; }

 private:
  std::map<std::string, Type, std::less<>> types_;
};

}  // namespace kiln
