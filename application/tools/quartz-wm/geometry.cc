#include "application/tools/quartz-wm/geometry.h"

#include <algorithm>

namespace quartzwm {
namespace {

enum : uint32_t {
  USPosition = 1 << 0,
  PPosition = 1 << 2,
  PMinSize = 1 << 4,
  PMaxSize = 1 << 5,
  PResizeInc = 1 << 6,
  PBaseSize = 1 << 8,
  PWinGravity = 1 << 9,
};

int Word(const uint32_t* words, size_t count, size_t i) {
  return i < count ? static_cast<int>(static_cast<int32_t>(words[i])) : 0;
}

}  // namespace

SizeHints ParseNormalHints(const uint32_t* words, size_t count) {
  SizeHints h;
  if (count == 0) return h;
  const uint32_t flags = words[0];
  h.userPosition = flags & USPosition;
  h.programPosition = flags & PPosition;
  if ((flags & PMinSize) && count >= 7) {
    h.minWidth = std::max(1, Word(words, count, 5));
    h.minHeight = std::max(1, Word(words, count, 6));
  }
  if ((flags & PMaxSize) && count >= 9) {
    h.maxWidth = std::max(h.minWidth, Word(words, count, 7) > 0 ? Word(words, count, 7) : 32767);
    h.maxHeight = std::max(h.minHeight, Word(words, count, 8) > 0 ? Word(words, count, 8) : 32767);
  }
  if ((flags & PResizeInc) && count >= 11) {
    h.widthIncrement = std::max(1, Word(words, count, 9));
    h.heightIncrement = std::max(1, Word(words, count, 10));
  }
  if ((flags & PBaseSize) && count >= 17) {
    h.baseWidth = std::max(0, Word(words, count, 15));
    h.baseHeight = std::max(0, Word(words, count, 16));
  } else if (flags & PMinSize) {
    // Without a base size the minimum is the base (as the conventions say).
    h.baseWidth = h.minWidth;
    h.baseHeight = h.minHeight;
  }
  if ((flags & PWinGravity) && count >= 18) {
    const int g = Word(words, count, 17);
    if (g >= 1 && g <= 10) h.gravity = g;
  }
  return h;
}

void ConstrainSize(const SizeHints& h, int* width, int* height) {
  const auto one = [](int size, int minimum, int maximum, int base, int increment) {
    size = std::clamp(size, minimum, std::max(minimum, maximum));
    if (increment > 1 && size > base) size = base + (size - base) / increment * increment;
    return std::max(size, minimum);
  };
  *width = one(*width, h.minWidth, h.maxWidth, h.baseWidth, h.widthIncrement);
  *height = one(*height, h.minHeight, h.maxHeight, h.baseHeight, h.heightIncrement);
}

Point FrameOriginForGravity(int gravity, int x, int y, int borderWidth, int titleHeight) {
  switch (gravity) {
    case 4:  // West
    case 5:  // Center
    case 6:  // East
      return {x, y - titleHeight / 2};
    case 7:  // SouthWest
    case 8:  // South
    case 9:  // SouthEast
      return {x, y - titleHeight};
    case 10:  // Static: the client's window itself stays put
      return {x + borderWidth, y + borderWidth - titleHeight};
    default:  // NorthWest, North, NorthEast
      return {x, y};
  }
}

Point CascadePlacement(const Rect& area, int frameWidth, int frameHeight, int index) {
  constexpr int kStep = 24, kSteps = 10;
  const int step = index % kSteps;
  Point p{area.x + kStep * (step + 1), area.y + kStep * step};
  if (p.x + frameWidth > area.x + area.width) p.x = std::max(area.x, area.x + area.width - frameWidth);
  if (p.y + frameHeight > area.y + area.height) p.y = area.y;
  return p;
}

Point KeepTitleBarVisible(const Rect& area, Point origin, int frameWidth) {
  constexpr int kKeep = 40;  // this much of the title bar stays on the work area
  origin.y = std::clamp(origin.y, area.y, std::max(area.y, area.y + area.height - kKeep));
  origin.x = std::clamp(origin.x, area.x - frameWidth + kKeep, std::max(area.x, area.x + area.width - kKeep));
  return origin;
}

Rect ZoomedClientRect(const Rect& area, const SizeHints& hints, int titleHeight) {
  int width = area.width, height = std::max(1, area.height - titleHeight);
  ConstrainSize(hints, &width, &height);
  return {area.x, area.y + titleHeight, width, height};
}

Point CentredOver(const Rect& owner, int frameWidth, int frameHeight) {
  return {owner.x + (owner.width - frameWidth) / 2, owner.y + (owner.height - frameHeight) / 2};
}

}  // namespace quartzwm
