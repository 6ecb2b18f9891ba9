#pragma once
// Reads a bitmap font description (".fontsettings"): JSON naming its texture in the same
// bundle, the size its pictures were drawn at, its line metrics and one record per character
// with the character's area of the texture. Every area must lie inside the texture, so a font
// that would draw outside its pictures is refused when it is decoded (and so when it is
// packed). Thread-compatible; no shared state.

#include <rapidjson/document.h>

#include <memory>
#include <string>

#include "kiln/bundle/asset_decoders.h"

namespace kiln {

// Null with `error` set when the description is not a usable font.
std::shared_ptr<Font> DecodeBitmapFont(const std::string& name, const rapidjson::Value& doc,
                                       const TextureResolver& textures, std::string& error);

}  // namespace kiln
