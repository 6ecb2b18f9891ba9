#pragma once
// A cache of built strings, so that hot paths (such as the resource-type paths of the asset
// registry) compose the same text once instead of every frame. Five independent maps: string
// and int32 keys, one- and two-level. The process-wide instance lives in the current runtime.
//
// Main thread only. A pointer answered by a get stays valid until that entry is overwritten
// or cleared.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hearth {

class StringCache {
 public:
  // The current runtime's instance, created empty on first use.
  static StringCache& Instance();

  // Sets overwrite; gets answer nullptr for a missing key. An empty key clears the whole map.
  void SetStringCache(std::string_view key, std::string val);
  [[nodiscard]] const std::string* GetStringCache(std::string_view key) const;
  void ClearStringCache(std::string_view key);

  // INT32_MAX as the key clears the whole map.
  void SetIntCache(std::int32_t key, std::string val);
  [[nodiscard]] const std::string* GetIntCache(std::int32_t key) const;
  void ClearIntCache(std::int32_t key);

  // The decimal text of `num`, built once and then reused.
  [[nodiscard]] const std::string& GetNumStr(std::int32_t num);

  // Two-level maps. A clear with the outer clear-all key (empty, or INT32_MAX) empties
  // everything; with an empty `key2` it drops the whole outer entry; otherwise it drops one
  // inner entry, and the outer entry with it once that leaves it empty.
  void SetStrStrCache(std::string_view key, std::string_view key2, std::string val);
  [[nodiscard]] const std::string* GetStrStrCache(std::string_view key,
                                                  std::string_view key2) const;
  void ClearStrStrCache(std::string_view key, std::string_view key2);

  void SetIntStrCache(std::int32_t key, std::string_view key2, std::string val);
  [[nodiscard]] const std::string* GetIntStrCache(std::int32_t key, std::string_view key2) const;
  void ClearIntStrCache(std::int32_t key, std::string_view key2);

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  template <class V>
  using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  using InnerMap = TextMap<std::string>;

  static void Put(InnerMap& map, std::string_view key, std::string val);
  static const std::string* Find(const InnerMap& map, std::string_view key);
  // Removes `key2` (or, when empty, everything) from `inner`; true when `inner` ended empty.
  static bool ClearInner(InnerMap& inner, std::string_view key2);

  InnerMap strTodic;
  std::unordered_map<std::int32_t, std::string> intTodic;
  std::unordered_map<std::int32_t, std::string> numStrDic;
  TextMap<InnerMap> strToStrDic;
  std::unordered_map<std::int32_t, InnerMap> intToStrDic;
};

}  // namespace hearth
