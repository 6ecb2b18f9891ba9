/*
 * Copies a decoded object graph into plain manifest records by walking down from the root object.
 * Root dispatches on member names and hands each value to a converter; arrays of records go
 * through RecordArray to a Fill overload, which dispatches on names again. The converters throw
 * DecodeFailure on a mismatch, so no error codes are passed along, and Bind catches it at the
 * public edge and turns it into a Result. Strings and numbers are copied, so the manifest does not
 * point into the graph.
 */
#include "hearth/assets/nrbf/binder.h"

#include <limits>
#include <string>
#include <type_traits>

#include "hearth/assets/nrbf/byte_reader.h"
#include "hearth/assets/nrbf/reader.h"

namespace hearth {
namespace {

using nrbf::ByteReader;
using nrbf::ClassObject;
using nrbf::Graph;
using nrbf::Value;

// Lives for one Bind call: it holds the graph by reference, and a mismatch leaves it as a
// DecodeFailure, so it has to run inside a try block like the one in Bind.
class Binder {
 public:
  explicit Binder(const Graph& g) : g_(g) {}

  Manifest Root() {
    const ClassObject* root = g_.FindObject(g_.rootId);
    // FindObject also gives null when the id names an array or a string. With no object there is
    // no record offset to report, hence 0.
    if (root == nullptr) ByteReader::FailAt(0, "the root is not a class object");
    Expect(*root, kManifestClassName);
    Manifest m;
    ForEachMember(*root, [&](std::string_view name, const Value& v) {
      if (name == "activeVariants") {
        m.activeVariants = StringArray(v, *root, name);
      } else if (name == "dirs") {
        m.dirs = StringArray(v, *root, name);
      } else if (name == "assets") {
        m.assets = RecordArray<AssetRef>(v, *root, name);
      } else if (name == "bundles") {
        m.bundles = RecordArray<BundleRef>(v, *root, name);
      }
    });
    return m;
  }

 private:
  // Pairs names with values by position and stops at the shorter list. If a name occurs twice, the
  // callback runs for both and the later value overwrites the earlier one.
  template <class F>
  void ForEachMember(const ClassObject& object, F&& f) {
    const auto& names = g_.ClassOf(object).memberNames;
    for (std::size_t i = 0; i < names.size() && i < object.members.size(); ++i) {
      f(names[i], object.members[i]);
    }
  }

  void Expect(const ClassObject& object, std::string_view className) {
    const std::string& name = g_.ClassOf(object).name;
    if (name != className) {
      ByteReader::FailAt(object.offset, "object " + std::to_string(object.id) + " is a " + name +
                                            ", not a " + std::string(className));
    }
  }

  // Reports the owner's offset, since a Value carries none of its own. Being noreturn lets the
  // converters end on this call without a return value.
  [[noreturn]] void WrongKind(const ClassObject& owner, std::string_view member,
                              const char* expected) {
    ByteReader::FailAt(owner.offset, "member " + std::string(member) + " of " +
                                         g_.ClassOf(owner).name + " is not " + expected);
  }

  std::string String(const Value& v, const ClassObject& owner, std::string_view member) {
    if (std::holds_alternative<nrbf::Null>(v)) return {};
    if (const auto* ref = std::get_if<nrbf::Ref>(&v)) {
      if (const auto* s = g_.FindString(ref->id)) return s->value;
    }
    WrongKind(owner, member, "a string");
  }

  template <class Int>
  static bool ToInt(const Value& v, Int& out) {
    return std::visit(
        [&out](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          // bool counts as an integral type in C++, so it is shut out by name. std::in_range
          // compares by value across signedness: a UInt32 of 3000000000 fails for a 32-bit Int but
          // fits the 64-bit len.
          if constexpr (std::is_integral_v<X> && !std::is_same_v<X, bool>) {
            if (std::in_range<Int>(x)) {
              out = static_cast<Int>(x);
              return true;
            }
          }
          return false;
        },
        v);
  }

  // Unlike String and Array, this takes no Null: a null number is an error, also as an item of
  // IntArray.
  template <class Int>
  Int Integer(const Value& v, const ClassObject& owner, std::string_view member) {
    Int out{};
    if (!ToInt(v, out)) WrongKind(owner, member, "an integer in range");
    return out;
  }

  // Null binds as an empty array; otherwise a one-dimensional array of any record kind.
  const nrbf::ArrayObject* Array(const Value& v, const ClassObject& owner,
                                 std::string_view member) {
    if (std::holds_alternative<nrbf::Null>(v)) return nullptr;
    if (const auto* ref = std::get_if<nrbf::Ref>(&v)) {
      if (const auto* a = g_.FindArray(ref->id); a != nullptr && a->lengths.size() == 1) return a;
    }
    WrongKind(owner, member, "a one-dimensional array");
  }

  std::vector<std::string> StringArray(const Value& v, const ClassObject& owner,
                                       std::string_view member) {
    std::vector<std::string> out;
    if (const auto* a = Array(v, owner, member)) {
      out.reserve(a->items.size());
      for (const Value& item : a->items) out.push_back(String(item, owner, member));
    }
    return out;
  }

  std::vector<std::int32_t> IntArray(const Value& v, const ClassObject& owner,
                                     std::string_view member) {
    std::vector<std::int32_t> out;
    if (const auto* a = Array(v, owner, member)) {
      out.reserve(a->items.size());
      for (const Value& item : a->items) out.push_back(Integer<std::int32_t>(item, owner, member));
    }
    return out;
  }

  template <class Record>
  std::vector<Record> RecordArray(const Value& v, const ClassObject& owner,
                                  std::string_view member) {
    std::vector<Record> out;
    if (const auto* a = Array(v, owner, member)) {
      out.reserve(a->items.size());
      for (const Value& item : a->items) {
        // The slot is added before the null check so that positions hold: items of ref, null, ref
        // give three records, the middle one default.
        out.emplace_back();
        if (std::holds_alternative<nrbf::Null>(item)) continue;
        const auto* ref = std::get_if<nrbf::Ref>(&item);
        const ClassObject* object = ref ? g_.FindObject(ref->id) : nullptr;
        if (object == nullptr) WrongKind(owner, member, "an array of class objects");
        Fill(*object, out.back());
      }
    }
    return out;
  }

  void Fill(const ClassObject& object, AssetRef& r) {
    Expect(object, kAssetRefClassName);
    ForEachMember(object, [&](std::string_view name, const Value& v) {
      if (name == "name") {
        r.name = String(v, object, name);
      } else if (name == "bundle") {
        r.bundle = Integer<std::int32_t>(v, object, name);
      } else if (name == "dir") {
        r.dir = Integer<std::int32_t>(v, object, name);
      }
    });
  }

  void Fill(const ClassObject& object, BundleRef& r) {
    Expect(object, kBundleRefClassName);
    ForEachMember(object, [&](std::string_view name, const Value& v) {
      if (name == "name") {
        r.name = String(v, object, name);
      } else if (name == "id") {
        r.id = Integer<std::int32_t>(v, object, name);
      } else if (name == "deps") {
        r.deps = IntArray(v, object, name);
      } else if (name == "len") {
        r.len = Integer<std::int64_t>(v, object, name);
      } else if (name == "hash") {
        r.hash = String(v, object, name);
      }
    });
  }

  const Graph& g_;
};

}  // namespace

// Only DecodeFailure is caught; other exceptions, such as std::bad_alloc, pass to the caller.
nrbf::Result<Manifest> UBinder::Bind(const nrbf::Graph& graph) {
  try {
    return Binder(graph).Root();
  } catch (nrbf::DecodeFailure& failure) {
    return std::move(failure.error);
  }
}

nrbf::Result<Manifest> UBinder::Decode(std::span<const std::uint8_t> bytes) {
  auto graph = nrbf::Decode(bytes);
  if (!graph) return graph.error();
  return Bind(*graph);
}

}  // namespace hearth
