/*
 * Stores and looks up strings in maps keyed by text, by number, or by an outer and an inner key.
 * Maps from text to text go through the shared Put() and Find(), and the two-level clears through
 * ClearInner(), whose answer tells the caller whether to erase the outer entry too.
 */
#include "hearth/util/string_cache.h"

#include <limits>

#include "hearth/runtime/runtime.h"

namespace hearth {
namespace {
// Reserved as the clear-all key: a string stored under it can be read back, but clearing it
// empties the whole map.
constexpr std::int32_t kClearAllInt = std::numeric_limits<std::int32_t>::max();
}

StringCache& StringCache::Instance() {
  return Runtime::Current().State<StringCache>();
}

// Looks up with the view first, so overwriting an entry builds no key string; only a new key is
// copied.
void StringCache::Put(InnerMap& map, std::string_view key, std::string val) {
  if (auto it = map.find(key); it != map.end())
    it->second = std::move(val);
  else
    map.emplace(std::string(key), std::move(val));
}

const std::string* StringCache::Find(const InnerMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

bool StringCache::ClearInner(InnerMap& inner, std::string_view key2) {
  // `inner` is left untouched here, because the caller erases the whole outer entry on true.
  if (key2.empty()) return true;
  if (auto it = inner.find(key2); it != inner.end()) inner.erase(it);
  return inner.empty();
}

void StringCache::SetStringCache(std::string_view key, std::string val) {
  Put(strTodic, key, std::move(val));
}

const std::string* StringCache::GetStringCache(std::string_view key) const {
  return Find(strTodic, key);
}

void StringCache::ClearStringCache(std::string_view key) {
  if (key.empty()) {
    strTodic.clear();
  } else if (auto it = strTodic.find(key); it != strTodic.end()) {
    strTodic.erase(it);
  }
}

void StringCache::SetIntCache(std::int32_t key, std::string val) {
  intTodic.insert_or_assign(key, std::move(val));
}

const std::string* StringCache::GetIntCache(std::int32_t key) const {
  auto it = intTodic.find(key);
  return it == intTodic.end() ? nullptr : &it->second;
}

void StringCache::ClearIntCache(std::int32_t key) {
  if (key == kClearAllInt)
    intTodic.clear();
  else
    intTodic.erase(key);
}

// References into an unordered_map survive rehashing, so earlier answers stay valid as more
// numbers are added.
const std::string& StringCache::GetNumStr(std::int32_t num) {
  auto it = numStrDic.find(num);
  if (it == numStrDic.end()) it = numStrDic.emplace(num, std::to_string(num)).first;
  return it->second;
}

void StringCache::SetStrStrCache(std::string_view key, std::string_view key2, std::string val) {
  auto it = strToStrDic.find(key);
  if (it == strToStrDic.end()) it = strToStrDic.emplace(std::string(key), InnerMap{}).first;
  Put(it->second, key2, std::move(val));
}

const std::string* StringCache::GetStrStrCache(std::string_view key, std::string_view key2) const {
  // A find() rather than operator[], so asking for a missing key leaves no empty inner map behind.
  auto it = strToStrDic.find(key);
  return it == strToStrDic.end() ? nullptr : Find(it->second, key2);
}

void StringCache::ClearStrStrCache(std::string_view key, std::string_view key2) {
  if (key.empty()) {
    strToStrDic.clear();
    return;
  }
  auto it = strToStrDic.find(key);
  // With "x" and "y" stored under "a", clearing "x" keeps "a", and clearing "y" next removes "a"
  // as well.
  if (it != strToStrDic.end() && ClearInner(it->second, key2)) strToStrDic.erase(it);
}

void StringCache::SetIntStrCache(std::int32_t key, std::string_view key2, std::string val) {
  // operator[] creates the inner map when `key` is new.
  Put(intToStrDic[key], key2, std::move(val));
}

const std::string* StringCache::GetIntStrCache(std::int32_t key, std::string_view key2) const {
  auto it = intToStrDic.find(key);
  return it == intToStrDic.end() ? nullptr : Find(it->second, key2);
}

void StringCache::ClearIntStrCache(std::int32_t key, std::string_view key2) {
  if (key == kClearAllInt) {
    intToStrDic.clear();
    return;
  }
  auto it = intToStrDic.find(key);
  if (it != intToStrDic.end() && ClearInner(it->second, key2)) intToStrDic.erase(it);
}

}  // namespace hearth
