// Render glyphs and glyph sets. A glyph set maps 32-bit glyph ids to glyphs
// of one depth; the glyphs themselves live in one shared store per depth
// class, keyed by their contents, so that the same image uploaded into many
// sets (every client renders the same fonts) is kept once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/picture.h"
#include "proto/misc.h"
#include "proto/renderproto.h"

// Depth classes: 0 depth 1, 1 depth 4, 2 depth 8, 3 depth 16, 4 depth 32.
inline constexpr int GlyphFormatNum = 5;
extern const int glyphDepths[GlyphFormatNum];

// One glyph image, shared by every set entry that holds it. The image
// follows the record: `info.height` rows, each padded as a pixmap row of
// the class's depth.
struct GlyphRec {
  uint32_t refcnt;  // set entries that hold the glyph
  size_t size;      // bytes of the info plus the image: sizeof(xGlyphInfo) + image bytes
  xGlyphInfo info;

  uint8_t* Image() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* Image() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  size_t ImageBytes() const { return size - sizeof(xGlyphInfo); }
};

// The value of an entry's glyph pointer once the entry is deleted.
inline GlyphPtr const DeletedGlyph = reinterpret_cast<GlyphPtr>(uintptr_t{1});

// A table entry: empty (glyph null), deleted (DeletedGlyph) or live.
struct GlyphRefRec {
  uint32_t signature;  // a set's table: the glyph id; the shared store: the glyph's hash
  GlyphPtr glyph;
};
using GlyphRefPtr = GlyphRefRec*;

// A size row: the most live entries the row is chosen for, the table
// length, and the modulus of the probe step.
struct GlyphHashSetRec {
  uint32_t entries;
  uint32_t size;
  uint32_t rehash;
};
using GlyphHashSetPtr = const GlyphHashSetRec*;

struct GlyphHashRec {
  GlyphRefPtr table;          // hashSet->size entries; null without a row
  GlyphHashSetPtr hashSet;    // null until the table is made
  uint32_t tableEntries;      // live entries
  uint32_t tableDeleted = 0;  // deleted entries, kept from crowding out the empty ones
};
using GlyphHashPtr = GlyphHashRec*;

// The GLYPHSET resource.
struct GlyphSetRec {
  uint32_t refcnt;  // one per resource ID naming the set
  PictFormatPtr format;
  int fdepth;  // depth class
  GlyphHashRec hash;  // glyph id to glyph
  int maxPrivate;     // private slots - 1
  DevUnion* devPrivates;
};
using GlyphSetPtr = GlyphSetRec*;

// One run of glyphs handed to the screen's Glyphs procedure.
struct GlyphListRec {
  int16_t xOff;  // pen movement before the run, from the previous run's end
  int16_t yOff;
  uint8_t len;  // glyphs of the run
  PictFormatPtr format;
};

// The size rows, smallest first.
inline constexpr int NGlyphHashSets = 25;
extern const GlyphHashSetRec glyphHashSets[NGlyphHashSets];

// The shared stores, one per depth class; empty (no row) until the first
// set of the class is made.
extern GlyphHashRec globalGlyphs[GlyphFormatNum];

// The depth class of a depth, or -1 for a depth no glyph set can have.
int GlyphDepthClass(int depth);

// Bytes of a glyph's image at a depth class: its rows padded as pixmap rows
// are; 0 when it would not fit the address space.
size_t GlyphImageBytes(const xGlyphInfo& info, int fdepth);

// ---- The shared store and the tables ---------------------------------------------------
GlyphPtr AllocateGlyph(const xGlyphInfo* info, int fdepth);
uint32_t HashGlyph(const GlyphRec* glyph);
GlyphHashSetPtr FindGlyphHashSet(uint32_t entries);
bool AllocateGlyphHash(GlyphHashPtr hash, GlyphHashSetPtr hashSet);
GlyphRefPtr FindGlyphRef(GlyphHashPtr hash, uint32_t signature, bool match, const GlyphRec* compare);
// Also rebuilds the table on its row when its deleted entries would leave
// too few empty ones for the live entries plus the change.
bool ResizeGlyphHash(GlyphHashPtr hash, uint32_t change, bool global);
bool ResizeGlyphSet(GlyphSetPtr set, uint32_t change);
// False when the tables had no room (ResizeGlyphSet first); a glyph no
// entry holds is then freed.
bool AddGlyph(GlyphSetPtr set, GlyphPtr glyph, uint32_t id);
GlyphPtr FindGlyph(GlyphSetPtr set, uint32_t id);
bool DeleteGlyph(GlyphSetPtr set, uint32_t id);
void FreeGlyph(GlyphPtr glyph, int fdepth);

// ---- Glyph sets -------------------------------------------------------------------------
GlyphSetPtr AllocateGlyphSet(int fdepth, PictFormatPtr format);
// The delete function of the GLYPHSET type: drops one reference.
int FreeGlyphSet(void* set, XID id);

int AllocateGlyphSetPrivateIndex();
void ResetGlyphSetPrivateIndex();
bool _GlyphSetSetNewPrivate(GlyphSetPtr set, int index, void* value);
inline void* GlyphSetGetPrivate(GlyphSetPtr set, int index) {
  return index <= set->maxPrivate ? set->devPrivates[index].ptr : nullptr;
}

bool GlyphInit(ScreenPtr screen);
