// The colormap record.
#pragma once

#include <cstdint>

#include "proto/misc.h"
#include "dix/screen.h"

struct EntryRec;  // one colormap cell

struct ColormapRec {
  VisualRecord* pVisual;
  int16_t c_class;  // the visual's class
  XID mid;          // resource ID
  ScreenPtr pScreen;
  int16_t flags;  // IsDefault 1, AllAllocated 2, BeingCreated 4
  int32_t freeRed;
  int32_t freeGreen;
  int32_t freeBlue;
  int* numPixelsRed;  // 256 counts: pixels each client slot holds
  int* numPixelsGreen;
  int* numPixelsBlue;
  Pixel** clientPixelsRed;  // 256 pixel lists, one per client slot
  Pixel** clientPixelsGreen;
  Pixel** clientPixelsBlue;
  EntryRec* red;
  EntryRec* green;
  EntryRec* blue;
  void* devPriv;          // the display layer's
  DevUnion* devPrivates;  // private slots; null when none are allocated
};
using ColormapPtr = ColormapRec*;
