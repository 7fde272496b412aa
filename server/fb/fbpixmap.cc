// Pixmaps of the framebuffer renderer: layout, allocation, release, and the
// region of a bitmap's set bits.
#include <cstdint>

#include "fb/fb.h"
#include "regions/region.h"
#include "os/os.h"

PixmapPtr fbCreatePixmapBpp(ScreenPtr screen, int width, int height, int depth, int bpp) {
  if (width < 0 || height < 0) return nullptr;
  const uint64_t stride = FbStrideBytes(static_cast<uint64_t>(width), bpp);
  // Drawing code keeps strides in words in 16-bit-safe ranges.
  if (stride > FbMaxStrideBytes || height > FbMaxHeight) return nullptr;
  // Sizes in size_t with a checked multiply: 32767 rows of 131068 bytes do
  // not fit 32 bits.
  size_t datasize;
  if (__builtin_mul_overflow(static_cast<size_t>(height), static_cast<size_t>(stride), &datasize)) return nullptr;
  const size_t base = PixmapPixelOffset(screen);
  const size_t adjust = base - screen->totalPixmapSize;
  if (datasize > SIZE_MAX - adjust) return nullptr;
  PixmapPtr pixmap = AllocatePixmap(screen, datasize + adjust);
  if (!pixmap) return nullptr;

  DrawableRec& d = pixmap->drawable;
  d.type = DRAWABLE_PIXMAP;
  d.c_class = 0;
  d.pScreen = screen;
  d.depth = static_cast<uint8_t>(depth);
  d.bitsPerPixel = static_cast<uint8_t>(bpp);
  d.id = 0;
  d.serialNumber = NextSerialNumber();
  d.x = 0;
  d.y = 0;
  d.width = static_cast<uint16_t>(width);
  d.height = static_cast<uint16_t>(height);
  pixmap->devKind = static_cast<int>(stride);
  pixmap->refcnt = 1;
  pixmap->devPrivate.ptr = reinterpret_cast<char*>(pixmap) + base;
  pixmap->screen_x = 0;
  pixmap->screen_y = 0;
  return pixmap;
}

PixmapPtr fbCreatePixmap(ScreenPtr screen, int width, int height, int depth) {
  if (depth < 1 || depth > 32) return nullptr;
  int bpp = PixmapWidthPaddingInfo[depth].bitsPerPixel;
  if (bpp == 0) return nullptr;  // no pixmap format for the depth
  if (bpp == 32 && depth <= 24) bpp = fbGetScreenPrivate(screen)->pix32bpp;
  return fbCreatePixmapBpp(screen, width, height, depth, bpp);
}

bool fbDestroyPixmap(PixmapPtr pixmap) {
  if (--pixmap->refcnt) return true;
  Xfree(pixmap);
  return true;
}

// ---- Bitmap to region ---------------------------------------------------------

namespace {

// Appends the run [rx1, rx2) of row y unless it is empty or already inside
// the last box appended for this row; widens the x extents.
void AddRun(Region* region, int rx1, int rx2, int y, int rowStart) {
  if (rx1 >= rx2) return;
  int n = region->data->numRects;
  if (n > rowStart) {
    const Box& last = miRegionBoxes(region->data)[n - 1];
    if (last.y1 == y && last.x1 <= rx1 && last.x2 >= rx2) return;
  }
  if (n == region->data->size && !miRectAlloc(region, 1)) return;
  Box& box = miRegionBoxes(region->data)[region->data->numRects++];
  box = Box{static_cast<int16_t>(rx1), static_cast<int16_t>(y), static_cast<int16_t>(rx2),
            static_cast<int16_t>(y + 1)};
  if (rx1 < region->extents.x1) region->extents.x1 = static_cast<int16_t>(rx1);
  if (rx2 > region->extents.x2) region->extents.x2 = static_cast<int16_t>(rx2);
}

}  // namespace

RegionPtr fbPixmapToRegion(PixmapPtr pixmap) {
  RegionPtr region = miRegionCreate(nullptr, 1);
  if (miRegionBroken(region)) return region;
  // An empty region with room for one box (or the shared empty header when
  // none could be had; miRectAlloc grows it).
  if (!region->data || region->data->size == 0) {
    if (!miRectAlloc(region, 1)) return region;
    region->data->numRects = 0;
  }
  const int width = pixmap->drawable.width;
  const int height = pixmap->drawable.height;
  region->extents.x1 = static_cast<int16_t>(width - 1);
  region->extents.x2 = 0;
  const FbStip* row = static_cast<const FbStip*>(pixmap->devPrivate.ptr);
  const int strideWords = pixmap->devKind / static_cast<int>(sizeof(FbStip));
  int prevBandStart = -1;  // first box of the last kept band
  for (int y = 0; y < height; y++, row += strideWords) {
    const int rowStart = region->data->numRects;
    bool inRun = false;
    int runStart = 0;
    int x = 0;
    for (int w = 0; x < width; w++) {
      const FbStip word = row[w];
      const int bits = width - x < FB_UNIT ? width - x : FB_UNIT;
      if (bits == FB_UNIT && word == (inRun ? FbAllOnes : 0)) {
        x += FB_UNIT;  // nothing changes in this word
        continue;
      }
      for (int b = 0; b < bits; b++, x++) {
        const bool set = (word >> b) & 1;
        if (set && !inRun) {
          inRun = true;
          runStart = x;
        } else if (!set && inRun) {
          inRun = false;
          AddRun(region, runStart, x, y, rowStart);
        }
      }
    }
    if (inRun) AddRun(region, runStart, width, y, rowStart);
    if (miRegionBroken(region)) return region;

    // A row whose boxes span exactly what the previous band does extends
    // that band by one row.
    const int rowCount = region->data->numRects - rowStart;
    if (prevBandStart >= 0 && rowCount == rowStart - prevBandStart) {
      Box* boxes = miRegionBoxes(region->data);
      bool same = true;
      for (int i = 0; i < rowCount && same; i++)
        same = boxes[prevBandStart + i].x1 == boxes[rowStart + i].x1 &&
               boxes[prevBandStart + i].x2 == boxes[rowStart + i].x2 &&
               boxes[prevBandStart + i].y2 == y;
      if (same && rowCount) {
        for (int i = 0; i < rowCount; i++) boxes[prevBandStart + i].y2 = static_cast<int16_t>(y + 1);
        region->data->numRects = rowStart;
        continue;
      }
    }
    if (rowCount) prevBandStart = rowStart;
  }
  const int n = region->data->numRects;
  if (n == 0) {
    region->extents.x1 = region->extents.x2 = 0;
    region->extents.y1 = region->extents.y2 = 0;
  } else {
    const Box* boxes = miRegionBoxes(region->data);
    region->extents.y1 = boxes[0].y1;
    region->extents.y2 = boxes[n - 1].y2;
    if (n == 1) {
      Xfree(region->data);
      region->data = nullptr;
    }
  }
  return region;
}
