/*
 * Picks the name of the image to show for the chosen image language. The constructor restores the
 * number from the engine's preferences and the setter writes it back, while InitLanguageImages
 * supplies two name lists. GetLanguageImages combines the number with both lists, so until both
 * are given it returns names as they came.
 */
#include "hearth/ui/language_mgr.h"

#include <memory>

#include "hearth/runtime/runtime.h"
#include "kiln/core/engine.h"
#include "kiln/core/key_value_store.h"

namespace hearth {
namespace {

struct LanguageMgrState {
  std::unique_ptr<LanguageMgr> inst;
};

// Null while the runtime has no engine; the language number then lives in memory only.
kiln::KeyValueStore* Store() {
  kiln::Engine* engine = Runtime::Current().engine();
  return engine ? &engine->prefs() : nullptr;
}

// Inner blanks stay: for " a b\t" begin is 1 and the last non-blank is at 3, so the 3 characters
// "a b" are kept. A string of blanks alone becomes empty.
std::string Trimmed(const std::string& s) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto begin = s.find_first_not_of(kBlanks);
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(kBlanks) - begin + 1);
}

}  // namespace

LanguageMgr& LanguageMgr::Inst() {
  auto& inst = Runtime::Current().State<LanguageMgrState>().inst;
  if (!inst) inst = std::make_unique<LanguageMgr>();
  return *inst;
}

LanguageMgr::LanguageMgr() {
  if (auto* store = Store()) m_languageType = store->GetInt(LANGUAGE_KEY, 0);
}

void LanguageMgr::languageType(int value) {
  m_languageType = value;
  if (auto* store = Store()) store->SetInt(LANGUAGE_KEY, value);
  m_languageDir = GetLanguageDirByType(value);
}

std::string LanguageMgr::GetLanguageDirByType(int langType) {
  if (langType <= 0) return {};
  return "/" + std::string(LANGUAGE_PREFIX) + std::to_string(langType);
}

void LanguageMgr::InitLanguageImages(const std::optional<std::vector<std::string>>& keys,
                                     const std::optional<std::vector<std::string>>& files) {
  if (!keys || !files) {
    languageImagesKeys_.reset();
    languageImagesFiles_.reset();
    return;
  }
  languageImagesKeys_.emplace();
  languageImagesFiles_.emplace();
  for (const auto& k : *keys) languageImagesKeys_->insert(Trimmed(k));
  for (const auto& f : *files) languageImagesFiles_->insert(Trimmed(f));
}

std::string LanguageMgr::GetLanguageImages(const std::string& imageName) const {
  if (m_languageType <= 0 || !languageImagesKeys_ || !languageImagesFiles_ || imageName.empty() ||
      !languageImagesKeys_->contains(imageName))
    return imageName;
  // With number 2, "bg" becomes "bg_lang_2", but a key whose variant is not in the files list
  // falls back to the plain name.
  std::string variant =
      imageName + std::string(LANGUAGE_FILE_PREFIX) + std::to_string(m_languageType);
  return languageImagesFiles_->contains(variant) ? variant : imageName;
}

}  // namespace hearth
