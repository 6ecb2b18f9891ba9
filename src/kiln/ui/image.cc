/*
 * Turns the pixel size of a sprite, or of the shown part of a texture, into a rectangle size while
 * leaving the anchors alone.
 */
#include "kiln/ui/image.h"

#include "kiln/ui/rect_transform.h"

namespace kiln {

namespace {
void SetSize(RectTransform* rt, float width, float height) {
  if (!rt) return;
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, width);
  rt->SetSizeWithCurrentAnchors(RectTransform::Axis::Vertical, height);
}
}  // namespace

void Image::SetNativeSize() {
  if (!sprite_) return;
  SetSize(rectTransform(), sprite_->rect().width, sprite_->rect().height);
}

void RawImage::SetNativeSize() {
  if (!texture_) return;
  // A texture 256 pixels wide with a uvRect width of 0.5 gives a width of 128.
  SetSize(rectTransform(), float(texture_->width()) * uvRect_.width,
          float(texture_->height()) * uvRect_.height);
}

}  // namespace kiln
