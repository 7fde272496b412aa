// The RENDER requests on glyph sets and glyph text: sets made, shared under
// another ID and freed, glyphs added and deleted, and glyph strings drawn.
#pragma once

#include "dix/client.h"

int ProcRenderCreateGlyphSet(ClientPtr client);
int ProcRenderReferenceGlyphSet(ClientPtr client);
int ProcRenderFreeGlyphSet(ClientPtr client);
int ProcRenderAddGlyphs(ClientPtr client);
int ProcRenderFreeGlyphs(ClientPtr client);
// CompositeGlyphs8, 16 and 32: the minor opcode gives the glyph ID size.
int ProcRenderCompositeGlyphs(ClientPtr client);
