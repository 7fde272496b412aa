// Text through the GC's glyph operations: the characters become glyphs of
// the GC's font, which the GC's PolyGlyphBlt or ImageGlyphBlt draws.
#pragma once

#include <cstdint>

#include "windows/gc/gc.h"

// Draw the foreground of the glyphs; return x plus the characters' widths.
int miPolyText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
int miPolyText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
// Draw the glyphs over a background box of the font's ascent and descent.
void miImageText8(DrawablePtr drawable, GCPtr gc, int x, int y, int count, char* characters);
void miImageText16(DrawablePtr drawable, GCPtr gc, int x, int y, int count, uint16_t* characters);
