// Back buffers of double-buffered windows, and the records the
// DOUBLE-BUFFER extension (extensions/dbe) shares with a screen's
// implementation of them.
//
// The extension keeps, per screen, a DbeScreenPrivRec: its own procedures
// (background painting, window records and their slots), which a screen
// implementation calls since it cannot reach the extension's code, and the
// screen implementation's procedures, which the extension calls. A window
// with buffer names has a DbeWindowPrivRec; each screen implementation may
// reserve a slot area in it.
//
// The machine-independent implementation here gives a double-buffered
// window a back pixmap, which every buffer name of the window names as a
// drawable, and a front pixmap kept for the Untouched swap action; a swap
// copies the back pixmap onto the window, and both pixmaps follow the
// window's size, their contents placed by its bit gravity.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "proto/misc.h"

struct DbeWindowPrivRec;

// One double-buffered visual of a screen.
struct DbeVisualInfo {
  VisualID visual;
  int depth;
  int perfLevel;
};

// A screen's double-buffered visuals; visinfo is the caller's to Xfree.
struct DbeScreenVisualInfo {
  int count;
  DbeVisualInfo* visinfo;
};

// One window of a SwapBuffers request and the action for its back buffer.
struct DbeSwapInfoRec {
  WindowPtr window;
  uint8_t swapAction;
};

struct DbeScreenPrivRec {
  // Slots of the screen implementations in every window record: their
  // number, the bytes each needs and the size of a whole window record.
  int winPrivPrivLen;
  unsigned* winPrivPrivSizes;  // null until the first slot is reserved
  unsigned totalWinPrivSize;

  // The extension's resource types and private slots.
  RESTYPE dbeDrawableResType;
  RESTYPE dbeWindowPrivResType;
  int dbeScreenPrivIndex;
  int dbeWindowPrivIndex;

  // The screen procedures wrapped: PositionWindow by the screen's
  // implementation, DestroyWindow by the extension.
  Wrap<PositionWindowProcPtr> PositionWindow;
  Wrap<DestroyWindowProcPtr> DestroyWindow;

  // The extension's procedures.
  // Makes the GC paint the window's background; false when it has none.
  bool (*SetupBackgroundPainter)(WindowPtr window, GCPtr gc);
  // A window record with the slot areas laid out; null without memory.
  DbeWindowPrivRec* (*AllocWinPriv)(ScreenPtr screen);
  int (*AllocWinPrivPrivIndex)();
  bool (*AllocWinPrivPriv)(ScreenPtr screen, int index, unsigned amount);

  // The screen implementation's procedures.
  bool (*GetVisualInfo)(ScreenPtr screen, DbeScreenVisualInfo* out);
  int (*AllocBackBufferName)(WindowPtr window, XID buffer, int swapAction);
  // Swaps one or more entries of the list, takes them off it and lowers
  // *count; an X status.
  int (*SwapBuffers)(ClientPtr client, int* count, DbeSwapInfoRec* list);
  void (*BeginIdiom)(ClientPtr client);
  void (*EndIdiom)(ClientPtr client);
  // A buffer name of the window is gone (the record's list no longer has it).
  void (*WinPrivDelete)(DbeWindowPrivRec* windowPriv, XID buffer);
  void (*ResetProc)(ScreenPtr screen);
  void (*ValidateBuffer)(WindowPtr window, XID drawable, bool destination);

  void* devPrivate;  // the screen implementation's own
};

struct DbeWindowPrivRec {
  WindowPtr window;
  uint8_t swapAction;  // the hint of the latest successful allocation
  // The window's size and position when the buffers were last made.
  uint16_t width, height;
  int16_t x, y;
  int nBufferIDs;
  int maxAvailableIDs;
  // The buffer names, packed at the front; a free slot holds 0. Points at
  // initIDs until more than two are needed.
  XID* IDs;
  XID initIDs[2];
  // One pointer per screen-implementation slot, each to its area behind
  // the record (null for an empty slot).
  DevUnion* devPrivates;
};

// The machine-independent implementation's start on one screen: reserves
// its slot, wraps PositionWindow and fills the screen procedures. False
// without memory.
bool miDbeInit(ScreenPtr screen, DbeScreenPrivRec* screenPriv);
