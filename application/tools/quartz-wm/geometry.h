// Where frames go and what sizes clients may have: the client's size hints
// and gravity, the placement of windows that ask for no position, and the
// zoomed size. A frame is the client's window with the title bar above it
// (nothing on the other sides), so only the title bar's height matters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quartzwm {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// The client's normal hints (all sizes of its window, without border).
struct SizeHints {
  bool userPosition = false, programPosition = false;
  int minWidth = 1, minHeight = 1;
  int maxWidth = 32767, maxHeight = 32767;
  int widthIncrement = 1, heightIncrement = 1;
  int baseWidth = 0, baseHeight = 0;
  int gravity = 1;  // NorthWest
  bool operator==(const SizeHints&) const = default;
};
// From the 18 words of the property (fewer: what is there is read).
SizeHints ParseNormalHints(const uint32_t* words, size_t count);

// The nearest size not above the one asked for that the hints allow (and
// never below the minimum).
void ConstrainSize(const SizeHints& hints, int* width, int* height);

// The frame's top-left corner for a client that asks for its window (outer
// corner, border included) at (x, y) with that gravity, so that the
// gravity's reference point stays where the client put it.
struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
Point FrameOriginForGravity(int gravity, int x, int y, int borderWidth, int titleHeight);

// Where a new frame of that size goes when its client asked for no
// position: down and right of the last one placed, starting again at the
// work area's top-left when it would leave the work area. `index` counts
// the windows placed so far.
Point CascadePlacement(const Rect& workArea, int frameWidth, int frameHeight, int index);

// Keeps the title bar reachable: a frame may not start above the work area
// nor wholly beside it.
Point KeepTitleBarVisible(const Rect& workArea, Point origin, int frameWidth);

// The client's size and place when zoomed: the work area less the title
// bar, within the hints.
Rect ZoomedClientRect(const Rect& workArea, const SizeHints& hints, int titleHeight);

// The centre of the owner's frame, for a transient that asked for no place.
Point CentredOver(const Rect& ownerFrame, int frameWidth, int frameHeight);

}  // namespace quartzwm
