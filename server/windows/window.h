// The drawable header shared by windows and pixmaps, the window record and
// the window's optional record.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"
#include "dix/screen.h"
#include "proto/xproto.h"
#include "mi/region.h"

struct CursorRec;
struct OtherClientsRec;
struct GrabRec;
struct PropertyRec;
struct PropertyIndex;
struct OtherInputMasks;

// Drawable kinds.
enum : uint8_t {
  DRAWABLE_WINDOW = 0,
  DRAWABLE_PIXMAP = 1,
  UNDRAWABLE_WINDOW = 2,  // an InputOnly window: never drawn to
};


// The common head of every window and pixmap; always the record's first
// member, so a pointer to either is a drawable.
struct DrawableRec {
  uint8_t type;
  uint8_t c_class;  // window class; 0 for pixmaps
  uint8_t depth;    // 0 for InputOnly windows
  uint8_t bitsPerPixel;
  XID id;  // 0 for a scratch pixmap
  int16_t x;  // windows: screen position of the inside's top-left corner
  int16_t y;
  uint16_t width;
  uint16_t height;
  ScreenPtr pScreen;
  uint32_t serialNumber;
};

union PixUnion {
  PixmapPtr pixmap;
  Pixel pixel;
};

// Attributes that are rarely set or are inherited; a window has one only
// while something differs from what it would inherit (the root always has one).
struct WindowOptRec {
  VisualID visual;
  CursorRec* cursor;
  Colormap colormap;
  Mask dontPropagateMask;
  Mask otherEventMasks;
  OtherClientsRec* otherClients;
  GrabRec* passiveGrabs;
  PropertyRec* userProps;  // newest first
  PropertyIndex* propIndex;  // by name, while the window has many properties; else null
  uint32_t backingBitPlanes;
  Pixel backingPixel;
  RegionPtr boundingShape;
  RegionPtr clipShape;
  OtherInputMasks* inputMasks;
};
using WindowOptPtr = WindowOptRec*;

struct WindowRecord {
  DrawableRec drawable;
  WindowRecord* parent;
  WindowRecord* nextSib;  // next below in stacking order
  WindowRecord* prevSib;  // next above
  WindowRecord* firstChild;  // topmost
  WindowRecord* lastChild;   // bottommost
  // The four regions are the window's own; they are reached through these
  // pointers until the region record type is part of the tree.
  Region clipList;
  Region borderClip;
  void* valdata;
  Region winSize;
  Region borderSize;
  DDXPointRec origin;  // inside relative to the parent's inside
  uint16_t borderWidth;
  uint16_t deliverableEvents;
  Mask eventMask;
  PixUnion background;
  PixUnion border;
  void* backStorage;
  WindowOptPtr optional;
  unsigned backgroundState : 2;
  unsigned borderIsPixel : 1;
  unsigned cursorIsNone : 1;
  unsigned backingStore : 2;
  unsigned saveUnder : 1;
  unsigned DIXsaveUnder : 1;
  unsigned bitGravity : 4;
  unsigned winGravity : 4;
  unsigned overrideRedirect : 1;
  unsigned visibility : 2;
  unsigned mapped : 1;
  unsigned realized : 1;
  unsigned viewable : 1;
  unsigned dontPropagate : 3;
  unsigned forcedBS : 1;
  unsigned redirectDraw : 1;
  DevUnion* devPrivates;
};

// The root window of each screen: MAXSCREENS entries, allocated by the
// generation loop; null between generations.
extern WindowPtr* WindowTable;

// ---- Serial numbers -------------------------------------------------------
// One counter hands out the serial numbers of drawables and GCs; it restarts
// at 1 when it would pass 0x10000000.
extern uint32_t globalSerialNumber;
inline constexpr uint32_t MAX_SERIAL_NUM = 0x10000000;
inline uint32_t NextSerialNumber() {
  if (++globalSerialNumber > MAX_SERIAL_NUM) globalSerialNumber = 1;
  return globalSerialNumber;
}

// The union of other clients' event masks on the window.
inline Mask wOtherEventMasks(const WindowRecord* window) {
  return window->optional ? window->optional->otherEventMasks : 0;
}

// ---- Root windows -----------------------------------------------------------
// Allocates a window with the screen's private slots laid out; nothing else
// is initialised. Null without memory.
WindowPtr AllocateWindow(ScreenPtr screen);
// Builds the root window of a screen (unmapped); false on failure.
bool CreateRootWindow(ScreenPtr screen);
// Finishes the root window once the screen's resources exist, and maps it.
void InitRootWindow(WindowPtr root);

// ---- The optional record ----------------------------------------------------
// True when the window has, or now gets, an optional record (defaults, and
// visual and colormap inherited from the nearest ancestor that has one).
bool MakeWindowOptional(WindowPtr window);
// Drops the optional record when nothing in it differs from what the window
// would inherit.
void CheckWindowOptionalNeed(WindowPtr window);
