// Cursors: the image the pointer shows. A cursor is a counted record with
// its colours over a cursor image (CursorBits); images made from the same
// font glyphs are shared. A new cursor is realized on every screen; the last
// reference unrealizes it everywhere.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/screen.h"
#include "proto/misc.h"

// One cursor image. The source and mask are bitmaps, one bit per pixel,
// rows padded to 32 bits, least significant bit first; a 1 in the source
// shows the foreground, a 1 in the mask makes the pixel visible.
struct CursorBits {
  unsigned char* source;
  unsigned char* mask;
  int32_t emptyMask;  // true when no pixel is visible
  uint16_t width, height;
  int16_t xhot, yhot;  // hot spot from the top-left corner
  // Holders of a separately allocated (shared glyph) image; -1 for an image
  // that lives inside its cursor's own block.
  int32_t refcnt;
  void* devPriv[MAXSCREENS];  // what each screen's RealizeCursor keeps
  uint32_t* argb;             // width x height ARGB pixels, or null
};
using CursorBitsPtr = CursorBits*;

struct CursorRec {
  CursorBitsPtr bits;
  uint16_t foreRed, foreGreen, foreBlue;
  uint16_t backRed, backGreen, backBlue;
  int32_t refcnt;  // one per holder: the resource, windows, grabs, the sprite
  void* devPriv[MAXSCREENS];
  uint32_t serialNumber;  // from cursorSerial, never reused
  Atom name;              // None unless named by an extension
};

// Width, height and hot spot of a new cursor image.
struct CursorMetricRec {
  uint16_t width, height;
  int16_t xhot, yhot;
};
using CursorMetricPtr = CursorMetricRec*;

// Bytes of one bitmap of the cursor's size: rows padded to 32 bits.
inline long CursorBitmapBytes(int width, int height) { return long((width + 31) / 32) * 4 * height; }

// Counter of cursors made; never reset.
extern uint32_t cursorSerial;
// The default cursor of the roots, made each generation (null while the
// cursor font cannot be opened).
extern CursorPtr rootCursor;

// A cursor from bitmaps and an optional ARGB image, reference count 1. The
// cursor takes the three buffers (Xalloc) in every outcome; null when out of
// memory or when a screen cannot realize it.
CursorPtr AllocCursorARGB(unsigned char* source, unsigned char* mask, uint32_t* argb, CursorMetricPtr metrics,
                          unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                          unsigned backGreen, unsigned backBlue);
// The same without an ARGB image.
CursorPtr Darwin_X_AllocCursor(unsigned char* source, unsigned char* mask, CursorMetricPtr metrics,
                               unsigned foreRed, unsigned foreGreen, unsigned foreBlue, unsigned backRed,
                               unsigned backGreen, unsigned backBlue);
// A cursor from glyphs of fonts (resource IDs; maskFont may be None),
// characters as row << 8 | column. Success and *result, or an X error with
// the client's errorValue set.
int AllocGlyphCursor(XID sourceFont, unsigned sourceChar, XID maskFont, unsigned maskChar, unsigned foreRed,
                     unsigned foreGreen, unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue,
                     CursorPtr* result, ClientPtr client);
// Opens the font for the server and makes a black-on-white cursor of glyph
// (source) and glyph + 1 (mask), held as a server resource; null on failure.
CursorPtr CreateRootCursor(const char* fontName, unsigned glyph);
// Drops one reference; the last one unrealizes and frees the cursor. The
// delete function of the cursor resource type; always Success.
int FreeCursor(void* cursor, XID id);

// Size and hot spot of a cursor of font's glyph ch; false when the font has
// no such glyph. A glyph box that is empty or larger than 32767 either way
// gives a size of 0 x 0, of which no image can be made (BadAlloc).
bool CursorMetricsFromGlyph(FontPtr font, unsigned ch, CursorMetricPtr metrics);
// The glyph drawn into a new bitmap of the metrics' size (Xalloc);
// Success or BadAlloc.
int ServerBitsFromGlyph(FontPtr font, unsigned ch, CursorMetricPtr metrics, unsigned char** result);

// Recolours a cursor on every screen; displayed tells the screen showing it.
void RecolorCursorOnScreens(CursorPtr cursor, unsigned foreRed, unsigned foreGreen, unsigned foreBlue,
                            unsigned backRed, unsigned backGreen, unsigned backBlue, CursorPtr displayed,
                            ScreenPtr displayScreen);

int ProcCreateCursor(ClientPtr client);
int ProcCreateGlyphCursor(ClientPtr client);
int ProcFreeCursor(ClientPtr client);

// ---- Pieces shared by the ways of making a cursor ---------------------------
// Sets an image's fields (FinishCursor sets the empty-mask flag); refcnt -1
// for an image inside its cursor's block, 1 for a separate one.
void FillCursorBits(CursorBitsPtr bits, unsigned char* source, unsigned char* mask, uint32_t* argb,
                    const CursorMetricRec& metrics, int refcnt);
// Drops one holder of an image; frees its buffers (and a separate image
// with its share entry) with the last one.
void FreeCursorBits(CursorBitsPtr bits);
// Completes a new cursor on its image: the empty-mask flag, colours,
// reference count 1, serial number, and realization on every screen. On
// failure the image is dropped, the cursor freed, and null returned.
CursorPtr FinishCursor(CursorPtr cursor, CursorBitsPtr bits, unsigned foreRed, unsigned foreGreen,
                       unsigned foreBlue, unsigned backRed, unsigned backGreen, unsigned backBlue);
// The shared image of font's glyph pair, or null.
CursorBitsPtr FindSharedGlyph(FontPtr font, unsigned sourceChar, unsigned maskChar);
// Lists a separate image as the font's glyph pair; false without memory.
// The entry takes over one reference on the font, which the caller adds.
bool ShareGlyph(FontPtr font, unsigned sourceChar, unsigned maskChar, CursorBitsPtr bits);
