#include "platform/appkit/image.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace platform {
namespace {

bool isEmpty(const Image& image) {
  return image.width <= 0 || image.height <= 0 ||
         image.argb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

struct Premultiplied {
  double a = 0, r = 0, g = 0, b = 0;
};

Premultiplied unpack(std::uint32_t p) {
  const double a = (p >> 24) / 255.0;
  return {a, a * ((p >> 16) & 0xff) / 255.0, a * ((p >> 8) & 0xff) / 255.0, a * (p & 0xff) / 255.0};
}

std::uint32_t pack(const Premultiplied& c) {
  const double a = std::clamp(c.a, 0.0, 1.0);
  if (a <= 0) return 0;
  const auto channel = [a](double v) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(v / a, 0.0, 1.0) * 255));
  };
  return (static_cast<std::uint32_t>(std::lround(a * 255)) << 24) | (channel(c.r) << 16) | (channel(c.g) << 8) |
         channel(c.b);
}

}  // namespace

Image makeImage(int width, int height) {
  Image image;
  if (width <= 0 || height <= 0) return image;
  image.width = width;
  image.height = height;
  image.argb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return image;
}

Image resizedImage(const Image& image, int width, int height) {
  if (isEmpty(image) || width <= 0 || height <= 0) return Image{};
  if (image.width == width && image.height == height) return image;
  Image out = makeImage(width, height);
  const double sx = static_cast<double>(image.width) / width, sy = static_cast<double>(image.height) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      Premultiplied sum;
      double area = 0;
      for (int v = static_cast<int>(y0); v < std::min(image.height, static_cast<int>(std::ceil(y1))); ++v) {
        const double h = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
        for (int u = static_cast<int>(x0); u < std::min(image.width, static_cast<int>(std::ceil(x1))); ++u) {
          const double w = (std::min<double>(u + 1, x1) - std::max<double>(u, x0)) * h;
          if (w <= 0) continue;
          const Premultiplied c = unpack(image.argb[static_cast<std::size_t>(v) * image.width + u]);
          sum.a += c.a * w;
          sum.r += c.r * w;
          sum.g += c.g * w;
          sum.b += c.b * w;
          area += w;
        }
      }
      if (area > 0)
        out.argb[static_cast<std::size_t>(y) * width + x] =
            pack({sum.a / area, sum.r / area, sum.g / area, sum.b / area});
    }
  }
  return out;
}

void drawImage(Image& destination, const Image& source, int x, int y, int width, int height, double opacity) {
  if (isEmpty(destination) || isEmpty(source) || width <= 0 || height <= 0) return;
  const Image scaled = resizedImage(source, width, height);
  opacity = std::clamp(opacity, 0.0, 1.0);
  for (int v = std::max(0, -y); v < height && y + v < destination.height; ++v) {
    for (int u = std::max(0, -x); u < width && x + u < destination.width; ++u) {
      std::uint32_t& d = destination.argb[static_cast<std::size_t>(y + v) * destination.width + (x + u)];
      Premultiplied s = unpack(scaled.argb[static_cast<std::size_t>(v) * width + u]);
      s = {s.a * opacity, s.r * opacity, s.g * opacity, s.b * opacity};
      const Premultiplied b = unpack(d);
      const double keep = 1 - s.a;
      d = pack({s.a + b.a * keep, s.r + b.r * keep, s.g + b.g * keep, s.b + b.b * keep});
    }
  }
}

const Class& ImageObject::staticClass() {
  static const Class& c = ClassBuilder<ImageObject>("Image", Object::staticClass())
                              .method("width", &ImageObject::width)
                              .method("height", &ImageObject::height)
                              .build();
  return c;
}

std::string ImageObject::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<Image: %p %dx%d>", static_cast<const void*>(this), image_.width, image_.height);
  return text;
}

}  // namespace platform
