/*
 * Turns a picture name or path into an asset request and shows what arrives. The setters release
 * the old request through Unload, then hand the new one to Request, whose listener passes the
 * finished request to OnPicture. The request stays held after its picture is shown, until the next
 * picture or destruction releases it.
 */
#include "hearth/ui/image_ex.h"

#include "hearth/assets/assets.h"
#include "kiln/core/engine.h"
#include "kiln/core/game_object.h"

namespace hearth {

void ImageEx::SetSpriteNew(const std::string& name, const std::string& atlasName, bool async,
                           std::int32_t loadPriority) {
  if (name == spriteName) return;
  Unload();
  // Must be set before Request: a request that is already complete runs OnPicture inside that
  // call, which looks the sprite up in the atlas by this name.
  spriteName = name;
  Request(
      resfw::Assets::LoadAsset("Assets/UI/Atlas/" + atlasName + "/" + atlasName + ".spriteatlas",
                               kiln::AssetType::SpriteAtlas, async, loadPriority));
}

void ImageEx::SetTextureNew(const std::string& texName, bool async, std::int32_t loadPriority) {
  if (texName == spriteName) return;
  Unload();
  spriteName = texName;
  // Pictures are packed as textures; a whole texture arrives as a sprite of all of it.
  Request(resfw::Assets::LoadAsset("Assets/UI/TextureDynamic/" + texName + ".png",
                                   kiln::AssetType::Texture2D, async, loadPriority));
}

void ImageEx::SetTextureJPGNew(const std::string& texName, bool async, std::int32_t loadPriority) {
  if (texName == spriteName) return;
  Unload();
  spriteName = texName;
  Request(resfw::Assets::LoadAsset("Assets/UI/TextureDynamic/" + texName + ".jpg",
                                   kiln::AssetType::Texture2D, async, loadPriority));
}

void ImageEx::SetExternalTexture(const std::string& path) {
  // No name is compared here, so the same path is loaded again on each call.
  Unload();
  Request(resfw::Assets::LoadExternalAsset(path, kiln::AssetType::Texture2D, 1));
}

void ImageEx::Request(std::shared_ptr<resfw::AssetRequest> r) {
  request = std::move(r);
  if (!request) return;
  // A synchronous request that is already complete answers at once, inside AddListener.
  kiln::Weak<ImageEx> self(this);
  // A raw pointer, used only for comparison: capturing the shared pointer would let the request's
  // own listener keep the request alive.
  auto* held = request.get();
  listener_ = request->AddListener([self, held](resfw::AssetRequest& done) {
    ImageEx* image = self.get();
    // Ignores an answer when the image is gone or has since moved on to another request.
    if (!image || image->request.get() != held) return;
    image->listener_ = 0;
    image->OnPicture(done);
  });
}

void ImageEx::OnPicture(resfw::AssetRequest& done) {
  const std::shared_ptr<kiln::Object>& asset = done.asset;
  if (auto atlas = std::dynamic_pointer_cast<kiln::SpriteAtlas>(asset)) {
    // An atlas without the sprite logs an error and leaves the picture shown before.
    if (auto sprite = atlas->GetSprite(spriteName))
      kiln::Image::SetSprite(std::move(sprite));
    else
      engine().log().Error(done.name + "图集中获取Sprite为空:" + spriteName);
  } else if (auto texture = std::dynamic_pointer_cast<kiln::Texture2D>(asset)) {
    const kiln::SpriteRect whole{0, 0, float(texture->width()), float(texture->height())};
    kiln::Image::SetSprite(
        std::make_shared<kiln::Sprite>(texture->name(), texture, whole, 0.5f, 0.5f));
  } else if (auto sprite = std::dynamic_pointer_cast<kiln::Sprite>(asset)) {
    kiln::Image::SetSprite(std::move(sprite));
  } else {
    // No asset, or one of another type, clears the picture.
    kiln::Image::SetSprite(nullptr);
  }
  if (isSetNativeSize) {
    // Calls the base on purpose: this class's SetNativeSize would set the flag again before it is
    // cleared, and the flag must serve one picture only.
    kiln::Image::SetNativeSize();
    isSetNativeSize = false;
  }
}

void ImageEx::SetNativeSize() {
  isSetNativeSize = true;
  kiln::Image::SetNativeSize();
}

void ImageEx::SetGraying(bool isGraying, bool isGrayChildren) {
  std::shared_ptr<kiln::Material> material;
  if (isGraying)
    material = std::make_shared<kiln::Material>("cloneMat", kiln::MaterialData{"UI/Default"});
  SetMaterial(material);
  if (isGrayChildren)
    for (ImageEx* child : gameObject()->GetComponentsInChildren<ImageEx>(true))
      child->SetMaterial(material);
  // The image and its children share this one material, so a single shader change here greys them
  // all; with graying off it is null.
  if (material) material->SetShaderName(kGrayShader);
}

void ImageEx::Unload() {
  if (!request) return;
  if (listener_) request->RemoveListener(listener_);
  listener_ = 0;
  // The member is emptied before Release, so whatever runs during the release finds no request
  // held here.
  auto r = std::move(request);
  request.reset();
  r->Release();
}

void ImageEx::OnDestroy() {
  kiln::Image::OnDestroy();
  Unload();
}

}  // namespace hearth
