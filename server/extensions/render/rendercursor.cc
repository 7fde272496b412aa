// CreateCursor from a picture. The picture's pixels are read as a8r8g8b8
// (composited into that format first when the picture has another), then
// reduced to the cursor's two bitmaps: exactly when the image has at most
// two opaque colours and nothing partly transparent, otherwise as a
// black-and-white dithered approximation kept beside the ARGB image.
#include "extensions/render/rendercursor.h"

#include <cstring>

#include "dix/request.h"
#include "dix/resource.h"
#include "render/picture.h"
#include "extensions/render/renderpicture.h"
#include "os/os.h"
#include "proto/renderproto.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/drawing/pixmap.h"

namespace {

// Threshold matrix of the dithered form, by (y & 1, x & 1); levels run 0 to 5.
constexpr int kOrderedDither[2][2] = {{1, 3}, {4, 2}};

constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kWhite = 0xffffffff;

uint32_t Alpha(uint32_t p) { return p >> 24; }

// The buffers of a cursor being made; whatever is still held is freed when
// the maker gives up.
struct CursorBuffers {
  uint32_t* argb = nullptr;
  unsigned char* source = nullptr;
  unsigned char* mask = nullptr;

  ~CursorBuffers() {
    Xfree(argb);
    Xfree(source);
    Xfree(mask);
  }
  bool Allocate(int width, int height) {
    // In 64 bits: a window may be 65535 x 65535, whose image is 16 GiB.
    const long pixelBytes = long{width} * height * long{sizeof(uint32_t)};
    const long bitmapBytes = CursorBitmapBytes(width, height);
    argb = static_cast<uint32_t*>(Xalloc(pixelBytes));
    source = static_cast<unsigned char*>(Xcalloc(bitmapBytes));
    mask = static_cast<unsigned char*>(Xcalloc(bitmapBytes));
    return argb && source && mask;
  }
  // Hands the buffers over to their new owner.
  void Release() { argb = nullptr, source = mask = nullptr; }
};

// The picture's pixels as a8r8g8b8, row after row. A pixmap already in that
// format is read as it is; anything else (and every window, so that only
// what the window shows is read, never frame buffer outside it) is first
// composited into a pixmap of that format.
int ReadPicture(ClientPtr client, PicturePtr picture, int width, int height, uint32_t* argb) {
  DrawablePtr drawable = picture->pDrawable;
  ScreenPtr screen = drawable->pScreen;
  if (picture->format == PICT_a8r8g8b8 && drawable->type == DRAWABLE_PIXMAP) {
    screen->GetImage(drawable, 0, 0, width, height, ZPixmap, ~0ul, reinterpret_cast<char*>(argb));
    return Success;
  }
  PictFormatPtr format = PictureMatchFormat(screen, 32, PICT_a8r8g8b8);
  if (!format) return BadImplementation;
  PixmapPtr pixmap = screen->CreatePixmap(screen, width, height, 32);
  if (!pixmap) return BadAlloc;
  int error = Success;
  PicturePtr copy = CreatePicture(0, &pixmap->drawable, format, 0, nullptr, client, &error);
  if (copy) {
    CompositePicture(PictOpSrc, picture, nullptr, copy, 0, 0, 0, 0, 0, 0, static_cast<uint16_t>(width),
                     static_cast<uint16_t>(height));
    screen->GetImage(&pixmap->drawable, 0, 0, width, height, ZPixmap, ~0ul, reinterpret_cast<char*>(argb));
    FreePicture(copy, 0);
  }
  screen->DestroyPixmap(pixmap);
  return copy ? Success : error;
}

// The opaque colours of the image in the order first met; count 3 stands
// for "more than two, or something partly transparent".
struct Colours {
  int count = 0;
  uint32_t colour[2] = {0, 0};
};

Colours CountColours(const uint32_t* argb, long pixels) {
  Colours c;
  for (long i = 0; i < pixels && c.count < 3; i++) {
    const uint32_t p = argb[i];
    if (Alpha(p) == 0) continue;
    if (Alpha(p) != 0xff) {
      c.count = 3;
    } else if (!(c.count >= 1 && p == c.colour[0]) && !(c.count == 2 && p == c.colour[1])) {
      if (c.count < 2) c.colour[c.count] = p;
      c.count++;
    }
  }
  return c;
}

// The bitmaps of the image: exact for two colours (the source shows the
// first one), else the dithered black-and-white form, where the alpha picks
// the mask and the luminance the source.
void BuildBitmaps(const uint32_t* argb, int width, int height, const Colours& colours, unsigned char* source,
                  unsigned char* mask) {
  const long stride = CursorBitmapBytes(width, 1);
  const bool lsbFirst = screenInfo.bitmapBitOrder == LSBFirst;
  for (int y = 0; y < height; y++) {
    unsigned char* sourceRow = source + y * stride;
    unsigned char* maskRow = mask + y * stride;
    for (int x = 0; x < width; x++) {
      const uint32_t p = argb[long{y} * width + x];
      bool maskBit, sourceBit;
      if (colours.count < 3) {
        maskBit = Alpha(p) != 0;
        sourceBit = maskBit && p == colours.colour[0];
      } else {
        const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        const uint32_t a = (Alpha(p) * 5 + 127) / 255;
        const uint32_t i = ((((r * 153 + g * 301 + b * 58) >> 2) >> 7) * 5 + 127) / 255;
        const uint32_t d = kOrderedDither[y & 1][x & 1];
        maskBit = a > d;
        sourceBit = maskBit && i <= d;
      }
      const unsigned char bit = static_cast<unsigned char>(lsbFirst ? 1u << (x & 7) : 0x80u >> (x & 7));
      if (maskBit) maskRow[x >> 3] |= bit;
      if (sourceBit) sourceRow[x >> 3] |= bit;
    }
  }
}

// A colour's byte as a 16-bit channel.
unsigned Channel(uint32_t colour, int shift) { return ((colour >> shift) & 0xff) * 257; }

}  // namespace

int ProcRenderCreateCursor(ClientPtr client) {
  auto* stuff = RequestExact<xRenderCreateCursorReq>(client);
  if (!stuff) return BadLength;
  if (!LegalNewID(stuff->cid, client)) {
    client->errorValue = stuff->cid;
    return BadIDChoice;
  }
  int error = Success;
  PicturePtr picture = RenderLookupPixelPicture(client, stuff->src, SecurityReadAccess, &error);
  if (!picture) return error;
  DrawablePtr drawable = picture->pDrawable;
  if (!drawable) return BadMatch;
  const int width = drawable->width, height = drawable->height;
  // A hot spot on the far edge is accepted.
  if (stuff->x > width || stuff->y > height) return BadMatch;

  CursorBuffers buffers;
  if (!buffers.Allocate(width, height)) return BadAlloc;
  error = ReadPicture(client, picture, width, height, buffers.argb);
  if (error != Success) return error;

  Colours colours = CountColours(buffers.argb, long{width} * height);
  BuildBitmaps(buffers.argb, width, height, colours, buffers.source, buffers.mask);
  if (colours.count < 3) {
    // Exact in two colours: the bitmaps say it all.
    Xfree(buffers.argb);
    buffers.argb = nullptr;
  } else {
    colours.colour[0] = kBlack;
    colours.colour[1] = kWhite;
  }
  CursorMetricRec metrics = {static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                             static_cast<int16_t>(stuff->x), static_cast<int16_t>(stuff->y)};
  const uint32_t fore = colours.colour[0], back = colours.colour[1];
  // The cursor takes the buffers whatever happens.
  CursorPtr cursor = AllocCursorARGB(buffers.source, buffers.mask, buffers.argb, &metrics, Channel(fore, 16),
                                     Channel(fore, 8), Channel(fore, 0), Channel(back, 16), Channel(back, 8),
                                     Channel(back, 0));
  buffers.Release();
  if (!cursor) return BadAlloc;
  // On failure the resource code frees the cursor through FreeCursor.
  if (!AddResource(stuff->cid, RT_CURSOR, cursor)) return BadAlloc;
  return client->closeException;
}
