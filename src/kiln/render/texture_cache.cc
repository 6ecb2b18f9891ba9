#include "kiln/render/texture_cache.h"

#include <cstdint>

#include "kiln/render/gl.h"

namespace kiln {

void SetTextureSampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

TextureCache::TextureCache() : white_(gl::NewTexture()) {
  const std::uint8_t white[4] = {255, 255, 255, 255};
  glBindTexture(GL_TEXTURE_2D, white_.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  SetTextureSampling();
}

gl::Name TextureCache::Get(const Texture2D* texture) {
  // A destroyed texture (its bundle unloaded with its objects) is drawn as none, never uploaded
  // again.
  if (!texture || !texture->alive() || texture->width() <= 0 || texture->height() <= 0)
    return white_.get();
  auto it = entries_.find(texture);
  // A dead entry at the same address belongs to an earlier texture.
  if (it != entries_.end() && it->second.source.get() == texture) return it->second.texture.get();
  Entry entry{Weak<const Texture2D>(texture), gl::NewTexture()};
  glBindTexture(GL_TEXTURE_2D, entry.texture.get());
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Rows arrive from the top: texture coordinate v = 0 is the picture's top row.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, texture->width(), texture->height(), 0, GL_RGBA,
               GL_UNSIGNED_BYTE, texture->rgba().data());
  SetTextureSampling();
  ++uploads_;
  gl::Name name = entry.texture.get();
  entries_.insert_or_assign(texture, std::move(entry));
  return name;
}

void TextureCache::Sweep() {
  std::erase_if(entries_, [](const auto& e) { return e.second.source.expired(); });
}

}  // namespace kiln
