#pragma once
// GPU copies of textures: a texture is uploaded the first time something draws it and kept
// while it lives; once the asset is destroyed (its bundle unloaded with its objects, or its
// last holder gone) `Sweep` releases the copy. Needs the renderer's context current; main
// thread only.

#include <map>
#include <memory>

#include "kiln/bundle/assets.h"
#include "kiln/core/weak.h"
#include "kiln/render/gl_objects.h"

namespace kiln {

class TextureCache {
 public:
  TextureCache();
  // The GL texture for `texture`; the 1 × 1 white texture for null or a destroyed texture.
  gl::Name Get(const Texture2D* texture);
  gl::Name white() const { return white_.get(); }
  // Releases the copies of textures that are gone.
  void Sweep();
  // Uploads so far and copies held now, for tests and statistics.
  int uploads() const { return uploads_; }
  int resident() const { return static_cast<int>(entries_.size()); }

 private:
  struct Entry {
    Weak<const Texture2D> source;
    gl::Texture texture;
  };
  gl::Texture white_;
  std::map<const Texture2D*, Entry> entries_;
  int uploads_ = 0;
};

// Sets linear filtering and clamping on the bound 2D texture.
void SetTextureSampling();

}  // namespace kiln
