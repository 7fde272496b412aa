#include "support/desktop_snapshot.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/appkit/control_port.h"
#include "platform/vmac/control.h"

namespace hwtest {

namespace {

// Runs `read` with this process's own model of the displays on the preset,
// then puts the model back as it was.
template <typename Read>
auto WithPreset(const std::string& preset, Read read) {
  const std::string before = vmac::CurrentPreset();
  vmac::SelectPreset(preset);
  auto result = read();
  vmac::SelectPreset(before);
  return result;
}

vmac::Rect Clip(vmac::Rect a, vmac::Rect b) {
  const int x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  const int x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
  if (x2 <= x1 || y2 <= y1) return {};
  return {x1, y1, x2 - x1, y2 - y1};
}

// Grows a box (empty: width 0) to hold a point.
void Include(vmac::Rect* box, int x, int y) {
  if (box->width == 0) {
    *box = {x, y, 1, 1};
    return;
  }
  const int x2 = std::max(box->x + box->width, x + 1), y2 = std::max(box->y + box->height, y + 1);
  box->x = std::min(box->x, x);
  box->y = std::min(box->y, y);
  box->width = x2 - box->x;
  box->height = y2 - box->y;
}

}  // namespace

std::vector<vmac::Rect> PresetDisplays(const std::string& preset) {
  return WithPreset(preset, [] {
    std::vector<vmac::Rect> displays;
    for (vmac::DisplayId id : vmac::ActiveDisplays()) displays.push_back(vmac::DisplayBounds(id));
    return displays;
  });
}

std::vector<vmac::Rect> PresetScreens(const std::string& preset) {
  std::vector<vmac::Rect> screens = PresetDisplays(preset);
  const int menuBar = vmac::MenuBarHeight();
  if (!screens.empty()) {
    screens[0].y += menuBar;
    screens[0].height -= menuBar;
  }
  return screens;
}

vmac::Rect DesktopBounds(const std::string& preset) {
  vmac::Rect box;
  for (const vmac::Rect& d : PresetDisplays(preset)) {
    Include(&box, d.x, d.y);
    Include(&box, d.x + d.width - 1, d.y + d.height - 1);
  }
  return box;
}

ServerOptions RootlessServerOptions(const std::string& preset, const std::string& control) {
  ServerOptions options;
  options.mode = "-rootless";
  options.env = {"HW_VMAC_PRESET=" + preset, "HW_VMAC_CONTROL=" + control};
  return options;
}

ServerOptions ProductServerOptions(const std::string& preset, const std::string& folder,
                                   std::vector<std::string> args) {
  ServerOptions options = RootlessServerOptions(preset, folder + "/desktop");
  options.mode.clear();  // the product's default
  options.windowManager = true;  // as a user meets it
  options.args = std::move(args);
  options.env.push_back("HOME=" + folder);
  options.env.push_back(std::string(platform::kControlPortVariable) + "=" + ProductControlPort(folder));
  return options;
}

std::string ProductControlPort(const std::string& folder) { return folder + "/control"; }

std::vector<std::string> AskControlPort(const std::string& control, const std::vector<std::string>& fields) {
  std::vector<std::string> lines;
  std::string error;
  EXPECT_TRUE(platform::SendControlRequest(control, fields, &lines, &error)) << fields[0] << ": " << error;
  return lines;
}

bool AwaitProductServerStarted(const std::string& control, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    for (const std::string& line : AskControlPort(control, {"dump", "state", "xserver"}))
      if (line == "state 2") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  } while (std::chrono::steady_clock::now() < limit);
  return false;
}

DesktopSnapshot::DesktopSnapshot(vmac::Image image, int originX, int originY)
    : image_(std::move(image)), originX_(originX), originY_(originY) {}

bool DesktopSnapshot::Take(const std::string& control, const std::string& preset, bool withCursor) {
  std::vector<uint8_t> png;
  error_.clear();
  if (!vmac::RequestSnapshot(control, withCursor ? "snapshot cursor" : "snapshot", &png, &error_)) return false;
  vmac::Image image;
  if (!vmac::DecodePng(png, &image)) {
    error_ = "the answer is not a PNG";
    return false;
  }
  const vmac::Rect desktop = DesktopBounds(preset);
  if (image.width != desktop.width || image.height != desktop.height) {
    error_ = "a picture of " + std::to_string(image.width) + "x" + std::to_string(image.height) + ", not of the " +
             preset + " desktop";
    return false;
  }
  *this = DesktopSnapshot(std::move(image), desktop.x, desktop.y);
  return true;
}

uint32_t DesktopSnapshot::At(int x, int y) const {
  const int ix = x - originX_, iy = y - originY_;
  if (ix < 0 || iy < 0 || ix >= image_.width || iy >= image_.height) return vmac::kOutsideDisplays;
  return image_.At(ix, iy);
}

double DesktopSnapshot::Share(vmac::Rect area, uint32_t argb) const {
  return Share(area, [argb](uint32_t pixel) { return pixel == argb; });
}

double DesktopSnapshot::Share(vmac::Rect area, const std::function<bool(uint32_t argb)>& is) const {
  const vmac::Rect r = Clip(area, bounds());
  if (r.width == 0) return 0;
  long count = 0;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x) count += is(At(x, y));
  return double(count) / (double(r.width) * r.height);
}

vmac::Rect DesktopSnapshot::ForegroundBox(vmac::Rect within) const {
  const vmac::Rect r = Clip(within, bounds());
  vmac::Rect box;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (At(x, y) != vmac::kDesktopBackground) Include(&box, x, y);
  return box;
}

vmac::Rect DesktopSnapshot::DifferenceBox(const DesktopSnapshot& other) const {
  const vmac::Rect r = Clip(bounds(), other.bounds());
  vmac::Rect box;
  for (int y = r.y; y < r.y + r.height; ++y)
    for (int x = r.x; x < r.x + r.width; ++x)
      if (At(x, y) != other.At(x, y)) Include(&box, x, y);
  return box;
}

std::vector<uint32_t> DesktopSnapshot::Rgb(vmac::Rect area) const {
  std::vector<uint32_t> pixels;
  pixels.reserve(size_t(std::max(area.width, 0)) * size_t(std::max(area.height, 0)));
  for (int y = area.y; y < area.y + area.height; ++y)
    for (int x = area.x; x < area.x + area.width; ++x) pixels.push_back(At(x, y) & 0xffffff);
  return pixels;
}

}  // namespace hwtest
