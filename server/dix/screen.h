// Screens: the server's image format, its screens and their procedure
// tables. The core calls window management, pixmaps, cursors, colormaps and
// drawing set-up through each screen's procedures; the back end fills them
// and layers wrap them (dix/wrap.h).
#pragma once

#include <cstdint>

#include "dix/wrap.h"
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
// Drawable kinds.
enum : uint8_t {
  DRAWABLE_WINDOW = 0,
  DRAWABLE_PIXMAP = 1,
  UNDRAWABLE_WINDOW = 2,  // an InputOnly window: never drawn to
};

// The common head of every window and pixmap; always the record's first
// member, so a pointer to either is a drawable.
struct DrawableRec {
  uint8_t type;
  uint8_t c_class;  // window class; 0 for pixmaps
  uint8_t depth;    // 0 for InputOnly windows
  uint8_t bitsPerPixel;
  XID id;  // 0 for a scratch pixmap
  int16_t x;  // windows: screen position of the inside's top-left corner
  int16_t y;
  uint16_t width;
  uint16_t height;
  ScreenPtr pScreen;
  uint32_t serialNumber;
};

using DrawablePtr = DrawableRec*;
struct GCRec;
using GCPtr = GCRec*;
struct CursorRec;
using CursorPtr = CursorRec*;
struct FontRec;
using FontPtr = FontRec*;
struct ColormapRec;
using ColormapPtr = ColormapRec*;
struct Region;
using RegionPtr = Region*;
struct Box;
using BoxPtr = Box*;
struct DDXPointRec;
using DDXPointPtr = DDXPointRec*;
struct xColorItem;
struct ClientRecord;

// The third argument of ValidateTree: what changed in the tree.
enum VTKind : int { VTOther = 0, VTStack = 1, VTMove = 2, VTUnmap = 3, VTMap = 4, VTBroken = 5 };

// ---- Screen procedures, first group ---------------------------------------
using CloseScreenProcPtr = bool (*)(int index, ScreenPtr screen);
// sizeClass: CursorShape, TileShape or StippleShape (proto/xproto.h).
using QueryBestSizeProcPtr = void (*)(int sizeClass, uint16_t* width, uint16_t* height, ScreenPtr screen);
using SaveScreenProcPtr = bool (*)(ScreenPtr screen, int on);
using GetImageProcPtr = void (*)(DrawablePtr drawable, int x, int y, int width, int height, unsigned format,
                                 unsigned long planeMask, char* destination);
using GetSpansProcPtr = void (*)(DrawablePtr drawable, int maxWidth, DDXPointPtr points, int* widths, int count,
                                 char* destination);
using PointerNonInterestBoxProcPtr = void (*)(ScreenPtr screen, BoxPtr box);
// Called before a drawable's pixels are read.
using SourceValidateProcPtr = void (*)(DrawablePtr drawable, int x, int y, int width, int height);
using CreateWindowProcPtr = bool (*)(WindowPtr window);
using DestroyWindowProcPtr = bool (*)(WindowPtr window);
using PositionWindowProcPtr = bool (*)(WindowPtr window, int x, int y);
using ChangeWindowAttributesProcPtr = bool (*)(WindowPtr window, unsigned long mask);
using RealizeWindowProcPtr = bool (*)(WindowPtr window);
using UnrealizeWindowProcPtr = bool (*)(WindowPtr window);
using ValidateTreeProcPtr = int (*)(WindowPtr parent, WindowPtr firstChild, VTKind kind);
using PostValidateTreeProcPtr = void (*)(WindowPtr parent, WindowPtr firstChild, VTKind kind);
using WindowExposuresProcPtr = void (*)(WindowPtr window, RegionPtr toPaint, RegionPtr otherExposed);
// what: PW_BACKGROUND or PW_BORDER.
// Paint kinds (`what`) of PaintWindowBackground / PaintWindowBorder.
inline constexpr int PW_BACKGROUND = 0;
inline constexpr int PW_BORDER = 1;
using PaintWindowProcPtr = void (*)(WindowPtr window, RegionPtr region, int what);
using PaintWindowBackgroundProcPtr = PaintWindowProcPtr;
using PaintWindowBorderProcPtr = PaintWindowProcPtr;
using CopyWindowProcPtr = void (*)(WindowPtr window, DDXPointRec oldOrigin, RegionPtr sourceRegion);
using ClearToBackgroundProcPtr = void (*)(WindowPtr window, int x, int y, int width, int height,
                                          bool generateExposures);
using ClipNotifyProcPtr = void (*)(WindowPtr window, int dx, int dy);
using RestackWindowProcPtr = void (*)(WindowPtr window, WindowPtr oldNextSibling);
using CreatePixmapProcPtr = PixmapPtr (*)(ScreenPtr screen, int width, int height, int depth);
using DestroyPixmapProcPtr = bool (*)(PixmapPtr pixmap);
using SaveDoomedAreasProcPtr = void (*)(WindowPtr window, RegionPtr region, int dx, int dy);
using RestoreAreasProcPtr = RegionPtr (*)(WindowPtr window, RegionPtr region);
using ExposeCopyProcPtr = void (*)(WindowPtr source, DrawablePtr destination, GCPtr gc, RegionPtr exposed,
                                   int sourceX, int sourceY, int destinationX, int destinationY,
                                   unsigned long plane);
using TranslateBackingStoreProcPtr = RegionPtr (*)(WindowPtr window, int dx, int dy, RegionPtr oldClip, int oldX,
                                                   int oldY);
using ClearBackingStoreProcPtr = RegionPtr (*)(WindowPtr window, int x, int y, int width, int height,
                                               bool generateExposures);
using DrawGuaranteeProcPtr = void (*)(WindowPtr window, GCPtr gc, int guarantee);

// The backing-store vector: save and restore the areas of a window's
// backing pixmap, and three helpers nobody fills here.
using BackingStoreSaveAreasProcPtr = void (*)(PixmapPtr pixmap, RegionPtr region, int x, int y, WindowPtr window);
using BackingStoreRestoreAreasProcPtr = void (*)(PixmapPtr pixmap, RegionPtr region, int x, int y,
                                                 WindowPtr window);
using BackingStoreSetClipmaskRgnProcPtr = void (*)(GCPtr gc, RegionPtr region);
using BackingStoreGetImagePixmapProcPtr = PixmapPtr (*)();
using BackingStoreGetSpansPixmapProcPtr = PixmapPtr (*)();
struct BSFuncRec {
  BackingStoreSaveAreasProcPtr SaveAreas;
  BackingStoreRestoreAreasProcPtr RestoreAreas;
  BackingStoreSetClipmaskRgnProcPtr SetClipmaskRgn;
  BackingStoreGetImagePixmapProcPtr GetImagePixmap;
  BackingStoreGetSpansPixmapProcPtr GetSpansPixmap;
};

using RealizeFontProcPtr = bool (*)(ScreenPtr screen, FontPtr font);
using UnrealizeFontProcPtr = bool (*)(ScreenPtr screen, FontPtr font);
using ConstrainCursorProcPtr = void (*)(ScreenPtr screen, BoxPtr box);
using CursorLimitsProcPtr = void (*)(ScreenPtr screen, CursorPtr cursor, BoxPtr hotBox, BoxPtr result);
using DisplayCursorProcPtr = bool (*)(ScreenPtr screen, CursorPtr cursor);
using RealizeCursorProcPtr = bool (*)(ScreenPtr screen, CursorPtr cursor);
using UnrealizeCursorProcPtr = bool (*)(ScreenPtr screen, CursorPtr cursor);
using RecolorCursorProcPtr = void (*)(ScreenPtr screen, CursorPtr cursor, bool displayed);
using SetCursorPositionProcPtr = bool (*)(ScreenPtr screen, int x, int y, bool generateEvent);
using CreateGCProcPtr = bool (*)(GCPtr gc);
using CreateColormapProcPtr = bool (*)(ColormapPtr colormap);
using DestroyColormapProcPtr = void (*)(ColormapPtr colormap);
using InstallColormapProcPtr = void (*)(ColormapPtr colormap);
using UninstallColormapProcPtr = void (*)(ColormapPtr colormap);
using ListInstalledColormapsProcPtr = int (*)(ScreenPtr screen, Colormap* ids);
using StoreColorsProcPtr = void (*)(ColormapPtr colormap, int count, xColorItem* items);
using ResolveColorProcPtr = void (*)(uint16_t* red, uint16_t* green, uint16_t* blue, VisualRecord* visual);
using BitmapToRegionProcPtr = RegionPtr (*)(PixmapPtr bitmap);
using SendGraphicsExposeProcPtr = void (*)(ClientRecord* client, RegionPtr region, XID drawable, int major,
                                           int minor);
using ScreenBlockHandlerProcPtr = void (*)(int screenIndex, void* blockData, void* timeout, void* readmask);
using ScreenWakeupHandlerProcPtr = void (*)(int screenIndex, void* wakeupData, unsigned long result,
                                            void* readmask);

// ---- Second group -----------------------------------------------------------
using CreateScreenResourcesProcPtr = bool (*)(ScreenPtr screen);
using ModifyPixmapHeaderProcPtr = bool (*)(PixmapPtr pixmap, int width, int height, int depth, int bitsPerPixel,
                                           int devKind, void* bits);
using GetWindowPixmapProcPtr = PixmapPtr (*)(WindowPtr window);
using SetWindowPixmapProcPtr = void (*)(WindowPtr window, PixmapPtr pixmap);
using GetScreenPixmapProcPtr = PixmapPtr (*)(ScreenPtr screen);
using SetScreenPixmapProcPtr = void (*)(PixmapPtr pixmap);

// ---- Third group ------------------------------------------------------------
using MarkWindowProcPtr = void (*)(WindowPtr window);
using MarkOverlappedWindowsProcPtr = bool (*)(WindowPtr parent, WindowPtr firstChild, WindowPtr* layerWindow);
using ChangeSaveUnderProcPtr = bool (*)(WindowPtr window, WindowPtr firstChild);
using PostChangeSaveUnderProcPtr = void (*)(WindowPtr window, WindowPtr firstChild);
using MoveWindowProcPtr = void (*)(WindowPtr window, int x, int y, WindowPtr nextSibling, VTKind kind);
using ResizeWindowProcPtr = void (*)(WindowPtr window, int x, int y, unsigned width, unsigned height,
                                     WindowPtr nextSibling);
using GetLayerWindowProcPtr = WindowPtr (*)(WindowPtr window);
using HandleExposuresProcPtr = void (*)(WindowPtr window);
using ReparentWindowProcPtr = void (*)(WindowPtr window, WindowPtr priorParent);
using SetShapeProcPtr = void (*)(WindowPtr window);
using ChangeBorderWidthProcPtr = void (*)(WindowPtr window, unsigned width);
using MarkUnrealizedWindowProcPtr = void (*)(WindowPtr child, WindowPtr window, bool fromConfigure);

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
  uint32_t rgf;  // bit i + 1 set while scratch GC slot i is lent out
  GCPtr GCperDepth[MAXFORMATS + 1];  // scratch GCs: depth 1, then each allowed depth
  PixmapPtr PixmapPerDepth[1];       // the default stipple
  void* devPrivate;                  // the back end's
  int16_t numVisuals;
  VisualRecord* visuals;
  int WindowPrivateLen;
  unsigned* WindowPrivateSizes;
  unsigned totalWindowSize;
  int GCPrivateLen;
  unsigned* GCPrivateSizes;
  unsigned totalGCSize;

  // First group of screen procedures.
  CloseScreenProcPtr CloseScreen;
  QueryBestSizeProcPtr QueryBestSize;
  SaveScreenProcPtr SaveScreen;
  GetImageProcPtr GetImage;
  GetSpansProcPtr GetSpans;
  PointerNonInterestBoxProcPtr PointerNonInterestBox;
  SourceValidateProcPtr SourceValidate;
  CreateWindowProcPtr CreateWindow;
  DestroyWindowProcPtr DestroyWindow;
  PositionWindowProcPtr PositionWindow;
  ChangeWindowAttributesProcPtr ChangeWindowAttributes;
  RealizeWindowProcPtr RealizeWindow;
  UnrealizeWindowProcPtr UnrealizeWindow;
  ValidateTreeProcPtr ValidateTree;
  PostValidateTreeProcPtr PostValidateTree;
  WindowExposuresProcPtr WindowExposures;
  PaintWindowBackgroundProcPtr PaintWindowBackground;
  PaintWindowBorderProcPtr PaintWindowBorder;
  CopyWindowProcPtr CopyWindow;
  ClearToBackgroundProcPtr ClearToBackground;
  ClipNotifyProcPtr ClipNotify;
  RestackWindowProcPtr RestackWindow;
  CreatePixmapProcPtr CreatePixmap;
  DestroyPixmapProcPtr DestroyPixmap;
  // Backing store: left null by every module but the software cursor,
  // which wraps SaveDoomedAreas.
  SaveDoomedAreasProcPtr SaveDoomedAreas;
  RestoreAreasProcPtr RestoreAreas;
  ExposeCopyProcPtr ExposeCopy;
  TranslateBackingStoreProcPtr TranslateBackingStore;
  ClearBackingStoreProcPtr ClearBackingStore;
  DrawGuaranteeProcPtr DrawGuarantee;
  BSFuncRec BackingStoreFuncs;
  RealizeFontProcPtr RealizeFont;
  UnrealizeFontProcPtr UnrealizeFont;
  ConstrainCursorProcPtr ConstrainCursor;
  CursorLimitsProcPtr CursorLimits;
  DisplayCursorProcPtr DisplayCursor;
  RealizeCursorProcPtr RealizeCursor;
  UnrealizeCursorProcPtr UnrealizeCursor;
  RecolorCursorProcPtr RecolorCursor;
  SetCursorPositionProcPtr SetCursorPosition;
  CreateGCProcPtr CreateGC;
  CreateColormapProcPtr CreateColormap;
  DestroyColormapProcPtr DestroyColormap;
  InstallColormapProcPtr InstallColormap;
  UninstallColormapProcPtr UninstallColormap;
  ListInstalledColormapsProcPtr ListInstalledColormaps;
  StoreColorsProcPtr StoreColors;
  ResolveColorProcPtr ResolveColor;
  BitmapToRegionProcPtr BitmapToRegion;
  SendGraphicsExposeProcPtr SendGraphicsExpose;
  ScreenBlockHandlerProcPtr BlockHandler;
  ScreenWakeupHandlerProcPtr WakeupHandler;

  void* blockData;
  void* wakeupData;
  DevUnion* devPrivates;

  // Second group.
  CreateScreenResourcesProcPtr CreateScreenResources;
  ModifyPixmapHeaderProcPtr ModifyPixmapHeader;
  GetWindowPixmapProcPtr GetWindowPixmap;
  SetWindowPixmapProcPtr SetWindowPixmap;
  GetScreenPixmapProcPtr GetScreenPixmap;
  SetScreenPixmapProcPtr SetScreenPixmap;

  PixmapPtr pScratchPixmap;
  int PixmapPrivateLen;
  unsigned* PixmapPrivateSizes;
  unsigned totalPixmapSize;

  // Third group.
  MarkWindowProcPtr MarkWindow;
  MarkOverlappedWindowsProcPtr MarkOverlappedWindows;
  ChangeSaveUnderProcPtr ChangeSaveUnder;
  PostChangeSaveUnderProcPtr PostChangeSaveUnder;
  MoveWindowProcPtr MoveWindow;
  ResizeWindowProcPtr ResizeWindow;
  GetLayerWindowProcPtr GetLayerWindow;
  HandleExposuresProcPtr HandleExposures;
  ReparentWindowProcPtr ReparentWindow;
  SetShapeProcPtr SetShape;
  ChangeBorderWidthProcPtr ChangeBorderWidth;
  MarkUnrealizedWindowProcPtr MarkUnrealizedWindow;

  // The layers wrapped over this screen's procedures (dix/wrap.h).
  WrapChain wraps;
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

// Where each screen's top-left corner lies in the coordinates the back end
// shares among its screens (displays side by side). Screen 0 need not be at
// (0, 0); the back end sets these when it adds its screens.
struct DixScreenOrigin {
  int x = 0, y = 0;
};
extern DixScreenOrigin dixScreenOrigins[MAXSCREENS];

// The root window of each screen: MAXSCREENS entries, allocated by the
// generation loop; null between generations.
extern WindowPtr* WindowTable;
// The root window of screen `i` as a drawable (a window's drawable is its
// first member), or null when there is none.
inline DrawablePtr RootDrawable(int i) {
  return WindowTable && WindowTable[i] ? reinterpret_cast<DrawablePtr>(WindowTable[i]) : nullptr;
}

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
