#pragma once
// The display texts of the current language: a table from text key to text, filled from
// language files in the key-value text format (ByteReader) that are read through the script
// loader as "Config." + name. The update controller takes its messages from it by numeric keys
// ("901"–"925"); text components follow LocalizationManager's OnLocalize broadcast. The current
// language name is kept in the engine's key-value store under "Language".
//
// All members are class-level; the state lives in the current hearth::Runtime. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/ui/byte_reader.h"

namespace kiln {
class TextAsset;
}

namespace hearth {

// A file loader: the bytes of the named file, or none.
using LoadFunction = std::function<std::optional<std::string>(const std::string& name)>;

// The script loader's file read (LumoManager::LoadFile in the client): the text of a script
// file by name, none when there is no such file.
class ScriptFileReader {
 public:
  virtual ~ScriptFileReader() = default;
  [[nodiscard]] virtual std::optional<std::string> Read(const std::string& name) = 0;
};

class Localization {
 public:
  static constexpr std::string_view kStoreKey = "Language";
  static constexpr std::string_view kDefaultLanguage = "lang";
  static constexpr std::string_view kFilePrefix = "Config.";

  // Get, GetText and Localize are one lookup: the text of key + " Mobile", else of key, else
  // the key itself. While localizationHasBeenSet is false a lookup first selects the stored
  // language (default "lang"), which loads it when no language is current yet.
  [[nodiscard]] static std::string Get(std::string_view key) { return GetText(key); }
  [[nodiscard]] static std::string GetText(std::string_view key);
  [[nodiscard]] static std::string Localize(std::string_view key) { return GetText(key); }
  // The looked-up text as a composite format: "{0}", "{1:N}", "{2,8}" take that parameter
  // (alignment and format are not applied); "{{" and "}}" are braces; a placeholder without
  // its parameter stays as written.
  [[nodiscard]] static std::string Format(std::string_view key,
                                          const std::vector<std::string>& parameters);

  // The current language name; reading it with none current selects "lang" first.
  [[nodiscard]] static std::string language();
  // Takes effect only while no language is current (SetLanguage and Set switch languages).
  static void language(const std::string& value);

  // Replaces the table with the merge of the named files (the earlier file wins a key),
  // read through the script loader whatever loadFunction is, then broadcasts OnLocalize.
  static void SetLanguage(const std::vector<std::string>& lans);
  // Merges the named files into langKeyDic; keys already there keep their value.
  static void SetKeyLang(const std::vector<std::string>& lans);
  // Makes `languageName` current with `dictionary` (shared, not copied).
  static void Set(const std::string& languageName, std::shared_ptr<TextTable> dictionary);
  static void Set(const std::string& languageName, std::string_view bytes);
  static void Load(const kiln::TextAsset& asset);
  static void LoadLanguageConfig();
  // "Config." + name through the script loader; none when it has no such file.
  [[nodiscard]] static std::optional<std::string> TestLoadFunction(const std::string& name);

  // The script loader's file read; null: no files.
  static void InstallScriptFileReader(std::shared_ptr<ScriptFileReader> reader);

  // State, also reachable from the scripts.
  [[nodiscard]] static LoadFunction& loadFunction();
  [[nodiscard]] static bool& localizationHasBeenSet();
  [[nodiscard]] static const std::shared_ptr<TextTable>& mOldDictionary();
  [[nodiscard]] static const std::vector<std::string>& mLanguages();
  [[nodiscard]] static const TextTable& langKeyDic();
};

}  // namespace hearth
