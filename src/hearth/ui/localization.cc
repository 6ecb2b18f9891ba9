/*
 * Keeps one text table per runtime and answers key lookups from it. A lookup first selects the
 * stored language if none is current; selecting reads the file through loadFunction and passes it
 * to Set, which swaps in the table and saves the name. SetLanguage instead merges several files
 * and then broadcasts, so that listeners can look their keys up again. With the default loader the
 * script file reader has to be installed before the first lookup, because a name that failed to
 * load still counts as current and is not tried again.
 */
#include "hearth/ui/localization.h"

#include <algorithm>

#include "hearth/runtime/runtime.h"
#include "hearth/ui/localization_manager.h"
#include "kiln/bundle/assets.h"
#include "kiln/core/engine.h"
#include "kiln/core/key_value_store.h"

namespace hearth {
namespace {

// mOldDictionary is never null: it starts as an empty table and Set replaces a null one with a
// fresh table, so lookups dereference it unchecked. They do not read langKeyDic.
struct LocalizationState {
  std::string mLanguage;
  std::shared_ptr<TextTable> mOldDictionary = std::make_shared<TextTable>();
  std::vector<std::string> mLanguages;
  bool localizationHasBeenSet = false;
  LoadFunction loadFunction = [](const std::string& name) {
    return Localization::TestLoadFunction(name);
  };
  TextTable langKeyDic;
  std::shared_ptr<ScriptFileReader> scriptFile;
};

LocalizationState& State() {
  return Runtime::Current().State<LocalizationState>();
}

// The engine's persistent store; a runtime without an engine keeps nothing.
kiln::KeyValueStore* Store() {
  kiln::Engine* engine = Runtime::Current().engine();
  return engine ? &engine->prefs() : nullptr;
}

// Every selection stores its language; a durable write of the same value would only cost a
// flush of the store, and the update selects it at every start.
void StoreLanguage(const std::string& name) {
  auto* store = Store();
  if (!store) return;
  if (store->HasKey(Localization::kStoreKey) && store->GetString(Localization::kStoreKey) == name)
    return;
  store->SetString(Localization::kStoreKey, name);
}

// Loads the file `name` through loadFunction and makes it current; false when there is no
// such file (nothing changes) or the table ends up empty.
bool LoadAndSelect(const std::string& name) {
  auto& s = State();
  if (!name.empty()) {
    // Without a loader the built-in text resources would answer; this client has none.
    std::optional<std::string> bytes = s.loadFunction ? s.loadFunction(name) : std::nullopt;
    if (!bytes) return false;
    Localization::Set(name, *bytes);
  }
  if (!s.mOldDictionary->empty()) return true;
  s.mOldDictionary->clear();
  if (name.empty())
    if (auto* store = Store()) store->DeleteKey(Localization::kStoreKey);
  return false;
}

const std::string* Find(const TextTable& table, const std::string& key) {
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

std::string Localization::GetText(std::string_view key) {
  if (key.empty()) return std::string(key);
  auto& s = State();
  if (!s.localizationHasBeenSet) {
    auto* store = Store();
    language(store ? store->GetString(kStoreKey, kDefaultLanguage) : std::string(kDefaultLanguage));
  }
  const std::string k(key);
  // Bound only after the selection above, which may have replaced the table; a reference taken
  // earlier could point to a freed one.
  const TextTable& table = *State().mOldDictionary;
  if (const std::string* mobile = Find(table, k + " Mobile")) return *mobile;
  if (const std::string* text = Find(table, k)) return *text;
  return k;
}

// One left-to-right pass copies the pattern and does not rescan inserted parameters, so braces
// inside a parameter stay as they are. With parameters "a" and "b", "{1:N}/{{0}}" gives "b/{0}".
std::string Localization::Format(std::string_view key, const std::vector<std::string>& parameters) {
  const std::string pattern = GetText(key);
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      std::size_t j = i + 1, index = 0;
      // At most eight digits are read (j - i runs from 1 to 8), so index stays at or below
      // 99,999,999 and cannot overflow.
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && j - i < 9)
        index = index * 10 + static_cast<std::size_t>(pattern[j++] - '0');
      const std::size_t close = pattern.find('}', j);
      const bool tail =
          close != std::string::npos && (j == close || pattern[j] == ':' || pattern[j] == ',');
      if (j > i + 1 && tail && index < parameters.size()) {
        out += parameters[index];
        i = close;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string Localization::language() {
  auto& s = State();
  if (s.mLanguage.empty()) {
    // LoadLanguageConfig makes kDefaultLanguage current without consulting the store. Set saves
    // the name only once a file has loaded, so it is stored here as well for the case where there
    // is no file.
    LoadLanguageConfig();
    StoreLanguage(s.mLanguage);
    LoadAndSelect(s.mLanguage);
  }
  return s.mLanguage;
}

void Localization::language(const std::string& value) {
  auto& s = State();
  if (!s.mLanguage.empty() || s.mLanguage == value) return;
  s.mLanguage = value;
  LoadAndSelect(value);
}

// The first name becomes the current language and the later files only fill gaps: {901: x} merged
// with {901: y, 902: z} gives 901: x and 902: z. An empty list keeps the current name, or selects
// the default when there is none, and leaves an empty table.
void Localization::SetLanguage(const std::vector<std::string>& lans) {
  auto& s = State();
  s.mOldDictionary->clear();
  auto merged = std::make_shared<TextTable>();
  for (std::size_t i = 0; i < lans.size(); ++i) {
    for (auto& [key, text] : ByteReader::ReadDictionary(TestLoadFunction(lans[i])))
      merged->try_emplace(key, std::move(text));
    if (i == 0) {
      language(lans[0]);
      s.mLanguage = lans[0];
      StoreLanguage(lans[0]);
    }
  }
  Set(language(), std::move(merged));
  // Invoked after Set, since TextEx::OnLocalize looks its key up at once and must find the new
  // table.
  LocalizationManager::OnLocalize().Invoke();
}

void Localization::SetKeyLang(const std::vector<std::string>& lans) {
  auto& dic = State().langKeyDic;
  for (const auto& name : lans)
    for (auto& [key, text] : ByteReader::ReadDictionary(TestLoadFunction(name)))
      dic.try_emplace(key, std::move(text));
}

void Localization::Set(const std::string& languageName, std::shared_ptr<TextTable> dictionary) {
  auto& s = State();
  s.mLanguage = languageName;
  StoreLanguage(languageName);
  s.mOldDictionary = dictionary ? std::move(dictionary) : std::make_shared<TextTable>();
  // With the flag false the next lookup calls the language setter again, which returns at once
  // while a name is current. Setting the flag true through its accessor skips that step until the
  // next Set.
  s.localizationHasBeenSet = false;
  if (std::find(s.mLanguages.begin(), s.mLanguages.end(), languageName) == s.mLanguages.end())
    s.mLanguages.push_back(languageName);
}

void Localization::Set(const std::string& languageName, std::string_view bytes) {
  Set(languageName, std::make_shared<TextTable>(ByteReader(bytes).ReadDictionary()));
}

void Localization::Load(const kiln::TextAsset& asset) {
  Set(asset.name(), asset.text());
}

void Localization::LoadLanguageConfig() {
  language(std::string(kDefaultLanguage));
}

std::optional<std::string> Localization::TestLoadFunction(const std::string& name) {
  auto& reader = State().scriptFile;
  if (!reader) return std::nullopt;
  return reader->Read(std::string(kFilePrefix) + name);
}

void Localization::InstallScriptFileReader(std::shared_ptr<ScriptFileReader> reader) {
  State().scriptFile = std::move(reader);
}

LoadFunction& Localization::loadFunction() {
  return State().loadFunction;
}
bool& Localization::localizationHasBeenSet() {
  return State().localizationHasBeenSet;
}
const std::shared_ptr<TextTable>& Localization::mOldDictionary() {
  return State().mOldDictionary;
}
const std::vector<std::string>& Localization::mLanguages() {
  return State().mLanguages;
}
const TextTable& Localization::langKeyDic() {
  return State().langKeyDic;
}

}  // namespace hearth
