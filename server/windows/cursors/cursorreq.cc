// The cursor requests CreateCursor and FreeCursor (CreateGlyphCursor is
// with the glyph cursors).
#include <cstring>

#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/drawing/pixmap.h"

namespace {

// A depth-1 pixmap's bits as a cursor bitmap (rows padded to 32 bits);
// null without memory.
unsigned char* BitmapOf(PixmapPtr pixmap, int width, int height) {
  auto* bits = static_cast<unsigned char*>(Xalloc(CursorBitmapBytes(width, height)));
  if (!bits) return nullptr;
  ScreenPtr screen = pixmap->drawable.pScreen;
  screen->GetImage(&pixmap->drawable, 0, 0, width, height, XYPixmap, 1, reinterpret_cast<char*>(bits));
  return bits;
}

}  // namespace

int ProcCreateCursor(ClientPtr client) {
  auto* stuff = RequestExact<xCreateCursorReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->cid;
  if (!LegalNewID(stuff->cid, client)) return BadIDChoice;
  auto* source = static_cast<PixmapPtr>(SecurityLookupIDByType(client, stuff->source, RT_PIXMAP, SecurityReadAccess));
  auto* mask = static_cast<PixmapPtr>(SecurityLookupIDByType(client, stuff->mask, RT_PIXMAP, SecurityReadAccess));
  if (!source) {
    client->errorValue = stuff->source;
    return BadPixmap;
  }
  if (!mask && stuff->mask != None) {
    client->errorValue = stuff->mask;
    return BadPixmap;
  }
  const int width = source->drawable.width, height = source->drawable.height;
  if (source->drawable.depth != 1) return BadMatch;
  if (mask && (mask->drawable.depth != 1 || mask->drawable.width != width || mask->drawable.height != height))
    return BadMatch;
  if (stuff->x > width || stuff->y > height) return BadMatch;

  unsigned char* sourceBits = BitmapOf(source, width, height);
  unsigned char* maskBits = nullptr;
  if (sourceBits) {
    if (mask) {
      maskBits = BitmapOf(mask, width, height);
    } else if ((maskBits = static_cast<unsigned char*>(Xalloc(CursorBitmapBytes(width, height))))) {
      std::memset(maskBits, 0xff, static_cast<size_t>(CursorBitmapBytes(width, height)));
    }
  }
  if (!sourceBits || !maskBits) {
    Xfree(sourceBits);
    Xfree(maskBits);
    return BadAlloc;
  }
  CursorMetricRec metrics = {static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                             static_cast<int16_t>(stuff->x), static_cast<int16_t>(stuff->y)};
  CursorPtr cursor = Darwin_X_AllocCursor(sourceBits, maskBits, &metrics, stuff->foreRed, stuff->foreGreen,
                                          stuff->foreBlue, stuff->backRed, stuff->backGreen, stuff->backBlue);
  if (!cursor) return BadAlloc;
  // On failure the resource code frees the cursor through FreeCursor.
  if (!AddResource(stuff->cid, RT_CURSOR, cursor)) return BadAlloc;
  return client->closeException;
}

int ProcFreeCursor(ClientPtr client) {
  auto* stuff = RequestExact<xResourceReq>(client);
  if (!stuff) return BadLength;
  if (!SecurityLookupIDByType(client, stuff->id, RT_CURSOR, SecurityDestroyAccess)) {
    client->errorValue = stuff->id;
    return BadCursor;
  }
  FreeResource(stuff->id, RT_NONE);
  return client->closeException;
}
