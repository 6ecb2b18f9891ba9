#pragma once
// Turns an entry's bytes into its asset object. Pictures are PNG or JPEG, sounds Ogg Vorbis,
// fonts TrueType; sprites, atlases, materials and shaders are small JSON descriptions that
// name their texture by its path in the same bundle. Thread-compatible; no shared state.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kiln/bundle/assets.h"

namespace kiln {

// What a decoder may be asked to allocate. A picture's header is checked against these before
// any pixel memory is taken, so a small file that claims a huge size costs nothing.
struct DecodeLimits {
  std::uint32_t maxPictureWidth = 8192;
  std::uint32_t maxPictureHeight = 8192;
};

// Loads another entry of the same bundle as a texture (for sprites and atlases).
using TextureResolver = std::function<std::shared_ptr<Texture2D>(const std::string& path)>;

struct DecodeResult {
  std::shared_ptr<Asset> asset;
  std::string error;  // set when asset is null
};

DecodeResult DecodeAsset(const std::string& name, AssetType type, std::vector<std::uint8_t> bytes,
                         const TextureResolver& textures, const DecodeLimits& limits = {});

// The individual decoders, also used for textures and clips fetched over the web.
std::shared_ptr<Texture2D> DecodeImage(const std::string& name, std::span<const std::uint8_t> bytes,
                                       std::string& error, const DecodeLimits& limits = {});

// Reads only a picture's header: none when it is a PNG or JPEG within the limits, else why not
// (the text DecodeImage would give). For tools that check pictures without decoding them.
std::optional<std::string> CheckPictureHeader(std::span<const std::uint8_t> bytes,
                                              const DecodeLimits& limits = {});
std::shared_ptr<AudioClip> DecodeOggVorbis(const std::string& name,
                                           std::span<const std::uint8_t> bytes, std::string& error);

}  // namespace kiln
