// The keyboard geometry: how the keyboard looks, for clients that draw it
// (shapes made of outlines, sections of rows of keys, overlays, doodads,
// colours, properties and key aliases). The server only keeps it: a
// compiled keymap or SetGeometry fills it, GetGeometry sends it back.
//
// Every array has a count of used entries and an allocated size (16 bits
// each) and is owned by the record that points to it, as are the strings
// (NUL-terminated copies). Key names are 4 characters, not NUL-terminated
// when all four are used; they are copied and compared over 4 characters.
#pragma once

#include <cstdint>

#include "extensions/input/xkb/xkbkeymap.h"

struct XkbGeomBounds {
  int16_t x1, y1, x2, y2;
};

struct XkbGeomPoint {
  int16_t x, y;
};

struct XkbGeomOutline {
  uint16_t numPoints;
  uint16_t szPoints;
  uint16_t cornerRadius;
  XkbGeomPoint* points;
};

struct XkbGeomShape {
  XkbAtom name;
  uint16_t numOutlines;
  uint16_t szOutlines;
  XkbGeomOutline* outlines;
  XkbGeomOutline* approx;   // one of the outlines, or null
  XkbGeomOutline* primary;  // one of the outlines, or null
  XkbGeomBounds bounds;
};

struct XkbGeomProperty {
  char* name;
  char* value;
};

struct XkbGeomColor {
  uint32_t pixel;
  char* spec;
};

struct XkbGeomKey {
  char name[4];
  int16_t gap;
  uint8_t shapeNdx;
  uint8_t colorNdx;
};

struct XkbGeomRow {
  int16_t top, left;
  uint16_t numKeys;
  uint16_t szKeys;
  uint32_t vertical;
  XkbGeomKey* keys;
  XkbGeomBounds bounds;
};

// Doodad types.
enum : uint8_t {
  XkbOutlineDoodad = 1,
  XkbSolidDoodad = 2,
  XkbTextDoodad = 3,
  XkbIndicatorDoodad = 4,
  XkbLogoDoodad = 5,
};

// Every doodad starts with the same fields; the rest depends on its type.
struct XkbGeomDoodad {
  XkbAtom name;
  uint8_t type;
  uint8_t priority;
  int16_t top, left, angle;
  union {
    struct {  // outline and solid
      uint8_t colorNdx;
      uint8_t shapeNdx;
    } shape;
    struct {
      uint16_t width, height;
      uint8_t colorNdx;
      char* text;
      char* font;
    } text;
    struct {
      uint8_t shapeNdx;
      uint8_t onColorNdx;
      uint8_t offColorNdx;
    } indicator;
    struct {
      uint8_t colorNdx;
      uint8_t shapeNdx;
      char* logoName;
    } logo;
  };
};

struct XkbGeomOverlayKey {
  char over[4];
  char under[4];
};

struct XkbGeomOverlayRow {
  uint16_t rowUnder;  // the index of the section row it lies over
  uint16_t numKeys;
  uint16_t szKeys;
  XkbGeomOverlayKey* keys;
};

struct XkbGeomSection;

struct XkbGeomOverlay {
  XkbAtom name;
  XkbGeomSection* sectionUnder;  // the section that holds the overlay
  uint16_t numRows;
  uint16_t szRows;
  XkbGeomOverlayRow* rows;
  XkbGeomBounds bounds;
};

struct XkbGeomSection {
  XkbAtom name;
  uint8_t priority;
  int16_t top, left;
  uint16_t width, height;
  int16_t angle;
  uint16_t numRows, numDoodads, numOverlays;
  uint16_t szRows, szDoodads, szOverlays;
  XkbGeomRow* rows;
  XkbGeomDoodad* doodads;
  XkbGeomBounds bounds;
  XkbGeomOverlay* overlays;
};

struct XkbGeomKeyAlias {
  char real[4];
  char alias[4];
};

struct XkbKeymapGeometry {
  XkbAtom name;
  uint16_t widthMM, heightMM;
  char* labelFont;
  XkbGeomColor* labelColor;  // entries of colors, or null
  XkbGeomColor* baseColor;
  uint16_t szProperties, szColors, szShapes, szSections, szDoodads, szKeyAliases;
  uint16_t numProperties, numColors, numShapes, numSections, numDoodads, numKeyAliases;
  XkbGeomProperty* properties;
  XkbGeomColor* colors;
  XkbGeomShape* shapes;
  XkbGeomSection* sections;
  XkbGeomDoodad* doodads;
  XkbGeomKeyAlias* keyAliases;
};

// Geometry components (allocation and free masks).
enum : unsigned {
  XkbGeomPropertiesMask = 0x01,
  XkbGeomColorsMask = 0x02,
  XkbGeomShapesMask = 0x04,
  XkbGeomSectionsMask = 0x08,
  XkbGeomDoodadsMask = 0x10,
  XkbGeomKeyAliasesMask = 0x20,
  XkbGeomAllMask = 0x3f,
};

// The room SrvXkbAllocGeometry makes: each array whose bit is in `which`
// gets room for at least that many entries.
struct XkbGeometrySizes {
  unsigned which;
  uint16_t numProperties, numColors, numShapes, numSections, numDoodads, numKeyAliases;
};

// An index into a record's array, or -1 when `entry` is not one of its
// first `count` entries (colour and outline pointers are kept as entries).
template <typename T>
int XkbGeomIndexOf(const T* array, int count, const T* entry) {
  if (!array || !entry || entry < array || entry >= array + count) return -1;
  return static_cast<int>(entry - array);
}

// ---- Growth ----------------------------------------------------------------------------
// Each makes room for `extra` more entries beyond the count: nothing when
// they fit in the size; otherwise the size becomes exactly count + extra
// and the new entries are zeroed. Success, or BadAlloc with the array left
// as it was (a size past 16 bits is refused the same way).

int SrvXkbAllocGeomProps(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomColors(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomShapes(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomSections(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomDoodads(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomKeyAliases(XkbKeymapGeometry* geometry, int extra);
int SrvXkbAllocGeomOutlines(XkbGeomShape* shape, int extra);
int SrvXkbAllocGeomPoints(XkbGeomOutline* outline, int extra);
int SrvXkbAllocGeomRows(XkbGeomSection* section, int extra);
int SrvXkbAllocGeomSectionDoodads(XkbGeomSection* section, int extra);
int SrvXkbAllocGeomOverlays(XkbGeomSection* section, int extra);
int SrvXkbAllocGeomKeys(XkbGeomRow* row, int extra);
int SrvXkbAllocGeomOverlayRows(XkbGeomOverlay* overlay, int extra);
int SrvXkbAllocGeomOverlayKeys(XkbGeomOverlayRow* row, int extra);

// Makes the keymap's geometry (zeroed) when it has none and gives each
// array of the mask room for its wanted number of entries. On failure the
// whole geometry is freed, the keymap's pointer cleared and the error
// returned.
int SrvXkbAllocGeometry(XkbKeymap* keymap, const XkbGeometrySizes* sizes);

// ---- Find or add -----------------------------------------------------------------------
// Each returns the entry found or added, or null (missing arguments, no
// memory, or a refusal the comment names).

// Found by name: its value replaced by a copy.
XkbGeomProperty* SrvXkbAddGeomProperty(XkbKeymapGeometry* geometry, const char* name, const char* value);
// Found by specification: its pixel replaced.
XkbGeomColor* SrvXkbAddGeomColor(XkbKeymapGeometry* geometry, const char* spec, uint32_t pixel);
// Found by name (not None): returned as it is.
XkbGeomShape* SrvXkbAddGeomShape(XkbKeymapGeometry* geometry, XkbAtom name, int szOutlines);
XkbGeomOutline* SrvXkbAddGeomOutline(XkbGeomShape* shape, int szPoints);
// Found by name: its arrays grown as asked. A new section gets room for its
// rows and doodads; overlays come later.
XkbGeomSection* SrvXkbAddGeomSection(XkbKeymapGeometry* geometry, XkbAtom name, int szRows, int szDoodads,
                                     int szOverlays);
XkbGeomRow* SrvXkbAddGeomRow(XkbGeomSection* section, int szKeys);
XkbGeomKey* SrvXkbAddGeomKey(XkbGeomRow* row);
// Found by name among the section's doodads when a section is given, else
// among the geometry's; a new one is added to the same array.
XkbGeomDoodad* SrvXkbAddGeomDoodad(XkbKeymapGeometry* geometry, XkbGeomSection* section, XkbAtom name);
// Found by name: its rows grown as asked.
XkbGeomOverlay* SrvXkbAddGeomOverlay(XkbGeomSection* section, XkbAtom name, int szRows);
// Found by the row under (which must be below the section's row count):
// its keys grown as asked.
XkbGeomOverlayRow* SrvXkbAddGeomOverlayRow(XkbGeomOverlay* overlay, int rowUnder, int szKeys);
// Null when `under` is not a key of the section row the overlay row lies
// over.
XkbGeomOverlayKey* SrvXkbAddGeomOverlayKey(XkbGeomOverlay* overlay, XkbGeomOverlayRow* row, const char* over,
                                           const char* under);
// Found by alias (both names non-empty): its key name replaced.
XkbGeomKeyAlias* SrvXkbAddGeomKeyAlias(XkbKeymapGeometry* geometry, const char* alias, const char* realName);

// ---- Freeing ---------------------------------------------------------------------------
// Each removes `count` entries from `first` (with everything they own) and
// moves the later ones down; with `freeAll` every entry goes and the array
// with them. Nothing happens for a first outside the count or a count
// below 1.

void SrvXkbFreeGeomProperties(XkbKeymapGeometry* geometry, int first, int count, bool freeAll);
void SrvXkbFreeGeomColors(XkbKeymapGeometry* geometry, int first, int count, bool freeAll);
void SrvXkbFreeGeomShapes(XkbKeymapGeometry* geometry, int first, int count, bool freeAll);
void SrvXkbFreeGeomSections(XkbKeymapGeometry* geometry, int first, int count, bool freeAll);
void SrvXkbFreeGeomKeyAliases(XkbKeymapGeometry* geometry, int first, int count, bool freeAll);
void SrvXkbFreeGeomOutlines(XkbGeomShape* shape, int first, int count, bool freeAll);
void SrvXkbFreeGeomPoints(XkbGeomOutline* outline, int first, int count, bool freeAll);
void SrvXkbFreeGeomRows(XkbGeomSection* section, int first, int count, bool freeAll);
void SrvXkbFreeGeomOverlays(XkbGeomSection* section, int first, int count, bool freeAll);
void SrvXkbFreeGeomKeys(XkbGeomRow* row, int first, int count, bool freeAll);
void SrvXkbFreeGeomOverlayRows(XkbGeomOverlay* overlay, int first, int count, bool freeAll);
void SrvXkbFreeGeomOverlayKeys(XkbGeomOverlayRow* row, int first, int count, bool freeAll);
// Frees the strings of `count` doodads (text and font of text doodads, the
// logo name of logos) and, when asked, the array.
void SrvXkbFreeGeomDoodads(XkbGeomDoodad* doodads, int count, bool freeArray);
// SrvXkbFreeGeometry (declared with the keymap) frees the arrays of the
// component mask with all they own; with `freeAll`, every array, the label
// font and the record itself.
