#pragma once
// A DirectColor colormap of two bits a channel (red 0x30, green 0x0c,
// blue 0x03) whose entries differ in every channel, for the tests of the
// expansion of a store to every pixel that holds a channel's value.
#include <cstdint>

#include "windows/colormaps/colormap.h"

namespace hwtest {

struct TwoBitDirectColormap {
  VisualRecord visual{1, DirectColor, 2, 4, 6, 0x30, 0x0c, 0x03, 4, 2, 0};
  EntryRec red[4] = {}, green[4] = {}, blue[4] = {};
  ColormapRec map{};

  TwoBitDirectColormap() {
    for (int i = 0; i < 4; i++) {
      red[i].co.local.red = static_cast<uint16_t>(0x1000 * (i + 1));
      green[i].co.local.green = static_cast<uint16_t>(0x100 * (i + 1));
      blue[i].co.local.blue = static_cast<uint16_t>(0x10 * (i + 1));
    }
    map.pVisual = &visual;
    map.c_class = DirectColor;
    map.red = red;
    map.green = green;
    map.blue = blue;
  }
  TwoBitDirectColormap(const TwoBitDirectColormap&) = delete;
  TwoBitDirectColormap& operator=(const TwoBitDirectColormap&) = delete;
};

}  // namespace hwtest
