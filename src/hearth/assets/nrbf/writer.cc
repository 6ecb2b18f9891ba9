/*
 * Serialises a manifest into bytes, using a work queue instead of recursion. Run emits the header,
 * library and root, then drains the queue, and writing one item may schedule more. An object's id
 * is reserved when it is scheduled, so references go out before the record they point to. Ids,
 * known strings and class metadata are shared by all the Write overloads, so changing the order of
 * calls changes the numbers in the output.
 */
#include "hearth/assets/nrbf/writer.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <variant>

#include "hearth/assets/nrbf/byte_writer.h"
#include "hearth/assets/nrbf/types.h"

namespace hearth::nrbf {
namespace {

// Must equal the second id Run draws: the root takes 1 and the library 2. Drawing another id
// before them would break each class's library link.
constexpr std::int32_t kLibraryId = 2;

std::uint8_t Rec(RecordType t) {
  return static_cast<std::uint8_t>(t);
}
std::uint8_t Bin(BinaryType t) {
  return static_cast<std::uint8_t>(t);
}
std::uint8_t Prim(PrimitiveType t) {
  return static_cast<std::uint8_t>(t);
}

class ManifestWriter {
 public:
  ManifestWriter(const Manifest& m, std::string_view library) : m_(m), library_(library) {}

  std::vector<std::uint8_t> Run() {
    w_.U8(Rec(RecordType::SerializedStreamHeader));
    // Root id, header id, major and minor version. The root id is written before it is drawn, so
    // it must match the starting value of next_.
    w_.I32(1);
    w_.I32(-1);
    w_.I32(1);
    w_.I32(0);
    const std::int32_t rootId = next_++;
    w_.U8(Rec(RecordType::BinaryLibrary));
    w_.I32(next_++);
    w_.String(library_);
    WriteRoot(rootId);
    // Ends because scheduling has a fixed depth: class arrays add records, bundle records add
    // their deps, and the other items add nothing.
    while (!queue_.empty()) {
      Pending p = queue_.front();
      queue_.pop_front();
      std::visit([&](auto item) { Write(p.id, item); }, p.item);
    }
    w_.U8(Rec(RecordType::MessageEnd));
    return std::move(w_.bytes());
  }

 private:
  // Points into the manifest, which must stay unchanged until the queue is empty.
  struct StringArray {
    const std::vector<std::string>* items;
  };
  // Empty tags that only select a Write overload; the items come from m_.
  struct AssetArray {};
  struct BundleArray {};
  struct Deps {
    const std::vector<std::int32_t>* items;
  };
  using Item =
      std::variant<StringArray, AssetArray, BundleArray, Deps, const AssetRef*, const BundleRef*>;
  struct Pending {
    std::int32_t id;
    Item item;
  };

  std::int32_t Schedule(Item item) {
    const std::int32_t id = next_++;
    queue_.push_back({id, item});
    return id;
  }

  void Reference(std::int32_t id) {
    w_.U8(Rec(RecordType::MemberReference));
    w_.I32(id);
  }

  void ClassTypeInfo(std::string_view name) {
    w_.String(name);
    w_.I32(kLibraryId);
  }

  // The candidate id is stored first, and next_ moves on only if the string is new. With
  // activeVariants {"hd", "hd"} the root has used ids up to 6, so the first "hd" gets 7 and the
  // second becomes a reference to 7. The map keeps a view of s, so pass manifest strings, never
  // temporaries.
  void InlineString(const std::string& s) {
    auto [it, fresh] = strings_.try_emplace(s, next_);
    if (!fresh) return Reference(it->second);
    w_.U8(Rec(RecordType::BinaryObjectString));
    w_.I32(next_++);
    w_.String(s);
  }

  void WriteRoot(std::int32_t id) {
    w_.U8(Rec(RecordType::ClassWithMembersAndTypes));
    w_.I32(id);
    w_.String(kManifestClassName);
    w_.I32(4);
    for (const char* n : {"activeVariants", "dirs", "assets", "bundles"}) w_.String(n);
    for (BinaryType t :
         {BinaryType::StringArray, BinaryType::StringArray, BinaryType::Class, BinaryType::Class}) {
      w_.U8(Bin(t));
    }
    // Extra type data follows all the type codes, in member order. String arrays have none, so
    // only the last two members appear here.
    ClassTypeInfo(std::string(kAssetRefClassName) + "[]");
    ClassTypeInfo(std::string(kBundleRefClassName) + "[]");
    // The library of the root class itself, after those of its member types.
    w_.I32(kLibraryId);
    Reference(Schedule(StringArray{&m_.activeVariants}));
    Reference(Schedule(StringArray{&m_.dirs}));
    Reference(Schedule(AssetArray{}));
    Reference(Schedule(BundleArray{}));
  }

  void Write(std::int32_t id, StringArray a) {
    w_.U8(Rec(RecordType::ArraySingleString));
    w_.I32(id);
    w_.I32(static_cast<std::int32_t>(a.items->size()));
    for (const std::string& s : *a.items) InlineString(s);
  }

  void Write(std::int32_t id, Deps d) {
    w_.U8(Rec(RecordType::ArraySinglePrimitive));
    w_.I32(id);
    w_.I32(static_cast<std::int32_t>(d.items->size()));
    w_.U8(Prim(PrimitiveType::Int32));
    for (std::int32_t v : *d.items) w_.I32(v);
  }

  // One dimension, so one length and no lower bounds. Nothing else draws an id during the loop, so
  // the items get consecutive ids.
  template <class Record>
  void WriteClassArray(std::int32_t id, const std::vector<Record>& items, std::string_view cls) {
    w_.U8(Rec(RecordType::BinaryArray));
    w_.I32(id);
    w_.U8(static_cast<std::uint8_t>(BinaryArrayType::Single));
    w_.I32(1);
    w_.I32(static_cast<std::int32_t>(items.size()));
    w_.U8(Bin(BinaryType::Class));
    ClassTypeInfo(cls);
    for (const Record& r : items) Reference(Schedule(&r));
  }

  void Write(std::int32_t id, AssetArray) { WriteClassArray(id, m_.assets, kAssetRefClassName); }
  void Write(std::int32_t id, BundleArray) { WriteClassArray(id, m_.bundles, kBundleRefClassName); }

  // The first instance of a class carries its metadata; later ones point back at it.
  bool Header(std::int32_t id, std::int32_t& metadataId) {
    // Ids start at 1, so 0 can mean that no instance has been written yet.
    if (metadataId != 0) {
      w_.U8(Rec(RecordType::ClassWithId));
      w_.I32(id);
      w_.I32(metadataId);
      // Tells the caller to skip names and types; the member values follow in both cases, in the
      // order first declared.
      return false;
    }
    metadataId = id;
    w_.U8(Rec(RecordType::ClassWithMembersAndTypes));
    w_.I32(id);
    return true;
  }

  void Write(std::int32_t id, const AssetRef* r) {
    if (Header(id, assetMeta_)) {
      w_.String(kAssetRefClassName);
      w_.I32(3);
      for (const char* n : {"name", "bundle", "dir"}) w_.String(n);
      for (BinaryType t : {BinaryType::String, BinaryType::Primitive, BinaryType::Primitive}) {
        w_.U8(Bin(t));
      }
      w_.U8(Prim(PrimitiveType::Int32));
      w_.U8(Prim(PrimitiveType::Int32));
      w_.I32(kLibraryId);
    }
    InlineString(r->name);
    w_.I32(r->bundle);
    w_.I32(r->dir);
  }

  void Write(std::int32_t id, const BundleRef* r) {
    if (Header(id, bundleMeta_)) {
      w_.String(kBundleRefClassName);
      w_.I32(5);
      for (const char* n : {"name", "id", "deps", "len", "hash"}) w_.String(n);
      for (BinaryType t : {BinaryType::String, BinaryType::Primitive, BinaryType::PrimitiveArray,
                           BinaryType::Primitive, BinaryType::String}) {
        w_.U8(Bin(t));
      }
      // One code each for id, the items of deps, and len; the two strings need none.
      w_.U8(Prim(PrimitiveType::Int32));
      w_.U8(Prim(PrimitiveType::Int32));
      w_.U8(Prim(PrimitiveType::Int64));
      w_.I32(kLibraryId);
    }
    InlineString(r->name);
    w_.I32(r->id);
    Reference(Schedule(Deps{&r->deps}));
    w_.I64(r->len);
    InlineString(r->hash);
  }

  const Manifest& m_;
  std::string_view library_;
  ByteWriter w_;
  std::int32_t next_ = 1;
  std::int32_t assetMeta_ = 0;
  std::int32_t bundleMeta_ = 0;
  std::deque<Pending> queue_;
  // Keys view the manifest's own strings, and values are the ids they were written under.
  std::unordered_map<std::string_view, std::int32_t> strings_;
};

}  // namespace

std::vector<std::uint8_t> WriteManifest(const Manifest& manifest, std::string_view library) {
  return ManifestWriter(manifest, library).Run();
}

}  // namespace hearth::nrbf
