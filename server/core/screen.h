// Screens: the server's image format, its screens and their procedure
// tables. Procedure slots are added here, in their table order, as the
// modules that fill them arrive.
#pragma once

#include <cstdint>

#include "core/misc.h"

struct ScreenRecord;
using ScreenPtr = ScreenRecord*;
struct PixmapRec;
using PixmapPtr = PixmapRec*;

struct PixmapFormatRec {
  uint8_t depth;
  uint8_t bitsPerPixel;
  uint8_t scanlinePad;
};

struct VisualRecord {
  VisualID vid;
  int16_t c_class;
  int16_t bitsPerRGBValue;
  int16_t ColormapEntries;
  int16_t nplanes;
  uint32_t redMask, greenMask, blueMask;
  int offsetRed, offsetGreen, offsetBlue;
};

struct DepthRecord {
  uint8_t depth;
  int16_t numVids;
  VisualID* vids;
};

using CloseScreenProcPtr = bool (*)(int index, ScreenPtr screen);
using ScreenBlockHandlerProcPtr = void (*)(int screenIndex, void* blockData, void* timeout, void* readmask);
using ScreenWakeupHandlerProcPtr = void (*)(int screenIndex, void* wakeupData, unsigned long result,
                                            void* readmask);
using CreateScreenResourcesProcPtr = bool (*)(ScreenPtr screen);

struct ScreenRecord {
  int myNum;
  XID id;
  int16_t width, height;
  int16_t mmWidth, mmHeight;
  int16_t numDepths;
  uint8_t rootDepth;
  DepthRecord* allowedDepths;
  VisualID rootVisual;
  Colormap defColormap;
  int16_t minInstalledCmaps, maxInstalledCmaps;
  int8_t backingStoreSupport, saveUnderSupport;
  Pixel whitePixel, blackPixel;
  uint32_t rgf;  // scratch GCs in use
  void* GCperDepth[MAXFORMATS + 1];
  PixmapPtr PixmapPerDepth[1];  // default stipple
  void* devPrivate;
  int16_t numVisuals;
  VisualRecord* visuals;
  int WindowPrivateLen;
  unsigned* WindowPrivateSizes;
  unsigned totalWindowSize;
  int GCPrivateLen;
  unsigned* GCPrivateSizes;
  unsigned totalGCSize;

  // First group of screen procedures (further slots are added in order).
  CloseScreenProcPtr CloseScreen;
  ScreenBlockHandlerProcPtr BlockHandler;
  ScreenWakeupHandlerProcPtr WakeupHandler;

  void* blockData;
  void* wakeupData;
  DevUnion* devPrivates;

  // Second group.
  CreateScreenResourcesProcPtr CreateScreenResources;

  PixmapPtr pScratchPixmap;
  int PixmapPrivateLen;
  unsigned* PixmapPrivateSizes;
  unsigned totalPixmapSize;
};

struct ScreenInfo {
  int imageByteOrder;
  int bitmapScanlineUnit;
  int bitmapScanlinePad;
  int bitmapBitOrder;
  int numPixmapFormats;
  PixmapFormatRec formats[MAXFORMATS];
  int arraySize;
  int numScreens;
  ScreenPtr screens[MAXSCREENS];
  int numVideoScreens;
};

extern ScreenInfo screenInfo;
