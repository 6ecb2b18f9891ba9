#pragma once
// The image language: a number (0 is the base language, the images as built) kept in the
// engine's key-value store under "language_key", the sub-directory its per-language textures
// live in, and the lists the scripts give of images that have per-language variants, from
// which GetLanguageImages picks the name to use. Independent of the text language of
// Localization. One instance per runtime (Inst), created at first use. Main thread only.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hearth {

class LanguageMgr {
 public:
  static constexpr std::string_view LANGUAGE_KEY = "language_key";
  static constexpr std::string_view LANGUAGE_PREFIX = "language_";
  static constexpr std::string_view LANGUAGE_FILE_PREFIX = "_lang_";

  [[nodiscard]] static LanguageMgr& Inst();

  [[nodiscard]] int languageType() const { return m_languageType; }
  // Stores the number, persists it and recomputes the directory.
  void languageType(int value);
  [[nodiscard]] const std::string& GetLanguageDir() const { return m_languageDir; }
  // "" for 0 and below, else "/language_" + the number.
  [[nodiscard]] static std::string GetLanguageDirByType(int langType);

  // The variant lists: both given replace the sets (entries trimmed, repeats ignored); either
  // missing drops both, so every later choice answers the name unchanged.
  void InitLanguageImages(const std::optional<std::vector<std::string>>& keys,
                          const std::optional<std::vector<std::string>>& files);
  // The form without a table changes nothing.
  void InitLanguageImages() {}
  // imageName + "_lang_" + the number when imageName has that variant, else imageName.
  [[nodiscard]] std::string GetLanguageImages(const std::string& imageName) const;

  [[nodiscard]] const std::optional<std::set<std::string>>& languageImagesKeys() const {
    return languageImagesKeys_;
  }
  [[nodiscard]] const std::optional<std::set<std::string>>& languageImagesFiles() const {
    return languageImagesFiles_;
  }

  // Reads "language_key" (default 0); the directory stays empty until a number is assigned.
  LanguageMgr();

 private:
  int m_languageType = 0;
  std::string m_languageDir;
  std::optional<std::set<std::string>> languageImagesKeys_;
  std::optional<std::set<std::string>> languageImagesFiles_;
};

}  // namespace hearth
