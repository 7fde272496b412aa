// The drawing and image requests: the drawable and GC check every drawing
// request shares (with the client's one-entry cache), and the image reading
// that GetImage and extensions share.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "windows/gc/gc.h"

// Looks up the drawable (write access) and GC (read access) of a drawing
// request, through the client's cache of the last pair; refuses a GC of
// another depth or screen (BadMatch), makes the pair the client's cache and
// validates the GC for the drawable when the drawable changed since. Success,
// or the error with client->errorValue set.
int ValidateDrawableAndGC(ClientPtr client, XID drawableId, XID gcId, DrawablePtr* drawable, GCPtr* gc);

// The area an image is read from: inside the drawable (a window's border
// counts) and, for a window, viewable and inside the screen; BadMatch
// otherwise. The window's visual, or None for a pixmap, into *visual.
int CheckImageArea(DrawablePtr drawable, int x, int y, int width, int height, VisualID* visual);

// The rows of an image read in ZPixmap (one plane of rows at the depth) or
// XYPixmap format (a plane of bitmap rows for each plane of planeMask within
// the depth).
struct ImageRows {
  uint64_t rowBytes;
  int planes;
};
ImageRows GetImageRows(int format, int depth, uint64_t width, Mask planeMask);

// An untrusted client sees of a window only what the window itself shows:
// *censor gets the window's area, children included, in its own coordinates,
// for SecurityCensorImage to blank the rest of each image read; null for a
// trusted client or a pixmap. False without memory.
bool MakeImageCensor(ClientPtr client, DrawablePtr drawable, RegionPtr* censor);

// Reads an image of the drawable as GetImage does. With result null the
// reply and the image are written to the client in strips of at most 64 KiB
// (or one row when a row is longer); otherwise *result receives a new buffer
// (Xalloc) of the 32-byte reply header followed by the whole image, and
// nothing is written. Success or the error (client->errorValue set).
int DoGetImage(ClientPtr client, int format, XID drawableId, int x, int y, int width, int height, Mask planeMask,
               uint8_t** result);

int ProcClearToBackground(ClientPtr client);
int ProcCopyArea(ClientPtr client);
int ProcCopyPlane(ClientPtr client);
int ProcPolyFillRectangle(ClientPtr client);
int ProcPutImage(ClientPtr client);
int ProcGetImage(ClientPtr client);
