// Window records: allocation with private slots, and the root window of
// each screen.
#include "windows/cursors/cursor.h"
#include "windows/tree/window.h"

#include <cstring>

#include "os/os.h"
#include "dix/resource.h"
#include "regions/region.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"
#include "windows/saver/screensaver.h"
#include "windows/settings.h"
#include "windows/tree/childindex.h"
#include "dix/client.h"

WindowPtr* WindowTable = nullptr;
uint32_t globalSerialNumber = 0;
int deltaSaveUndersViewable = 0;

namespace {

// The root's default pattern: one byte for each of the tile's 4 rows, one
// white pixel in four on black, written for either bit order of the
// server's bitmaps.
constexpr unsigned char RootPatternLsbFirst[4] = {0x88, 0x22, 0x44, 0x11};
constexpr unsigned char RootPatternMsbFirst[4] = {0x11, 0x44, 0x22, 0x88};

int BitsPerPixelOfDepth(int depth) {
  for (int i = 0; i < screenInfo.numPixmapFormats; i++)
    if (screenInfo.formats[i].depth == depth) return screenInfo.formats[i].bitsPerPixel;
  return depth;
}

}  // namespace

WindowPtr AllocateWindow(ScreenPtr screen) {
  auto* window = static_cast<WindowPtr>(Xalloc(static_cast<long>(screen->totalWindowSize)));
  if (!window) return nullptr;
  // The record, then one slot word per private, then the reserved areas in
  // slot order.
  auto* slots = reinterpret_cast<DevUnion*>(window + 1);
  window->devPrivates = slots;
  window->childIndex = nullptr;
  char* area = reinterpret_cast<char*>(slots + screen->WindowPrivateLen);
  for (int i = 0; i < screen->WindowPrivateLen; i++) {
    const unsigned size = screen->WindowPrivateSizes[i];
    slots[i].ptr = size ? area : nullptr;
    area += size;
  }
  return window;
}

bool CreateRootWindow(ScreenPtr screen) {
  WindowPtr root = AllocateWindow(screen);
  if (!root) return false;
  auto* optional = static_cast<WindowOptPtr>(Xalloc(sizeof(WindowOptRec)));
  if (!optional) {
    Xfree(root);
    return false;
  }
  InitScreenSaverRecord(screen->myNum);
  WindowTable[screen->myNum] = root;

  DrawableRec& drawable = root->drawable;
  drawable.type = DRAWABLE_WINDOW;
  drawable.c_class = InputOutput;
  drawable.depth = screen->rootDepth;
  drawable.bitsPerPixel = static_cast<uint8_t>(BitsPerPixelOfDepth(screen->rootDepth));
  drawable.serialNumber = NextSerialNumber();
  drawable.id = FakeClientID(0);
  drawable.x = 0;
  drawable.y = 0;
  drawable.width = static_cast<uint16_t>(screen->width);
  drawable.height = static_cast<uint16_t>(screen->height);
  drawable.pScreen = screen;

  root->parent = root->nextSib = root->prevSib = root->firstChild = root->lastChild = nullptr;
  // Inside and border, clipped and not, are all the screen.
  const Box box{0, 0, static_cast<int16_t>(screen->width), static_cast<int16_t>(screen->height)};
  miRegionInit(&root->clipList, &box, 1);
  miRegionInit(&root->borderClip, &box, 1);
  miRegionInit(&root->winSize, &box, 1);
  miRegionInit(&root->borderSize, &box, 1);
  root->valdata = nullptr;
  root->backStorage = nullptr;
  root->origin = DDXPointRec{0, 0};
  root->borderWidth = 0;
  root->deliverableEvents = 0;
  root->eventMask = 0;
  root->background.pixel = screen->whitePixel;
  root->border.pixel = screen->blackPixel;

  root->backgroundState = BackgroundPixel;
  root->borderIsPixel = 1;
  root->cursorIsNone = 1;
  root->backingStore = 0;
  root->saveUnder = 0;
  root->DIXsaveUnder = 0;
  root->bitGravity = 0;
  root->winGravity = NorthWestGravity;
  root->overrideRedirect = 0;
  root->visibility = VisibilityNotViewable;
  root->mapped = 0;
  root->realized = 0;
  root->viewable = 0;
  root->dontPropagate = 0;
  root->forcedBS = 0;
  root->redirectDraw = 0;

  optional->visual = screen->rootVisual;
  optional->cursor = nullptr;  // the root cursor is set by InitRootWindow
  optional->colormap = screen->defColormap;
  optional->dontPropagateMask = 0;
  optional->otherEventMasks = 0;
  optional->otherClients = nullptr;
  optional->passiveGrabs = nullptr;
  optional->userProps = nullptr;
  optional->propIndex = nullptr;
  optional->backingBitPlanes = ~0u;
  optional->backingPixel = 0;
  optional->boundingShape = nullptr;
  optional->clipShape = nullptr;
  optional->inputMasks = nullptr;
  root->optional = optional;

  if (!AddResource(drawable.id, RT_WINDOW, root)) return false;

  if (disableBackingStore) screen->backingStoreSupport = NotUseful;
  if (enableBackingStore) screen->backingStoreSupport = Always;
  if (screen->backingStoreSupport != NotUseful && !screen->saveUnderSupport)
    screen->saveUnderSupport = 0x40;  // provided by the server
  if (disableSaveUnders) screen->saveUnderSupport = 0;
  return true;
}

void InitRootWindow(WindowPtr root) {
  ScreenPtr screen = root->drawable.pScreen;
  if (screen->CreateWindow && !screen->CreateWindow(root)) return;
  if (screen->PositionWindow) screen->PositionWindow(root, 0, 0);
  // The root holds the root cursor (null while the cursor font is missing).
  root->optional->cursor = rootCursor;
  if (rootCursor) rootCursor->refcnt++;
  root->cursorIsNone = 0;
  if (!MakeRootTile(root)) FatalError("could not create root tile");
  root->backingStore = static_cast<unsigned>(defaultBackingStore);
  root->forcedBS = defaultBackingStore != NotUseful;
  if (screen->ChangeWindowAttributes)
    screen->ChangeWindowAttributes(root, CWBackPixmap | CWBorderPixel | CWBackingStore | CWCursor);
  MapWindow(root, serverClient);
}

bool MakeRootTile(WindowPtr window) {
  // A 4x4 pixmap of the root depth, drawn from the pattern as a bitmap:
  // set bits white, clear bits black (all clear with -br).
  ScreenPtr screen = window->drawable.pScreen;
  const int depth = screen->rootDepth;
  PixmapPtr tile = screen->CreatePixmap ? screen->CreatePixmap(screen, 4, 4, depth) : nullptr;
  GCPtr gc = tile ? GetScratchGC(static_cast<unsigned>(depth), screen) : nullptr;
  if (!gc) {
    if (tile) ReleasePixmap(tile);
    return false;
  }
  if (window->backgroundState == BackgroundPixmap) ReleasePixmap(window->background.pixmap);
  window->backgroundState = BackgroundPixmap;
  window->background.pixmap = tile;

  ChangeGCVal colours[2];
  colours[0].val = screen->whitePixel;
  colours[1].val = screen->blackPixel;
  ChangeGC(gc, GCForeground | GCBackground, colours);
  ValidateGC(&tile->drawable, gc);
  const unsigned char* pattern =
      screenInfo.bitmapBitOrder == MSBFirst ? RootPatternMsbFirst : RootPatternLsbFirst;
  // Each row is one 32-bit scanline unit: the row's byte four times.
  unsigned char bits[4 * 4];
  for (int row = 0; row < 4; row++) std::memset(bits + 4 * row, blackRoot ? 0 : pattern[row], 4);
  gc->ops->PutImage(&tile->drawable, gc, 1, 0, 0, 4, 4, 0, XYBitmap, reinterpret_cast<char*>(bits));
  FreeScratchGC(gc);
  return true;
}

// ---- Walking the tree ---------------------------------------------------------
// Iterative: a deep tree must not exhaust the stack.

int TraverseTree(WindowPtr start, VisitWindowProcPtr proc, void* data) {
  if (!start) return WT_NOMATCH;
  WindowPtr window = start;
  for (;;) {
    const int result = proc(window, data);
    if (result == WT_STOPWALKING) return result;
    if (result == WT_WALKCHILDREN && window->firstChild) {
      window = window->firstChild;
      continue;
    }
    while (window != start && !window->nextSib) window = window->parent;
    if (window == start) return WT_NOMATCH;
    window = window->nextSib;
  }
}

int WalkTree(ScreenPtr screen, VisitWindowProcPtr proc, void* data) {
  return TraverseTree(WindowTable[screen->myNum], proc, data);
}

int CompareWIDs(WindowPtr window, void* data) {
  return window->drawable.id == *static_cast<XID*>(data) ? WT_STOPWALKING : WT_WALKCHILDREN;
}

WindowPtr RealChildHead(WindowPtr window) {
  if (!window->parent && screenIsSaved == SCREEN_SAVER_ON &&
      savedScreenInfo[window->drawable.pScreen->myNum].pWindow)
    return window->firstChild;
  return nullptr;
}

void LinkOnTopOfSiblings(WindowPtr window, WindowPtr parent) {
  if (WindowPtr head = RealChildHead(parent)) {
    window->prevSib = head;
    window->nextSib = head->nextSib;
    if (head->nextSib)
      head->nextSib->prevSib = window;
    else
      parent->lastChild = window;
    head->nextSib = window;
  } else {
    window->prevSib = nullptr;
    window->nextSib = parent->firstChild;
    if (parent->firstChild)
      parent->firstChild->prevSib = window;
    else
      parent->lastChild = window;
    parent->firstChild = window;
  }
  ChildIndexLinked(window);
}
