// Pictures of the desktop: each display composited from the back: the
// desktop background, the windows below the menu bar's level, the menu bar,
// the windows at or above it, and optionally the cursor. Window pixels are
// laid Over what is beneath by their alpha.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vmac/display.h"

namespace vmac {

constexpr uint32_t kDesktopBackground = 0xff3a6ea5;
constexpr uint32_t kMenuBarColour = 0xffececec;
constexpr uint32_t kOutsideDisplays = 0xff000000;  // desktop pixels no display shows

struct Image {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;  // rows of width pixels, alpha in the top byte
  uint32_t At(int x, int y) const { return argb[size_t(y) * size_t(width) + size_t(x)]; }
};

// One pixel laid over another: both premultiplied, the source's colour
// channels clamped to its alpha first (a pixel whose alpha was cleared shows
// what is beneath).
uint32_t Over(uint32_t source, uint32_t destination);

// The display's picture, its top-left pixel the display's top-left corner.
Image SnapshotDisplay(DisplayId id, bool withCursor);
// The bounding box of every display, with what no display covers black.
Image SnapshotDesktop(bool withCursor);
// The desktop rectangle `area` (global coordinates), as the displays show it.
Image SnapshotArea(Rect area, bool withCursor);

// PNG (8-bit RGBA, not premultiplied back: the alpha of a snapshot is 0xff).
bool EncodePng(const Image& image, std::vector<uint8_t>* png);
bool DecodePng(const std::vector<uint8_t>& png, Image* image);
bool WritePng(const Image& image, const std::string& path);

}  // namespace vmac
