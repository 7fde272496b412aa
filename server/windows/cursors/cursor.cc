// Cursors: making them from bitmaps or from font glyphs, realizing them on
// every screen, sharing glyph images, and freeing them with their last
// holder.
//
// A cursor made from bitmaps, or from glyphs of two different fonts, is one
// block: the cursor record followed by its image (image count -1). A glyph
// cursor whose source and mask come from one font has an image of its own
// (count 1 and up) listed in sharedGlyphs, so later cursors of the same
// glyphs only add a cursor record.
#include "windows/cursors/cursor.h"

#include <cstring>

#include "dix/dixutils.h"
#include "dix/resource.h"
#include "os/os.h"

uint32_t cursorSerial;
CursorPtr rootCursor;

namespace {

// One shared glyph image with the font it came from (held by the entry).
struct GlyphShare {
  FontPtr font;
  uint16_t sourceChar, maskChar;
  CursorBitsPtr bits;
  GlyphShare* next;
};
GlyphShare* sharedGlyphs;

// The empty-mask rule: no mask bit set and, with an ARGB image, no pixel
// with any alpha.
void CheckForEmptyMask(CursorBitsPtr bits) {
  const long bytes = CursorBitmapBytes(bits->width, bits->height);
  bits->emptyMask = false;
  for (long i = 0; i < bytes; i++)
    if (bits->mask[i]) return;
  if (bits->argb) {
    const long pixels = long(bits->width) * bits->height;
    for (long i = 0; i < pixels; i++)
      if (bits->argb[i] & 0xff000000) return;
  }
  bits->emptyMask = true;
}

void SetColours(CursorPtr cursor, unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                unsigned backGreen, unsigned backBlue) {
  cursor->foreRed = static_cast<uint16_t>(foreRed);
  cursor->foreGreen = static_cast<uint16_t>(foreGreen);
  cursor->foreBlue = static_cast<uint16_t>(foreBlue);
  cursor->backRed = static_cast<uint16_t>(backRed);
  cursor->backGreen = static_cast<uint16_t>(backGreen);
  cursor->backBlue = static_cast<uint16_t>(backBlue);
}

// The common end of every cursor: its fields, then a realization on every
// screen. False (nothing realized) when a screen refuses.
bool RealizeOnEveryScreen(CursorPtr cursor) {
  cursor->refcnt = 1;
  cursor->serialNumber = ++cursorSerial;
  cursor->name = None;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (!screen->RealizeCursor || screen->RealizeCursor(screen, cursor)) continue;
    while (--i >= 0) {
      ScreenPtr done = screenInfo.screens[i];
      if (done->UnrealizeCursor) done->UnrealizeCursor(done, cursor);
    }
    return false;
  }
  return true;
}

}  // namespace

// Drops one holder of an image. Images inside their cursor's block (-1)
// only lose their buffers; a shared image that loses its last holder goes
// with its share entry and that entry's font reference.
void FreeCursorBits(CursorBitsPtr bits) {
  if (--bits->refcnt > 0) return;
  Xfree(bits->source);
  Xfree(bits->mask);
  Xfree(bits->argb);
  bits->source = bits->mask = nullptr;
  bits->argb = nullptr;
  if (bits->refcnt != 0) return;
  for (GlyphShare** link = &sharedGlyphs; *link; link = &(*link)->next) {
    GlyphShare* share = *link;
    if (share->bits != bits) continue;
    *link = share->next;
    CloseFont(share->font, 0);
    Xfree(share);
    break;
  }
  Xfree(bits);
}

void FillCursorBits(CursorBitsPtr bits, unsigned char* source, unsigned char* mask, uint32_t* argb,
              const CursorMetricRec& metrics, int refcnt) {
  bits->source = source;
  bits->mask = mask;
  bits->argb = argb;
  bits->width = metrics.width;
  bits->height = metrics.height;
  bits->xhot = metrics.xhot;
  bits->yhot = metrics.yhot;
  bits->refcnt = refcnt;
  for (void*& slot : bits->devPriv) slot = nullptr;
}

CursorPtr FinishCursor(CursorPtr cursor, CursorBitsPtr bits, unsigned foreRed, unsigned foreGreen,
                       unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue) {
  CheckForEmptyMask(bits);
  cursor->bits = bits;
  SetColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
  if (RealizeOnEveryScreen(cursor)) return cursor;
  FreeCursorBits(bits);
  Xfree(cursor);
  return nullptr;
}

CursorBitsPtr FindSharedGlyph(FontPtr font, unsigned sourceChar, unsigned maskChar) {
  for (GlyphShare* share = sharedGlyphs; share; share = share->next)
    if (share->font == font && share->sourceChar == sourceChar && share->maskChar == maskChar) return share->bits;
  return nullptr;
}

bool ShareGlyph(FontPtr font, unsigned sourceChar, unsigned maskChar, CursorBitsPtr bits) {
  auto* share = static_cast<GlyphShare*>(Xalloc(sizeof(GlyphShare)));
  if (!share) return false;
  *share = {font, static_cast<uint16_t>(sourceChar), static_cast<uint16_t>(maskChar), bits, sharedGlyphs};
  sharedGlyphs = share;
  return true;
}

CursorPtr AllocCursorARGB(unsigned char* source, unsigned char* mask, uint32_t* argb, CursorMetricPtr metrics,
                          unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                          unsigned backGreen, unsigned backBlue) {
  auto* cursor = static_cast<CursorPtr>(Xcalloc(sizeof(CursorRec) + sizeof(CursorBits)));
  if (!cursor) {
    Xfree(source);
    Xfree(mask);
    Xfree(argb);
    return nullptr;
  }
  auto* bits = reinterpret_cast<CursorBitsPtr>(cursor + 1);
  FillCursorBits(bits, source, mask, argb, *metrics, -1);
  return FinishCursor(cursor, bits, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
}

CursorPtr Darwin_X_AllocCursor(unsigned char* source, unsigned char* mask, CursorMetricPtr metrics,
                               unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                               unsigned backGreen, unsigned backBlue) {
  return AllocCursorARGB(source, mask, nullptr, metrics, foreRed, foreGreen, foreBlue, backRed, backGreen,
                         backBlue);
}

int FreeCursor(void* value, XID) {
  auto* cursor = static_cast<CursorPtr>(value);
  if (--cursor->refcnt > 0) return Success;
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (screen->UnrealizeCursor) screen->UnrealizeCursor(screen, cursor);
  }
  FreeCursorBits(cursor->bits);
  Xfree(cursor);
  return Success;
}

void RecolorCursorOnScreens(CursorPtr cursor, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                            unsigned backRed, unsigned backGreen, unsigned backBlue, CursorPtr displayed,
                            ScreenPtr displayScreen) {
  SetColours(cursor, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
  for (int i = 0; i < screenInfo.numScreens; i++) {
    ScreenPtr screen = screenInfo.screens[i];
    if (screen->RecolorCursor) screen->RecolorCursor(screen, cursor, cursor == displayed && screen == displayScreen);
  }
}

