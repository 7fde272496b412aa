// A hand-made screen for the colormap tests: an 8-bit root among the
// visuals the test gives, on a screen table of the test's own, with its
// default colormap made.
//
//   bool TestScreenInit(int, ScreenPtr screen, int, char**) {
//     GiveColormapVisuals(screen, testVisuals, kPseudo);
//     miSetDefaultColormapProcs(screen);
//     return true;
//   }
//   ...
//   screen = AddColormapScreen(TestScreenInit);   // in SetUp
//   FreeColormapScreens();                        // in TearDown
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "dix/resource.h"
#include "dix/screen.h"
#include "mi/micmap.h"
#include "os/os.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/window.h"

// The screen's visuals, its 8-bit root of the root visual, one installed
// map at a time, black pixel 0 and white pixel 1.
template <size_t N>
void GiveColormapVisuals(ScreenPtr screen, VisualRecord (&visuals)[N], VisualID rootVisual) {
  screen->rootDepth = 8;
  screen->rootVisual = rootVisual;
  screen->visuals = visuals;
  screen->numVisuals = static_cast<int16_t>(N);
  screen->defColormap = FakeClientID(0);
  screen->minInstalledCmaps = screen->maxInstalledCmaps = 1;
  screen->whitePixel = 1;
  screen->blackPixel = 0;
}

template <size_t N>
VisualRecord* FindVisual(VisualRecord (&visuals)[N], VisualID vid) {
  for (VisualRecord& v : visuals)
    if (v.vid == vid) return &v;
  return nullptr;
}

// A fresh screen table with the one screen `init` makes, and its default
// colormap; null (the test failed) when either cannot be made.
inline ScreenPtr AddColormapScreen(bool (*init)(int, ScreenPtr, int, char**)) {
  WindowTable = static_cast<WindowPtr*>(Xcalloc(MAXSCREENS * sizeof(WindowPtr)));
  screenInfo.numScreens = 0;
  screenInfo.numPixmapFormats = 0;
  const int index = AddScreen(init, 0, nullptr);
  EXPECT_EQ(index, 0);
  if (index != 0) return nullptr;
  ScreenPtr screen = screenInfo.screens[0];
  const bool made = miCreateDefColormap(screen);
  EXPECT_TRUE(made);
  return made ? screen : nullptr;
}

// Frees the screens and their table.
inline void FreeColormapScreens() {
  for (int i = screenInfo.numScreens - 1; i >= 0; i--) {
    FreeScreen(screenInfo.screens[i]);
    screenInfo.screens[i] = nullptr;
  }
  screenInfo.numScreens = 0;
  Xfree(WindowTable);
  WindowTable = nullptr;
}
