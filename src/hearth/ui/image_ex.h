#pragma once
// A UI image that loads its picture by name through asset requests: a sprite of an atlas
// ("Assets/UI/Atlas/<atlas>/<atlas>.spriteatlas"), a loose picture
// ("Assets/UI/TextureDynamic/<name>.png" or ".jpg") or an image file on disk. It holds at most
// one request: a new picture releases the previous one first, destruction releases the last,
// and a request released before it completed changes nothing. It can grey itself and the
// ImageEx below it with the gray UI shader. Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "hearth/assets/asset_request.h"
#include "kiln/ui/image.h"

namespace hearth {

class ImageEx : public kiln::Image {
 public:
  static constexpr const char* kGrayShader = "Custom/UIGray";

  std::shared_ptr<resfw::AssetRequest> request;
  std::string spriteName;
  bool isSetNativeSize = false;

  void SetSprite(const std::string& name, const std::string& atlasName, bool async) {
    SetSpriteNew(name, atlasName, async, 1);
  }
  // Nothing when `name` is the current sprite name, whatever the atlas.
  void SetSpriteNew(const std::string& name, const std::string& atlasName, bool async,
                    std::int32_t loadPriority);
  void SetTexture(const std::string& texName) { SetTextureNew(texName, true, 1); }
  void SetTextureNew(const std::string& texName, bool async, std::int32_t loadPriority);
  void SetTextureJPG(const std::string& texName) { SetTextureJPGNew(texName, true, 1); }
  void SetTextureJPGNew(const std::string& texName, bool async, std::int32_t loadPriority);
  // An image file at `path` on disk; `spriteName` stays.
  void SetExternalTexture(const std::string& path);
  // Resizes to the picture's native size now, and once more when the next picture arrives.
  void SetNativeSize();
  // On: one new material "cloneMat" of the gray shader on this image (and with
  // `isGrayChildren` on every ImageEx below it, inactive ones too); off: the default material.
  void SetGraying(bool isGraying, bool isGrayChildren);
  // Stops waiting for the held request and releases it.
  void Unload();

  // The picture of a completed request (the sprite of an atlas by `spriteName`, a whole
  // texture, or a sprite); public for the request's callback.
  void OnPicture(resfw::AssetRequest& done);

 protected:
  void OnDestroy() override;

 private:
  void Request(std::shared_ptr<resfw::AssetRequest> r);
  resfw::ListenerId listener_ = 0;
};

}  // namespace hearth
