// Atoms: the server's one table of interned strings. Atom 0 is None; the
// defined atoms are 1 .. lastAtom, numbered in order of creation, and live
// until the next server generation. The core protocol predefines 1 .. 68.
#pragma once

#include <cstdint>

#include "core/misc.h"

// The predefined atoms, with the numbers the core protocol gives them.
enum : Atom {
  XA_PRIMARY = 1,
  XA_SECONDARY = 2,
  XA_ARC = 3,
  XA_ATOM = 4,
  XA_BITMAP = 5,
  XA_CARDINAL = 6,
  XA_COLORMAP = 7,
  XA_CURSOR = 8,
  XA_CUT_BUFFER0 = 9,
  XA_CUT_BUFFER1 = 10,
  XA_CUT_BUFFER2 = 11,
  XA_CUT_BUFFER3 = 12,
  XA_CUT_BUFFER4 = 13,
  XA_CUT_BUFFER5 = 14,
  XA_CUT_BUFFER6 = 15,
  XA_CUT_BUFFER7 = 16,
  XA_DRAWABLE = 17,
  XA_FONT = 18,
  XA_INTEGER = 19,
  XA_PIXMAP = 20,
  XA_POINT = 21,
  XA_RECTANGLE = 22,
  XA_RESOURCE_MANAGER = 23,
  XA_RGB_COLOR_MAP = 24,
  XA_RGB_BEST_MAP = 25,
  XA_RGB_BLUE_MAP = 26,
  XA_RGB_DEFAULT_MAP = 27,
  XA_RGB_GRAY_MAP = 28,
  XA_RGB_GREEN_MAP = 29,
  XA_RGB_RED_MAP = 30,
  XA_STRING = 31,
  XA_VISUALID = 32,
  XA_WINDOW = 33,
  XA_WM_COMMAND = 34,
  XA_WM_HINTS = 35,
  XA_WM_CLIENT_MACHINE = 36,
  XA_WM_ICON_NAME = 37,
  XA_WM_ICON_SIZE = 38,
  XA_WM_NAME = 39,
  XA_WM_NORMAL_HINTS = 40,
  XA_WM_SIZE_HINTS = 41,
  XA_WM_ZOOM_HINTS = 42,
  XA_MIN_SPACE = 43,
  XA_NORM_SPACE = 44,
  XA_MAX_SPACE = 45,
  XA_END_SPACE = 46,
  XA_SUPERSCRIPT_X = 47,
  XA_SUPERSCRIPT_Y = 48,
  XA_SUBSCRIPT_X = 49,
  XA_SUBSCRIPT_Y = 50,
  XA_UNDERLINE_POSITION = 51,
  XA_UNDERLINE_THICKNESS = 52,
  XA_STRIKEOUT_ASCENT = 53,
  XA_STRIKEOUT_DESCENT = 54,
  XA_ITALIC_ANGLE = 55,
  XA_X_HEIGHT = 56,
  XA_QUAD_WIDTH = 57,
  XA_WEIGHT = 58,
  XA_POINT_SIZE = 59,
  XA_RESOLUTION = 60,
  XA_COPYRIGHT = 61,
  XA_NOTICE = 62,
  XA_FONT_NAME = 63,
  XA_FAMILY_NAME = 64,
  XA_FULL_NAME = 65,
  XA_CAP_HEIGHT = 66,
  XA_WM_CLASS = 67,
  XA_WM_TRANSIENT_FOR = 68,
  XA_LAST_PREDEFINED = 68,
};

// One interned string. The nodes form a search tree ordered by fingerprint
// and then by string; it is never rebalanced.
struct AtomNode {
  AtomNode* left;
  AtomNode* right;
  Atom atom;
  uint32_t fingerprint;
  const char* string;  // NUL-terminated; a private copy above the predefined atoms
};

extern AtomNode* atomRoot;
extern AtomNode** nodeTable;  // indexed by atom; entry 0 is null
extern Atom tableLength;      // entries allocated in nodeTable
extern Atom lastAtom;         // highest atom defined, 0 when empty

// The atom of the first len bytes of string (need not be NUL-terminated).
// Not yet interned: None, or with makeit a new atom. BAD_RESOURCE when
// memory is short; the table is then unchanged.
Atom MakeAtom(const char* string, unsigned len, bool makeit);
// The atom's string, or null for None and undefined atoms. Owned by the table.
const char* NameForAtom(Atom atom);
bool ValidAtom(Atom atom);
void InitAtoms();
void FreeAllAtoms();
void MakePredeclaredAtoms();
[[noreturn]] void AtomError();
