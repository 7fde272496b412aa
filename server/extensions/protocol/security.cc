// SECURITY: trusted and untrusted clients. Until the extension is built
// every client is trusted, so every property access is allowed; the policy
// file option is accepted and kept.
#include "extensions/protocol/security.h"

#include <cstdarg>
#include <cstring>

#include "regions/region.h"
#include "os/cmdline.h"
#include "os/connection.h"
#include "os/os.h"
#include "extensions/extinit.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

const char* SecurityPolicyFile = nullptr;
bool SecPolFileInited = false;

void SecurityExtensionInit() {}

int XSecurityOptions(int argc, char* argv[], int i) {
  if (std::strcmp(argv[i], "-sp") != 0) return i;
  if (i + 1 < argc) {
    SecurityPolicyFile = argv[i + 1];
    SecPolFileInited = true;
    return i + 2;
  }
  return i + 1;
}

namespace {

constexpr UsageLine kUsage[] = {
    {380, "-sp file", "security policy file"},
};
const OptionGroupRegistrar registrar({.name = "SECURITY", .rank = 70, .parse = XSecurityOptions, .usage = kUsage});

}  // namespace

void SecurityAudit(const char* format, ...) {
  if (auditTrailLevel < 4) return;
  va_list args;
  va_start(args, format);
  VAuditF(format, args);
  va_end(args);
}

char** SecurityGetSitePolicyStrings(int* count) {
  // No policy file is read yet: no site policies.
  *count = 0;
  return nullptr;
}

int SecurityCheckPropertyAccess(ClientPtr client, WindowPtr, Atom, Mask) {
  (void)client;
  return SecurityAllowOperation;
}

void SecurityCensorImage(ClientPtr, RegionPtr visible, long bytesPerLine, DrawablePtr drawable, int x, int y,
                         int width, int height, unsigned format, char* image) {
  ScreenPtr screen = drawable->pScreen;
  // The band's box, narrowed with the one checked clamp: the caller has
  // already kept it inside the drawable.
  Box box{Clamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(y + height)};
  Region hidden;
  miRegionInit(&hidden, &box, 1);
  const bool subtracted = miSubtract(&hidden, &hidden, visible);
  if (subtracted && !miRegionNotEmpty(&hidden)) {
    miRegionUninit(&hidden);
    return;
  }
  const int count = miRegionNumRects(&hidden);
  const Box* boxes = miRegionRects(&hidden);
  auto* rects = subtracted ? static_cast<xRectangle*>(Xalloc(static_cast<long>(count) * sizeof(xRectangle))) : nullptr;
  const bool zPixmap = format == ZPixmap;
  const int depth = zPixmap ? drawable->depth : 1;
  PixmapPtr band = rects ? GetScratchPixmapHeader(screen, width, height, depth, zPixmap ? drawable->bitsPerPixel : 1,
                                                  static_cast<int>(bytesPerLine), image)
                         : nullptr;
  GCPtr gc = band ? GetScratchGC(static_cast<unsigned>(depth), screen) : nullptr;
  if (gc) {
    for (int i = 0; i < count; i++)
      rects[i] = {static_cast<int16_t>(boxes[i].x1 - x), static_cast<int16_t>(boxes[i].y1 - y),
                  static_cast<uint16_t>(boxes[i].x2 - boxes[i].x1), static_cast<uint16_t>(boxes[i].y2 - boxes[i].y1)};
    ValidateGC(&band->drawable, gc);
    gc->ops->PolyFillRect(&band->drawable, gc, count, rects);
    FreeScratchGC(gc);
  } else {
    // Whatever could not be had, the client sees nothing of the band.
    std::memset(image, 0, static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height));
  }
  if (band) FreeScratchPixmapHeader(band);
  Xfree(rects);
  miRegionUninit(&hidden);
}
