#pragma once
// The font texts without one of their own are drawn with: DejaVu Sans (Debian's
// fonts-dejavu-core) falling back to WenQuanYi Micro Hei (fonts-wqy-microhei) for Chinese.
// Main thread only.

#include <memory>
#include <string>

namespace kiln {

class Font;

// Null with `error` set when the Latin face is missing; without the CJK face the font has no
// fallback (and Chinese characters measure 0).
std::shared_ptr<Font> LoadDefaultUiFont(std::string& error);

}  // namespace kiln
