// An in-process screen of the back end for the drawing benchmarks, made
// once per process, and a pixmap with a GC on it to draw into.
#pragma once

#include "dix/screen.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

namespace hwbench {

// The back end's first screen, or null when it could not be made.
ScreenPtr InProcessScreen();

// A size x size pixmap at depth 24 with a GC (foreground 0x336699); with
// clipBands > 1 the GC is clipped to that many horizontal bands covering
// the pixmap. Both are null when the screen could not be made.
struct Canvas {
  PixmapPtr pixmap = nullptr;
  GCPtr gc = nullptr;
  explicit Canvas(int size, int clipBands = 1);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
};

}  // namespace hwbench
