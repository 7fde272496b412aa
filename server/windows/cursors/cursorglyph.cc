// Cursors from font glyphs: their size and hot spot from the glyph metrics,
// their bitmaps drawn by the server's own text code, images shared between
// cursors of the same font and characters, the server's root cursor and
// the CreateGlyphCursor request.
#include <cstring>

#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/cursors/cursor.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"

bool CursorMetricsFromGlyph(FontPtr font, unsigned ch, CursorMetricPtr metrics) {
  const fontlib::Info info = FontInfoOf(font);
  const unsigned row = (ch >> 8) & 0xff, column = ch & 0xff;
  const uint8_t chars[2] = {static_cast<uint8_t>(row), static_cast<uint8_t>(column)};
  fontlib::Encoding encoding;
  if (info.lastRow != 0) {
    if (row < info.firstRow || row > info.lastRow || column < info.firstCol || column > info.lastCol) return false;
    encoding = fontlib::Encoding::TwoD16;
  } else {
    if (ch < info.firstCol || ch > info.lastCol) return false;
    encoding = fontlib::Encoding::Linear16;
  }
  CharInfoPtr glyph = nullptr;
  if (GetGlyphs(font, 1, chars, encoding, &glyph) == 0 || !glyph) return false;
  const xCharInfo& m = glyph->metrics;
  int width = m.rightSideBearing - m.leftSideBearing;
  int height = m.ascent + m.descent;
  int xhot, yhot;
  if (m.leftSideBearing > 0) {
    width += m.leftSideBearing;
    xhot = 0;
  } else {
    xhot = -m.leftSideBearing;
    if (m.rightSideBearing < 0) width -= m.rightSideBearing;
  }
  if (m.ascent < 0) {
    height -= m.ascent;
    yhot = 0;
  } else {
    yhot = m.ascent;
    if (m.descent < 0) height -= m.descent;
  }
  // Sizes are worked out in int. A box that is empty or wider or taller
  // than 32767 gives an image of no pixels, which cannot be made.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) width = height = 0;
  metrics->width = static_cast<uint16_t>(width);
  metrics->height = static_cast<uint16_t>(height);
  metrics->xhot = static_cast<int16_t>(xhot);
  metrics->yhot = static_cast<int16_t>(yhot);
  return true;
}

int ServerBitsFromGlyph(FontPtr font, unsigned ch, CursorMetricPtr metrics, unsigned char** result) {
  if (metrics->width == 0 || metrics->height == 0) return BadAlloc;
  ScreenPtr screen = screenInfo.screens[0];
  const long bytes = CursorBitmapBytes(metrics->width, metrics->height);
  auto* image = static_cast<unsigned char*>(Xcalloc(bytes));
  if (!image) return BadAlloc;
  PixmapPtr pixmap = screen->CreatePixmap(screen, metrics->width, metrics->height, 1);
  GCPtr gc = GetScratchGC(1, screen);
  if (!pixmap || !gc) {
    if (pixmap) screen->DestroyPixmap(pixmap);
    if (gc) FreeScratchGC(gc);
    Xfree(image);
    return BadAlloc;
  }
  ChangeGCVal values[3];
  values[0].val = GXcopy;
  values[1].val = 0;
  values[2].ptr = font;
  ChangeGC(gc, GCFunction | GCForeground | GCFont, values);
  ValidateGC(&pixmap->drawable, gc);
  xRectangle box = {0, 0, metrics->width, metrics->height};
  gc->ops->PolyFillRect(&pixmap->drawable, gc, 1, &box);
  values[0].val = 1;
  ChangeGC(gc, GCForeground, values);
  ValidateGC(&pixmap->drawable, gc);
  // The character as the two bytes row, column.
  unsigned char twoBytes[2] = {static_cast<unsigned char>(ch >> 8), static_cast<unsigned char>(ch)};
  uint16_t wide;
  std::memcpy(&wide, twoBytes, 2);
  gc->ops->PolyText16(&pixmap->drawable, gc, metrics->xhot, metrics->yhot, 1, &wide);
  screen->GetImage(&pixmap->drawable, 0, 0, metrics->width, metrics->height, XYPixmap, 1,
                   reinterpret_cast<char*>(image));
  FreeScratchGC(gc);
  screen->DestroyPixmap(pixmap);
  *result = image;
  return Success;
}

int AllocGlyphCursor(XID sourceFont, unsigned sourceChar, XID maskFont, unsigned maskChar, unsigned foreRed,
                     unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue,
                     CursorPtr* result, ClientPtr client) {
  auto* source = static_cast<FontPtr>(SecurityLookupIDByType(client, sourceFont, RT_FONT, SecurityReadAccess));
  FontPtr mask = nullptr;
  if (maskFont != None)
    mask = static_cast<FontPtr>(SecurityLookupIDByType(client, maskFont, RT_FONT, SecurityReadAccess));
  if (!source) {
    client->errorValue = sourceFont;
    return BadFont;
  }
  if (!mask && maskFont != None) {
    client->errorValue = maskFont;
    return BadFont;
  }

  CursorPtr cursor;
  CursorBitsPtr bits = mask == source ? FindSharedGlyph(source, sourceChar, maskChar) : nullptr;
  if (bits) {
    cursor = static_cast<CursorPtr>(Xcalloc(sizeof(CursorRec)));
    if (!cursor) return BadAlloc;
    bits->refcnt++;
  } else {
    CursorMetricRec metrics;
    if (!CursorMetricsFromGlyph(source, sourceChar, &metrics)) {
      client->errorValue = sourceChar;
      return BadValue;
    }
    unsigned char* maskBits = nullptr;
    if (!mask) {
      if (metrics.width == 0 || metrics.height == 0) return BadAlloc;
      const long bytes = CursorBitmapBytes(metrics.width, metrics.height);
      maskBits = static_cast<unsigned char*>(Xalloc(bytes));
      if (!maskBits) return BadAlloc;
      std::memset(maskBits, 0xff, static_cast<size_t>(bytes));
    } else {
      // The mask glyph gives the cursor its size and hot spot.
      if (!CursorMetricsFromGlyph(mask, maskChar, &metrics)) {
        client->errorValue = maskChar;
        return BadValue;
      }
      if (int error = ServerBitsFromGlyph(mask, maskChar, &metrics, &maskBits); error != Success) return error;
    }
    unsigned char* sourceBits = nullptr;
    if (int error = ServerBitsFromGlyph(source, sourceChar, &metrics, &sourceBits); error != Success) {
      Xfree(maskBits);
      return error;
    }
    const bool shared = mask == source;
    if (shared) {
      cursor = static_cast<CursorPtr>(Xcalloc(sizeof(CursorRec)));
      bits = cursor ? static_cast<CursorBitsPtr>(Xcalloc(sizeof(CursorBits))) : nullptr;
    } else {
      cursor = static_cast<CursorPtr>(Xcalloc(sizeof(CursorRec) + sizeof(CursorBits)));
      bits = cursor ? reinterpret_cast<CursorBitsPtr>(cursor + 1) : nullptr;
    }
    if (!bits) {
      Xfree(cursor);
      Xfree(sourceBits);
      Xfree(maskBits);
      return BadAlloc;
    }
    FillCursorBits(bits, sourceBits, maskBits, nullptr, metrics, shared ? 1 : -1);
    if (shared) {
      if (!ShareGlyph(source, sourceChar, maskChar, bits)) {
        FreeCursorBits(bits);
        Xfree(cursor);
        return BadAlloc;
      }
      fontlib::SetFontRefs(LibFont(source), fontlib::FontRefs(LibFont(source)) + 1);
    }
  }
  cursor = FinishCursor(cursor, bits, foreRed, foreGreen, foreBlue, backRed, backGreen, backBlue);
  if (!cursor) return BadAlloc;
  *result = cursor;
  return Success;
}

CursorPtr CreateRootCursor(const char* fontName, unsigned glyph) {
  const XID fontID = FakeClientID(0);
  if (OpenFont(serverClient, fontID, FontServerOpenFlags, static_cast<unsigned>(std::strlen(fontName)),
               fontName) != Success)
    return nullptr;
  if (!LookupIDByType(fontID, RT_FONT)) return nullptr;
  CursorPtr cursor;
  if (AllocGlyphCursor(fontID, glyph, fontID, glyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff, &cursor, serverClient) !=
      Success)
    return nullptr;
  if (!AddResource(FakeClientID(0), RT_CURSOR, cursor)) return nullptr;
  return cursor;
}

int ProcCreateGlyphCursor(ClientPtr client) {
  auto* stuff = RequestExact<xCreateGlyphCursorReq>(client);
  if (!stuff) return BadLength;
  client->errorValue = stuff->cid;
  if (!LegalNewID(stuff->cid, client)) return BadIDChoice;
  CursorPtr cursor;
  const int error = AllocGlyphCursor(stuff->source, stuff->sourceChar, stuff->mask, stuff->maskChar, stuff->foreRed,
                                     stuff->foreGreen, stuff->foreBlue, stuff->backRed, stuff->backGreen,
                                     stuff->backBlue, &cursor, client);
  if (error != Success) return error;
  if (!AddResource(stuff->cid, RT_CURSOR, cursor)) return BadAlloc;
  return client->closeException;
}
