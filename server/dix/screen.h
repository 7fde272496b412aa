// Screens: the server's image format, its screens and their procedure
// tables. Procedure slots are added here, in their table order, as the
// modules that fill them arrive.
#pragma once

#include <cstdint>

#include "proto/misc.h"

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

struct WindowRecord;
using WindowPtr = WindowRecord*;

using CloseScreenProcPtr = bool (*)(int index, ScreenPtr screen);
// sizeClass: CursorShape, TileShape or StippleShape (core/xproto.h).
using QueryBestSizeProcPtr = void (*)(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen);
using SaveScreenProcPtr = bool (*)(ScreenPtr screen, int on);
using CreateWindowProcPtr = bool (*)(WindowPtr window);
using DestroyWindowProcPtr = bool (*)(WindowPtr window);
using PositionWindowProcPtr = bool (*)(WindowPtr window, int x, int y);
using ChangeWindowAttributesProcPtr = bool (*)(WindowPtr window, unsigned long mask);
using RealizeWindowProcPtr = bool (*)(WindowPtr window);
using UnrealizeWindowProcPtr = bool (*)(WindowPtr window);
using CreatePixmapProcPtr = PixmapPtr (*)(ScreenPtr screen, int width, int height, int depth);
using DestroyPixmapProcPtr = bool (*)(PixmapPtr pixmap);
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
  QueryBestSizeProcPtr QueryBestSize;
  SaveScreenProcPtr SaveScreen;
  CreateWindowProcPtr CreateWindow;
  DestroyWindowProcPtr DestroyWindow;
  PositionWindowProcPtr PositionWindow;
  ChangeWindowAttributesProcPtr ChangeWindowAttributes;
  RealizeWindowProcPtr RealizeWindow;
  UnrealizeWindowProcPtr UnrealizeWindow;
  CreatePixmapProcPtr CreatePixmap;
  DestroyPixmapProcPtr DestroyPixmap;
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

// ---- Pad rules per depth --------------------------------------------------
struct PaddingInfo {
  int padRoundUp;     // pixels per pad unit - 1
  int padPixelsLog2;  // log2(pixels per pad unit)
  int padBytesLog2;   // log2(bytes per pad unit)
  int notPower2;      // bits per pixel not a power of two
  int bytesPerPixel;  // only when notPower2
  int bitsPerPixel;
};
extern PaddingInfo PixmapWidthPaddingInfo[33];

// Bytes of a ZPixmap scanline of w pixels at depth d (64-bit: w comes from
// requests).
inline uint64_t PixmapBytePad(uint64_t w, int d) {
  const PaddingInfo& p = PixmapWidthPaddingInfo[d];
  if (p.notPower2)
    return ((w * static_cast<uint64_t>(p.bytesPerPixel) + static_cast<uint64_t>(p.bytesPerPixel)) >> p.padBytesLog2)
           << p.padBytesLog2;
  return ((w + static_cast<uint64_t>(p.padRoundUp)) >> p.padPixelsLog2) << p.padBytesLog2;
}
// Bytes of a bitmap scanline of w pixels.
inline uint64_t BitmapBytePad(uint64_t w) { return ((w + 31) >> 5) << 2; }

// Fills the pad rule of one depth from its bits per pixel and scanline pad;
// false (nothing changed) for a combination the rules do not define.
bool SetPaddingInfo(int depth, int bitsPerPixel, int scanlinePad);

// ---- Screens --------------------------------------------------------------
using ScreenInitProcPtr = bool (*)(int index, ScreenPtr screen, int argc, char** argv);
int AddScreen(ScreenInitProcPtr init, int argc, char** argv);
void FreeScreen(ScreenPtr screen);

// ---- The connection block ---------------------------------------------------
extern const char* VendorString;
extern uint32_t VendorRelease;
extern char* ConnectionInfo;            // the set-up block of this generation
extern int connBlockScreenStart;        // offset of the first root entry
struct xConnSetupPrefix;
extern xConnSetupPrefix connSetupPrefix;
bool CreateConnectionBlock();
void SetVendorString(const char* string);
void SetVendorRelease(uint32_t release);
