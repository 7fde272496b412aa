// Pictures of a running server's desktop, for tests that check what a user
// would see. The server is started with HW_VMAC_CONTROL=<path> (see
// RootlessServerOptions); a snapshot asks that socket for the desktop as PNG
// and answers questions in global desktop coordinates: the pixel at a point,
// whether a rectangle is mostly of one colour, the bounding box of what is
// not the desktop background, and where two pictures differ (the cursor).
//
//   hwtest::DesktopSnapshot shot;
//   ASSERT_TRUE(shot.Take(control, "single")) << shot.error();
//   EXPECT_TRUE(shot.Mostly({10, 40, 50, 50}, 0xff000000));
//
// The picture is composited (alpha 0xff everywhere): a frame pixel whose
// alpha was cleared shows the desktop beneath it instead of its colour.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/vmac/display.h"
#include "platform/vmac/snapshot.h"
#include "support/server_harness.h"

namespace hwtest {

// The top-left corner, in global desktop coordinates, of the bounding box of
// the preset's displays: where a whole-desktop picture starts.
vmac::Rect DesktopBounds(const std::string& preset);
// The displays of a preset in their order (the main one first), and the
// desktop rectangle each X screen covers: its display less the menu bar on
// the main one. Computed from the platform's own preset table.
std::vector<vmac::Rect> PresetDisplays(const std::string& preset);
std::vector<vmac::Rect> PresetScreens(const std::string& preset);

// Server options for the product's rootless mode on a preset, serving
// snapshots at `control`.
ServerOptions RootlessServerOptions(const std::string& preset, const std::string& control);

// The product as a user starts it (its default mode, its window manager) on
// a preset, with a private home `folder` holding its control port
// (ProductControlPort) and the desktop's picture socket ("desktop").
ServerOptions ProductServerOptions(const std::string& preset, const std::string& folder,
                                   std::vector<std::string> args = {});
std::string ProductControlPort(const std::string& folder);
// The answer lines of a control request; fails the test on ERR.
std::vector<std::string> AskControlPort(const std::string& control, const std::vector<std::string>& fields);
// Waits (up to `seconds`) until the application at `control` knows its X
// server has started ("state 2"); the server takes its socket before it tells.
bool AwaitProductServerStarted(const std::string& control, int seconds = 10);

class DesktopSnapshot {
 public:
  DesktopSnapshot() = default;
  // A picture already at hand whose top-left pixel is `origin`.
  DesktopSnapshot(vmac::Image image, int originX, int originY);

  // Asks the process serving at `control` for its whole desktop (with the
  // cursor when asked); the preset says where the picture starts. False
  // with error() set when no picture came.
  bool Take(const std::string& control, const std::string& preset, bool withCursor = false);
  const std::string& error() const { return error_; }

  const vmac::Image& image() const { return image_; }
  // The desktop rectangle the picture covers.
  vmac::Rect bounds() const { return {originX_, originY_, image_.width, image_.height}; }

  // The pixel at a desktop point (ARGB); kOutsideDisplays outside the picture.
  uint32_t At(int x, int y) const;
  // The share of the rectangle's pixels (clipped to the picture) that are
  // exactly `argb`; 0 for an empty rectangle.
  double Share(vmac::Rect area, uint32_t argb) const;
  // The share of those for which `is` holds.
  double Share(vmac::Rect area, const std::function<bool(uint32_t argb)>& is) const;
  bool Mostly(vmac::Rect area, uint32_t argb, double share = 0.9) const { return Share(area, argb) >= share; }
  // The bounding box of the pixels inside `within` that are not the desktop
  // background; empty (width 0) when there are none.
  vmac::Rect ForegroundBox(vmac::Rect within) const;
  // The bounding box of the pixels where another picture of the same desktop
  // differs (a picture with the cursor against one without).
  vmac::Rect DifferenceBox(const DesktopSnapshot& other) const;
  // The pixels of a desktop rectangle, rows of width, as 24-bit RGB (the top
  // byte cleared), for comparing with what GetImage gives.
  std::vector<uint32_t> Rgb(vmac::Rect area) const;
  // Writes the picture where a person can look at it (for failure messages).
  bool Save(const std::string& path) const { return vmac::WritePng(image_, path); }

 private:
  vmac::Image image_;
  int originX_ = 0, originY_ = 0;
  std::string error_;
};

}  // namespace hwtest
