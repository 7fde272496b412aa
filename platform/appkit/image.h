// Drawing on application images (Image: 0xAARRGGBB pixels, not
// premultiplied, row by row from the top): scaling, compositing one image
// over another, and an image as a runtime object, so that it can travel in
// dictionaries and performs.
#pragma once

#include "platform/appkit/application.h"
#include "platform/foundation/object.h"

namespace platform {

// A blank (fully transparent) image of that size.
Image makeImage(int width, int height);
// The image scaled to the size, each pixel the area average of what it
// covers (alpha-weighted, so transparent pixels lend no colour). An empty
// image stays empty.
Image resizedImage(const Image& image, int width, int height);
// Draws the source scaled into the rectangle (x, y from the top left) of
// the destination, source-over, its alpha multiplied by the opacity (0 to
// 1); what falls outside the destination is clipped.
void drawImage(Image& destination, const Image& source, int x, int y, int width, int height, double opacity = 1.0);

class ImageObject : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit ImageObject(Image image) : image_(std::move(image)) {}
  static Ref<ImageObject> create(Image image) { return makeRef<ImageObject>(std::move(image)); }
  const Image& image() const { return image_; }
  int width() const { return image_.width; }
  int height() const { return image_.height; }
  std::string description() const override;

 private:
  Image image_;
};

}  // namespace platform
