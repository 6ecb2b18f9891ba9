/*
 * Turns decoded graphs and manifests into JSON text with rapidjson's streaming writer. InspectJson
 * decodes the bytes, looks at the class name of the root object and picks either the manifest form
 * or the generic one. The generic form is a depth-first walk by GraphJson, in which Node, Object,
 * Array and Val call each other; a set of ids already written breaks cycles and a queue takes the
 * nodes met too deep. Strings that come from the stream pass through Text or Key, which repair bad
 * UTF-8 before the writer sees it.
 */
#include "hearth/assets/nrbf/json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>

#include "hearth/assets/nrbf/binder.h"
#include "hearth/assets/nrbf/reader.h"

namespace hearth::nrbf {
namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The root is written at depth 0, so depths 0 to 63 are written in place and a node met at depth
// 64 is queued. This bounds the recursion, since each level costs several stack frames.
constexpr int kMaxNesting = 64;

void AppendUtf8(std::string& out, char32_t c) {
  // Surrogates and values above 0x10FFFF have no UTF-8 form, and a Char can hold any 32-bit code.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For U+20AC the three bytes are E2 (0xE0 | 2), 82 (0x80 | 2) and AC (0x80 | 0x2C).
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], or 0.
std::size_t ValidSequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  // The leading one bits of the first byte give the length. A stray continuation byte (10xxxxxx)
  // or a byte from F8 up matches no pattern and gives 0.
  std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  // Keeps only the payload bits of the first byte: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(i + k) & 0x3F);
  }
  // The smallest code point that needs n bytes, indexed by n. It rejects overlong forms: C0 80
  // decodes to 0, which is below 0x80.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMin[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

// Writes `s` as a JSON string (or key), replacing invalid UTF-8.
void Text(JsonWriter& w, std::string_view s, bool key = false) {
  const auto put = [&](std::string_view t) {
    const auto n = static_cast<rapidjson::SizeType>(t.size());
    (void)(key ? w.Key(t.data(), n) : w.String(t.data(), n));
  };
  // Text that is valid throughout is written straight from `s`; a copy is made only from the first
  // bad byte on.
  std::size_t i = 0;
  while (i < s.size() && ValidSequence(s, i) != 0) i += ValidSequence(s, i);
  if (i == s.size()) return put(s);
  std::string clean(s.substr(0, i));
  while (i < s.size()) {
    std::size_t n = ValidSequence(s, i);
    if (n == 0) {
      AppendUtf8(clean, 0xFFFD);
      // Moving one byte at a time gives one U+FFFD per bad byte and loses no valid text after it:
      // a cut-off E2 82 at the end becomes two of them.
      ++i;
    } else {
      clean.append(s.substr(i, n));
      i += n;
    }
  }
  put(clean);
}

void Key(JsonWriter& w, std::string_view k) {
  Text(w, k, true);
}

void Number(JsonWriter& w, double d) {
  // JSON has no literal for NaN or the infinities, and the writer's Double refuses them by
  // default, which would leave a key without a value. They go out as strings instead.
  if (std::isfinite(d)) {
    w.Double(d);
  } else {
    w.String(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
  }
}

std::string TypeLabel(const TypeInfo& t) {
  switch (t.type) {
    case BinaryType::Primitive:
      return std::string(PrimitiveTypeName(t.primitive));
    case BinaryType::PrimitiveArray:
      return std::string(PrimitiveTypeName(t.primitive)) + "[]";
    case BinaryType::SystemClass:
    case BinaryType::Class:
      // This name comes from the stream unrepaired, so callers must write the label through Text.
      return t.className;
    case BinaryType::ObjectArray:
      return "Object[]";
    case BinaryType::StringArray:
      return "String[]";
    default:
      return std::string(BinaryTypeName(t.type));
  }
}

// Writes one graph once: the ids written and queued carry over from call to call, so a second Run
// would give mostly references.
class GraphJson {
 public:
  GraphJson(const Graph& g, JsonWriter& w) : g_(g), w_(w) {}

  void Run() {
    w_.StartObject();
    Key(w_, "kind");
    w_.String("nrbf");
    Key(w_, "root");
    // Node writes null for an id the graph does not hold, as with root id 0 in a stream that has
    // only a message.
    Node(g_.rootId, 0);
    if (g_.message) Message(*g_.message);
    if (!deferred_.empty()) {
      Key(w_, "objects");
      w_.StartArray();
      // Writing a queued node starts again at depth 0 and may queue more, so the queue is drained
      // until it stays empty.
      while (!deferred_.empty()) {
        const std::int32_t id = deferred_.front();
        deferred_.pop_front();
        // An id can be queued twice, or be written in place by a shorter path after it was queued.
        if (!emitted_.contains(id)) Node(id, 0);
      }
      w_.EndArray();
    }
    w_.EndObject();
  }

 private:
  void Node(std::int32_t id, int depth) {
    // Strings refer to nothing, so they are repeated in full at each mention and are neither
    // tracked nor limited by depth.
    if (const StringObject* s = g_.FindString(id)) return Text(w_, s->value);
    const auto kind = g_.KindOf(id);
    if (!kind) {
      w_.Null();
      return;
    }
    if (emitted_.contains(id) || depth >= kMaxNesting) {
      if (!emitted_.contains(id)) deferred_.push_back(id);
      w_.StartObject();
      Key(w_, "$ref");
      w_.Int(id);
      w_.EndObject();
      return;
    }
    // Marked before its contents are written, so that a member leading back here finds the id
    // taken and becomes a "$ref". Marking it afterwards would recurse through the cycle.
    emitted_.insert(id);
    if (*kind == NodeKind::Object) {
      Object(*g_.FindObject(id), depth);
    } else {
      Array(*g_.FindArray(id), depth);
    }
  }

  void Object(const ClassObject& o, int depth) {
    const ClassInfo& info = g_.ClassOf(o);
    w_.StartObject();
    Key(w_, "id");
    w_.Int(o.id);
    Key(w_, "class");
    Text(w_, info.name);
    Key(w_, "library");
    if (const std::string* lib = g_.LibraryName(info.libraryId)) {
      Text(w_, *lib);
    } else {
      w_.Null();
    }
    Key(w_, "members");
    w_.StartObject();
    // A class may name a member twice; JSON keys must differ, so the later ones get "#2", "#3".
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < o.members.size(); ++i) {
      // Relies on there being no more values than member names, which the decoder ensures by
      // reading exactly one value per name.
      const std::string& name = info.memberNames[i];
      const int n = ++seen[name];
      Key(w_, n == 1 ? name : name + "#" + std::to_string(n));
      Val(o.members[i], depth + 1);
    }
    w_.EndObject();
    w_.EndObject();
  }

  void Array(const ArrayObject& a, int depth) {
    w_.StartObject();
    Key(w_, "id");
    w_.Int(a.id);
    Key(w_, "array");
    w_.String(RecordTypeName(static_cast<std::uint8_t>(a.record)).data());
    Key(w_, "shape");
    w_.String(BinaryArrayTypeName(a.shape).data());
    Key(w_, "itemType");
    Text(w_, TypeLabel(a.itemType));
    Key(w_, "lengths");
    w_.StartArray();
    for (std::int32_t n : a.lengths) w_.Int(n);
    w_.EndArray();
    if (!a.lowerBounds.empty()) {
      Key(w_, "lowerBounds");
      w_.StartArray();
      for (std::int32_t n : a.lowerBounds) w_.Int(n);
      w_.EndArray();
    }
    Key(w_, "items");
    w_.StartArray();
    // The items stay one flat list even for several dimensions. With lengths [2,3], the element at
    // (1,2) is item 1*3+2 = 5.
    for (const Value& v : a.items) Val(v, depth + 1);
    w_.EndArray();
    w_.EndObject();
  }

  void Tagged(const char* tag, std::int64_t ticks) {
    Key(w_, tag);
    w_.Int64(ticks);
  }

  void Val(const Value& v, int depth) {
    std::visit(
        [&](const auto& x) {
          using X = std::decay_t<decltype(x)>;
          // The order of the tests matters: bool and uint64 are integral too, so they must come
          // before the general integer case. There the uint64 18446744073709551615 would turn into
          // -1.
          if constexpr (std::is_same_v<X, Null>) {
            w_.Null();
          } else if constexpr (std::is_same_v<X, Ref>) {
            Node(x.id, depth);
          } else if constexpr (std::is_same_v<X, bool>) {
            w_.Bool(x);
          } else if constexpr (std::is_same_v<X, std::uint64_t>) {
            w_.Uint64(x);
          } else if constexpr (std::is_integral_v<X>) {
            w_.Int64(x);
          } else if constexpr (std::is_floating_point_v<X>) {
            Number(w_, x);
          } else if constexpr (std::is_same_v<X, Char>) {
            std::string s;
            AppendUtf8(s, x.code);
            // Wrapped in an object so that a reader can tell a Char from a string of one
            // character; the other tagged types below follow the same idea.
            w_.StartObject();
            Key(w_, "char");
            Text(w_, s);
            w_.EndObject();
          } else if constexpr (std::is_same_v<X, Decimal>) {
            w_.StartObject();
            Key(w_, "decimal");
            Text(w_, x.text.view());
            w_.EndObject();
          } else if constexpr (std::is_same_v<X, DateTime>) {
            w_.StartObject();
            Tagged("dateTime", x.ticks);
            Key(w_, "kind");
            w_.Int(x.kind);
            w_.EndObject();
          } else if constexpr (std::is_same_v<X, TimeSpan>) {
            w_.StartObject();
            Tagged("timeSpan", x.ticks);
            w_.EndObject();
          } else {
            // Only String is left here. A new Value alternative without a `text` member would fail
            // to compile at this line.
            Text(w_, x.text.view());
          }
        },
        v);
  }

  void Message(const MethodMessage& m) {
    Key(w_, "message");
    w_.StartObject();
    Key(w_, "record");
    w_.String(RecordTypeName(static_cast<std::uint8_t>(m.record)).data());
    Key(w_, "flags");
    w_.Int(m.flags);
    if (m.record == RecordType::MethodCall) {
      Key(w_, "methodName");
      Text(w_, m.methodName);
      Key(w_, "typeName");
      Text(w_, m.typeName);
    }
    if (m.returnValue) {
      Key(w_, "returnValue");
      Val(*m.returnValue, 1);
    }
    if (m.callContext) {
      Key(w_, "callContext");
      Text(w_, *m.callContext);
    }
    Key(w_, "args");
    w_.StartArray();
    for (const Value& v : m.args) Val(v, 1);
    w_.EndArray();
    w_.EndObject();
  }

  const Graph& g_;
  JsonWriter& w_;
  // Ids of objects and arrays whose body has been started.
  std::unordered_set<std::int32_t> emitted_;
  // Ids met too deep, in the order met; may hold duplicates.
  std::deque<std::int32_t> deferred_;
};

void StringList(JsonWriter& w, const char* key, const std::vector<std::string>& items) {
  Key(w, key);
  w.StartArray();
  for (const std::string& s : items) Text(w, s);
  w.EndArray();
}

}  // namespace

std::string GraphToJson(const Graph& graph) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  GraphJson(graph, w).Run();
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string ManifestToJson(const Manifest& m) {
  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  Key(w, "kind");
  w.String("manifest");
  StringList(w, "activeVariants", m.activeVariants);
  StringList(w, "dirs", m.dirs);
  Key(w, "assets");
  w.StartArray();
  for (const AssetRef& a : m.assets) {
    w.StartObject();
    Key(w, "name");
    Text(w, a.name);
    Key(w, "bundle");
    w.Int(a.bundle);
    Key(w, "dir");
    w.Int(a.dir);
    w.EndObject();
  }
  w.EndArray();
  Key(w, "bundles");
  w.StartArray();
  for (const BundleRef& b : m.bundles) {
    w.StartObject();
    Key(w, "name");
    Text(w, b.name);
    Key(w, "id");
    w.Int(b.id);
    Key(w, "deps");
    w.StartArray();
    for (std::int32_t d : b.deps) w.Int(d);
    w.EndArray();
    Key(w, "len");
    w.Int64(b.len);
    Key(w, "hash");
    Text(w, b.hash);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

Result<std::string> InspectJson(std::span<const std::uint8_t> bytes) {
  auto graph = Decode(bytes);
  if (!graph) return graph.error();
  const ClassObject* root = graph->FindObject(graph->rootId);
  // A root that is an array or a string, or is absent, gives a null `root` and so the generic
  // form.
  if (root == nullptr || graph->ClassOf(*root).name != kManifestClassName) {
    return GraphToJson(*graph);
  }
  auto manifest = UBinder::Bind(*graph);
  // A root with the manifest's name that does not bind is reported as an error, with no fallback
  // to the generic form.
  if (!manifest) return manifest.error();
  return ManifestToJson(*manifest);
}

}  // namespace hearth::nrbf
