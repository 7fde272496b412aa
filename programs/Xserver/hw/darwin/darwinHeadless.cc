// The headless display mode ("-headless"), for tests: one display, 1024 x
// 768 (or the size "-size" gives), or the several displays with their
// origins that "-headless-screens" lists, each its own X screen, whose frame buffer is held on the heap in
// the format "-depth" chose: 24-bit TrueColor (32 bits per pixel, or packed
// in 24 with "-fbbpp 24"), 15-bit TrueColor (16 bits per pixel) or 8-bit
// PseudoColor. No window library and no frames: the root window is an
// ordinary screen whose pixels read back, with the software cursor.
#include <cstdio>
#include <cstring>
#include <vector>

#include "miext/damage/damage.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "programs/Xserver/hw/darwin/darwin.h"
#include "programs/Xserver/hw/darwin/darwinCursor.h"
#include "programs/Xserver/hw/darwin/darwinargs.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

namespace {

constexpr int kDisplayWidth = 1024;
constexpr int kDisplayHeight = 768;
constexpr int kLargestDisplay = 8192;

struct HeadlessScreen {
  int x, y, width, height;
};
// The displays of "-headless-screens"; empty for the single display.
std::vector<HeadlessScreen> headlessScreens;

// Named sets of displays, for tests.
struct HeadlessPreset {
  const char* name;
  const char* screens;
};
constexpr HeadlessPreset kPresets[] = {
    {"dual", "1024x768+0+0,1024x768+1024+0"},
};

// "WxH+X+Y,WxH+X+Y,...": false (and nothing kept) for a malformed list, a
// size out of bounds or more displays than the server has screens.
bool ParseScreens(const char* list, std::vector<HeadlessScreen>* out) {
  out->clear();
  for (const HeadlessPreset& preset : kPresets)
    if (std::strcmp(list, preset.name) == 0) list = preset.screens;
  const char* p = list;
  while (*p) {
    HeadlessScreen screen{};
    int used = 0;
    if (std::sscanf(p, "%dx%d%d%d%n", &screen.width, &screen.height, &screen.x, &screen.y, &used) != 4) break;
    if (p[used] != ',' && p[used] != '\0') break;
    if (screen.width < 1 || screen.height < 1 || screen.width > kLargestDisplay || screen.height > kLargestDisplay ||
        screen.x < -kLargestDisplay * MAXSCREENS || screen.x > kLargestDisplay * MAXSCREENS ||
        screen.y < -kLargestDisplay * MAXSCREENS || screen.y > kLargestDisplay * MAXSCREENS)
      break;
    if (out->size() == MAXSCREENS) break;
    out->push_back(screen);
    p += used;
    if (*p == ',') {
      p++;
      if (!*p) break;
    } else {
      return true;
    }
  }
  out->clear();
  return false;
}

void HeadlessDisplayInit() {
  headlessScreens.clear();
  if (darwinHeadlessScreens && !ParseScreens(darwinHeadlessScreens, &headlessScreens))
    FatalError("-headless-screens: \"%s\" is not a list of WxH+X+Y\n", darwinHeadlessScreens);
  darwinScreensFound = headlessScreens.empty() ? 1 : static_cast<int>(headlessScreens.size());
}

// "-depth" (and the preferences) store 0 for 8 bits, 1 for 15 and 2 for 24,
// while the window library's screens look for the depths 8 and 15
// themselves; both forms are taken here, so that "-depth" does select the
// format.
void DescribeDisplay(int index, DarwinFramebufferDesc* desc) {
  desc->colorClass = TrueColor;
  desc->bitsPerComponent = 8;
  desc->bitsPerPixel = 32;
  desc->depth = 24;
  if (darwinDesiredDepth == 1 || darwinDesiredDepth == 15) {
    desc->bitsPerComponent = 5;
    desc->bitsPerPixel = 16;
    desc->depth = 15;
  } else if (darwinDesiredDepth == 0 || darwinDesiredDepth == 8) {
    desc->colorClass = PseudoColor;
    desc->bitsPerComponent = 8;
    desc->bitsPerPixel = 8;
    desc->depth = 8;
  }
  // Packed 24-bit storage on request: the renderer converts to and from
  // the 32-bit images of the depth's pixmap format.
  if (desc->depth == 24 && darwinFramebufferBpp == 24) desc->bitsPerPixel = 24;
  desc->x = 0;
  desc->y = 0;
  // The size asked for ("-size"; small ones make the fuzzing harness's
  // generations cheap), within sane bounds.
  const bool sized = darwinDesiredWidth > 0 && darwinDesiredHeight > 0 && darwinDesiredWidth <= kLargestDisplay &&
                     darwinDesiredHeight <= kLargestDisplay;
  desc->width = sized ? darwinDesiredWidth : kDisplayWidth;
  desc->height = sized ? darwinDesiredHeight : kDisplayHeight;
  if (index >= 0 && index < static_cast<int>(headlessScreens.size())) {
    const HeadlessScreen& screen = headlessScreens[static_cast<size_t>(index)];
    desc->x = screen.x;
    desc->y = screen.y;
    desc->width = screen.width;
    desc->height = screen.height;
  }
  // Rows start on 32-bit boundaries.
  desc->pitch = (desc->width * desc->bitsPerPixel + 31) / 32 * 4;
}

bool HeadlessAddScreen(int index, ScreenPtr screen) {
  DarwinFramebufferDesc* desc = DarwinScreenDesc(screen);
  DescribeDisplay(index, desc);
  desc->framebuffer = Xcalloc(static_cast<long>(desc->pitch) * desc->height);
  return desc->framebuffer != nullptr;
}

// The damage layer watches the renderer's drawing and Render's, and lies
// below the pointer layer.
bool HeadlessSetupScreen(int, ScreenPtr screen) { return DamageSetup(screen); }

}  // namespace

QuartzModeProcsRec darwinHeadlessModeProcs = {
    .DisplayInit = HeadlessDisplayInit,
    .AddScreen = HeadlessAddScreen,
    .SetupScreen = HeadlessSetupScreen,
    .InitCursor = DarwinInitCursor,
};
