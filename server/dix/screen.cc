// Screens: the screen table, the pad rules per depth and the connection
// set-up block that every client receives.
#include "dix/screen.h"

#include <cstring>

#include "os/os.h"
#include "dix/privates.h"
#include "proto/xproto.h"
#include "dix/hooks.h"

ScreenInfo screenInfo;
DixScreenOrigin dixScreenOrigins[MAXSCREENS];
PaddingInfo PixmapWidthPaddingInfo[33];

const char* VendorString = "The Ashfield Foundation";
uint32_t VendorRelease = 60802000;
char* ConnectionInfo;
int connBlockScreenStart;
xConnSetupPrefix connSetupPrefix;

namespace {

constexpr int Log2(int n) {
  int l = 0;
  while (n > 1) {
    n >>= 1;
    l++;
  }
  return l;
}

constexpr bool ValidBitsPerPixel(int b) { return b == 1 || b == 4 || b == 8 || b == 16 || b == 24 || b == 32; }
constexpr bool ValidScanlinePad(int p) { return p == 8 || p == 16 || p == 32 || p == 64; }

}  // namespace

bool SetPaddingInfo(int depth, int bitsPerPixel, int scanlinePad) {
  // The rules are defined only for these sizes; with 16 bits per pixel and
  // more the pad must hold at least one pixel.
  if (depth < 0 || depth > 32 || !ValidBitsPerPixel(bitsPerPixel) || !ValidScanlinePad(scanlinePad)) return false;
  const int unitBits = bitsPerPixel == 24 ? 32 : bitsPerPixel;
  if (scanlinePad < unitBits) return false;
  PaddingInfo& p = PixmapWidthPaddingInfo[depth];
  p.padRoundUp = scanlinePad / bitsPerPixel - 1;
  p.padPixelsLog2 = Log2(scanlinePad / unitBits);
  p.padBytesLog2 = Log2(scanlinePad / 8);
  p.bitsPerPixel = bitsPerPixel;
  p.notPower2 = bitsPerPixel == 24 ? 1 : 0;
  p.bytesPerPixel = bitsPerPixel == 24 ? 3 : 0;
  return true;
}

int AddScreen(ScreenInitProcPtr init, int argc, char** argv) {
  const int i = screenInfo.numScreens;
  if (i >= MAXSCREENS) return -1;
  // A back end that announces a format the pad rules do not define is
  // refused before anything is computed from it.
  for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
    const PixmapFormatRec& fmt = screenInfo.formats[f];
    const int unitBits = fmt.bitsPerPixel == 24 ? 32 : fmt.bitsPerPixel;
    if (fmt.depth > 32 || !ValidBitsPerPixel(fmt.bitsPerPixel) || !ValidScanlinePad(fmt.scanlinePad) ||
        fmt.scanlinePad < unitBits)
      return -1;
  }

  auto* screen = static_cast<ScreenPtr>(Xcalloc(sizeof(ScreenRecord)));
  if (!screen) return -1;
  if (screenPrivateCount > 0) {
    screen->devPrivates = static_cast<DevUnion*>(Xcalloc(static_cast<long>(screenPrivateCount) * sizeof(DevUnion)));
    if (!screen->devPrivates) {
      Xfree(screen);
      return -1;
    }
  }
  screen->myNum = i;
  screen->WindowPrivateLen = 0;
  screen->WindowPrivateSizes = nullptr;
  const RecordSizes records = WindowSystemRecordSizes();
  screen->totalWindowSize = records.window;
  screen->GCPrivateLen = 0;
  screen->GCPrivateSizes = nullptr;
  screen->totalGCSize = records.gc;
  screen->PixmapPrivateLen = 0;
  screen->PixmapPrivateSizes = nullptr;
  screen->totalPixmapSize = records.pixmap;
  screen->CreateScreenResources = nullptr;

  for (int f = 0; f < screenInfo.numPixmapFormats; f++) {
    const PixmapFormatRec& fmt = screenInfo.formats[f];
    SetPaddingInfo(fmt.depth, fmt.bitsPerPixel, fmt.scanlinePad);
  }

  screen->rgf = ~0u;
  WindowTable[i] = nullptr;
  screenInfo.screens[i] = screen;
  screenInfo.numScreens++;
  if (!init(i, screen, argc, argv)) {
    FreeScreen(screen);
    screenInfo.screens[i] = nullptr;
    screenInfo.numScreens--;
    return -1;
  }
  return i;
}

void FreeScreen(ScreenPtr screen) {
  if (!screen) return;
  Xfree(screen->WindowPrivateSizes);
  Xfree(screen->GCPrivateSizes);
  Xfree(screen->PixmapPrivateSizes);
  Xfree(screen->devPrivates);
  Xfree(screen);
}

namespace {

// The set-up block grows as it is built; any allocation failure frees it.
struct BlockBuilder {
  char* data = nullptr;
  size_t size = 0;
  bool failed = false;

  void* Grow(size_t bytes) {
    if (failed) return nullptr;
    auto* grown = static_cast<char*>(Xrealloc(data, static_cast<long>(size + bytes)));
    if (!grown) {
      failed = true;
      return nullptr;
    }
    data = grown;
    void* at = data + size;
    std::memset(at, 0, bytes);
    size += bytes;
    return at;
  }
  template <typename T>
  T* Append() {
    return static_cast<T*>(Grow(sizeof(T)));
  }
};

const VisualRecord* FindVisual(const ScreenRecord* screen, VisualID vid) {
  for (int i = 0; i < screen->numVisuals; i++)
    if (screen->visuals[i].vid == vid) return &screen->visuals[i];
  return nullptr;
}

}  // namespace

bool CreateConnectionBlock() {
  BlockBuilder block;
  const size_t vendorLength = std::strlen(VendorString);
  auto* setup = block.Append<xConnSetup>();
  if (!setup) return false;
  KeyCode minKeyCode, maxKeyCode;
  QueryMinMaxKeyCodes(&minKeyCode, &maxKeyCode);
  setup->release = VendorRelease;
  setup->ridBase = 0;
  setup->ridMask = 0;
  setup->motionBufferSize = static_cast<uint32_t>(NumMotionEvents());
  setup->nbytesVendor = static_cast<uint16_t>(vendorLength);
  setup->maxRequestSize = 65535;
  setup->numRoots = static_cast<uint8_t>(screenInfo.numScreens);
  setup->numFormats = static_cast<uint8_t>(screenInfo.numPixmapFormats);
  setup->imageByteOrder = static_cast<uint8_t>(screenInfo.imageByteOrder);
  setup->bitmapBitOrder = static_cast<uint8_t>(screenInfo.bitmapBitOrder);
  setup->bitmapScanlineUnit = static_cast<uint8_t>(screenInfo.bitmapScanlineUnit);
  setup->bitmapScanlinePad = static_cast<uint8_t>(screenInfo.bitmapScanlinePad);
  setup->minKeyCode = minKeyCode;
  setup->maxKeyCode = maxKeyCode;

  if (auto* vendor = static_cast<char*>(block.Grow((vendorLength + 3) & ~size_t{3})))
    std::memcpy(vendor, VendorString, vendorLength);
  for (int i = 0; i < screenInfo.numPixmapFormats; i++) {
    auto* format = block.Append<xPixmapFormat>();
    if (!format) break;
    format->depth = screenInfo.formats[i].depth;
    format->bitsPerPixel = screenInfo.formats[i].bitsPerPixel;
    format->scanLinePad = screenInfo.formats[i].scanlinePad;
  }
  const size_t screenStart = block.size;

  for (int i = 0; i < screenInfo.numScreens && !block.failed; i++) {
    const ScreenRecord* screen = screenInfo.screens[i];
    const size_t rootOffset = block.size;
    auto* root = block.Append<xWindowRoot>();
    if (!root) break;
    root->windowId = RootDrawable(i) ? RootDrawable(i)->id : 0;
    root->defaultColormap = screen->defColormap;
    root->whitePixel = screen->whitePixel;
    root->blackPixel = screen->blackPixel;
    root->currentInputMask = 0;
    root->pixWidth = static_cast<uint16_t>(screen->width);
    root->pixHeight = static_cast<uint16_t>(screen->height);
    root->mmWidth = static_cast<uint16_t>(screen->mmWidth);
    root->mmHeight = static_cast<uint16_t>(screen->mmHeight);
    root->minInstalledMaps = static_cast<uint16_t>(screen->minInstalledCmaps);
    root->maxInstalledMaps = static_cast<uint16_t>(screen->maxInstalledCmaps);
    root->rootVisualID = screen->rootVisual;
    root->backingStore = static_cast<uint8_t>(screen->backingStoreSupport);
    root->saveUnders = screen->saveUnderSupport != 0;
    root->rootDepth = screen->rootDepth;
    // Only visuals the screen has are listed; the count written is the
    // number found.
    int nDepths = 0;
    for (int d = 0; d < screen->numDepths && !block.failed; d++) {
      const DepthRecord& depthRecord = screen->allowedDepths[d];
      const size_t depthOffset = block.size;
      if (!block.Append<xDepth>()) break;
      int nVisuals = 0;
      for (int v = 0; v < depthRecord.numVids; v++) {
        const VisualRecord* visual = FindVisual(screen, depthRecord.vids[v]);
        if (!visual) continue;
        auto* out = block.Append<xVisualType>();
        if (!out) break;
        out->visualID = visual->vid;
        out->visualClass = static_cast<uint8_t>(visual->c_class);
        out->bitsPerRGB = static_cast<uint8_t>(visual->bitsPerRGBValue);
        out->colormapEntries = static_cast<uint16_t>(visual->ColormapEntries);
        out->redMask = visual->redMask;
        out->greenMask = visual->greenMask;
        out->blueMask = visual->blueMask;
        nVisuals++;
      }
      if (block.failed) break;
      auto* depth = reinterpret_cast<xDepth*>(block.data + depthOffset);
      depth->depth = depthRecord.depth;
      depth->nVisuals = static_cast<uint16_t>(nVisuals);
      nDepths++;
    }
    if (block.failed) break;
    // The block may have moved while it grew.
    reinterpret_cast<xWindowRoot*>(block.data + rootOffset)->nDepths = static_cast<uint8_t>(nDepths);
  }
  if (block.failed) {
    Xfree(block.data);
    return false;
  }

  Xfree(ConnectionInfo);
  ConnectionInfo = block.data;
  connBlockScreenStart = static_cast<int>(screenStart);
  connSetupPrefix.success = SetupSuccess;
  connSetupPrefix.lengthReason = 0;
  connSetupPrefix.majorVersion = X_PROTOCOL;
  connSetupPrefix.minorVersion = X_PROTOCOL_REVISION;
  connSetupPrefix.length = static_cast<uint16_t>(block.size / 4);
  return true;
}

void SetVendorString(const char* string) { VendorString = string; }
void SetVendorRelease(uint32_t release) { VendorRelease = release; }
