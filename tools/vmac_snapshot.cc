// vmac_snapshot: a picture of a desktop as PNG.
//   vmac_snapshot SOCKET OUT.png [cursor] [display N]
//     asks the running process serving at SOCKET (started with
//     HW_VMAC_CONTROL=SOCKET) for its desktop and writes OUT.png;
//   vmac_snapshot --demo OUT.png
//     builds a scripted desktop in this process through the window library
//     (two displays; stacked, shaped, half-transparent and partly flushed
//     frames) and writes its picture.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/snapshot.h"
#include "platform/vmac/control.h"
#include "platform/xplugin/xplugin.h"

namespace {

// A frame on screen, filled with `fill(x, y)`; only the rows [0, flushRows)
// are marked and flushed (all when negative).
template <typename Fill>
xp_window_id DemoFrame(int x, int y, int width, int height, Fill fill, int flushRows = -1) {
  xp_window_changes c{};
  c.x = x;
  c.y = y;
  c.width = unsigned(width);
  c.height = unsigned(height);
  c.stack_mode = XP_MAPPED_ABOVE;
  c.depth = XP_DEPTH_24;
  xp_window_id id = 0;
  if (xp_create_window(XP_ORIGIN | XP_SIZE | XP_DEPTH | XP_STACKING, &c, &id) != XP_Success) return 0;
  void* bits;
  unsigned int rowBytes;
  xp_lock_window(id, nullptr, nullptr, &bits, &rowBytes, nullptr);
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(bits) + size_t(row) * rowBytes)[col] = fill(col, row);
  xp_box marked = {0, 0, int16_t(width), int16_t(flushRows < 0 ? height : flushRows)};
  xp_mark_window(id, 1, &marked, 0, 0);
  xp_unlock_window(id, 1);
  return id;
}

template <typename T>
auto Solid(T argb) {
  return [argb](int, int) { return uint32_t(argb); };
}

bool BuildDemoDesktop() {
  if (!vmac::SelectPreset("side-by-side") || xp_init(0) != XP_Success) return false;
  // Opaque red, with half-transparent blue stacked above it.
  DemoFrame(100, 100, 400, 300, Solid(0xffc00000));
  DemoFrame(300, 200, 400, 300, Solid(0x80000080));
  // An L-shaped green frame on the second display.
  xp_window_id l = DemoFrame(1600, 100, 300, 300, Solid(0xff00a000));
  xp_box arms[2] = {{0, 0, 300, 100}, {0, 100, 100, 300}};
  xp_window_changes shape{};
  shape.shape_nrects = 2;
  shape.shape_rects = arms;
  xp_configure_window(l, XP_SHAPE, &shape);
  // Across both displays: the left half's alpha cleared, so the desktop
  // shows through it.
  DemoFrame(1300, 600, 300, 200, [](int x, int) { return x < 150 ? 0x00ffffffu : 0xff808080u; });
  // Under the menu bar.
  DemoFrame(1000, 0, 100, 100, Solid(0xff0000ff));
  // White, but only the top half flushed.
  DemoFrame(700, 500, 100, 100, Solid(0xffffffff), 50);
  // What the application shows: its menus, an alert and its Dock icon.
  vmac::SetMenuBarTitles({"Quillet Pro", "File", "Edit", "Window", "Help"});
  vmac::WindowNumber alert = vmac::AddApplicationWindow({820, 250, 340, 140}, 0xffffffff, vmac::kFloatingWindowLevel);
  vmac::SetApplicationWindowContent(
      alert, {true, "Quillet Pro", {"Quit X server?", "Quitting the X server will terminate any"}, {"Quit", "Cancel"}});
  vmac::IconImage icon{64, 64, std::vector<uint32_t>(64 * 64, 0xff2a7f3f)};
  for (int i = 0; i < 64; ++i) icon.argb[size_t(i) * 64 + size_t(i)] = 0xffffffff;
  vmac::SetDockIcon(icon);
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: vmac_snapshot SOCKET OUT.png [cursor] [display N]\n"
                       "       vmac_snapshot --demo OUT.png\n");
  return 2;
}

bool WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::vector<uint8_t> png;
  if (std::strcmp(argv[1], "--demo") == 0) {
    if (argc != 3 || !BuildDemoDesktop() || !vmac::EncodePng(vmac::SnapshotDesktop(false), &png)) {
      std::fprintf(stderr, "vmac_snapshot: the demo desktop could not be built\n");
      return 1;
    }
  } else {
    std::string request = "snapshot";
    for (int i = 3; i < argc; ++i) request += std::string(" ") + argv[i];
    std::string error;
    if (!vmac::RequestSnapshot(argv[1], request, &png, &error)) {
      std::fprintf(stderr, "vmac_snapshot: %s: %s\n", argv[1], error.c_str());
      return 1;
    }
  }
  if (!WriteFile(argv[2], png)) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
