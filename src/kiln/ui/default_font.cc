/*
 * Reads two font files from fixed system paths and chains them, the second as fallback of the
 * first.
 */
#include "kiln/ui/default_font.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "kiln/bundle/assets.h"

namespace kiln {

namespace {

constexpr const char* kLatin = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kChinese = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

std::shared_ptr<Font> Load(const char* path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("cannot read ") + path;
    return nullptr;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return Font::FromBytes(path, std::move(bytes), error);
}

}  // namespace

std::shared_ptr<Font> LoadDefaultUiFont(std::string& error) {
  auto latin = Load(kLatin, error);
  if (!latin) return nullptr;
  // A missing fallback is no failure, so its message must not reach the caller's `error`.
  std::string ignored;
  latin->SetFallback(Load(kChinese, ignored));
  return latin;
}

}  // namespace kiln
