// Composite's redirection machinery, shared by the requests and the screen
// wrappers: which windows draw off screen, their pixmaps, and the updates
// of automatically redirected windows into their parents.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/privates.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "miext/damage/damage.h"
#include "regions/region.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

// One client's redirection of one window, or of one window's subwindows.
struct CompClientRec {
  CompClientRec* next;
  XID id;          // a fake ID of the owning client
  uint8_t update;  // as requested: 1 manual, anything else automatic
};

// Present while a window has at least one redirection of its own.
struct CompWindowRec {
  Region borderClip;  // the visible extent last computed, screen coordinates
  DamagePtr damage;
  bool damageRegistered;
  bool damaged;
  int update;  // 1 while some redirection is manual
  CompClientRec* clients;
  int oldX, oldY;  // the pixmap's screen origin before its last reallocation
  PixmapPtr oldPixmap;  // the replaced pixmap, until its contents are copied
  int borderClipX, borderClipY;  // drawable origin when borderClip was recorded
  // The window's off-screen contents (what NameWindowPixmap names), which
  // the window and its unredirected descendants draw into through the
  // composite wrapper; placed at the window's screen position.
  PixmapPtr pixmap;
};

// Present while a window has at least one subwindow redirection.
struct CompSubwindowsRec {
  int update;
  CompClientRec* clients;
};

struct CompScreenRec {
  Wrap<PositionWindowProcPtr> PositionWindow;
  Wrap<CopyWindowProcPtr> CopyWindow;
  Wrap<CreateWindowProcPtr> CreateWindow;
  Wrap<DestroyWindowProcPtr> DestroyWindow;
  Wrap<RealizeWindowProcPtr> RealizeWindow;
  Wrap<UnrealizeWindowProcPtr> UnrealizeWindow;
  Wrap<PaintWindowBackgroundProcPtr> PaintWindowBackground;
  Wrap<ClipNotifyProcPtr> ClipNotify;
  Wrap<MoveWindowProcPtr> MoveWindow;
  Wrap<ResizeWindowProcPtr> ResizeWindow;
  Wrap<ChangeBorderWidthProcPtr> ChangeBorderWidth;
  Wrap<ReparentWindowProcPtr> ReparentWindow;
  Wrap<InstallColormapProcPtr> InstallColormap;
  Wrap<ScreenBlockHandlerProcPtr> BlockHandler;
  Wrap<CloseScreenProcPtr> CloseScreen;
  bool damaged;
  VisualID argbVisual;  // the depth-32 visual this screen was given, or 0
};

extern PrivateKey<CompScreenRec> compScreenKey;
extern PrivateKey<CompWindowRec> compWindowKey;
extern PrivateKey<CompSubwindowsRec> compSubwindowsKey;
extern RESTYPE CompositeClientWindowType;
extern RESTYPE CompositeClientSubwindowsType;

inline CompWindowRec* CompWindowOf(WindowPtr window) {
  return compWindowKey.index < 0 ? nullptr : compWindowKey.Get(window);
}
inline CompSubwindowsRec* CompSubwindowsOf(WindowPtr window) {
  return compSubwindowsKey.index < 0 ? nullptr : compSubwindowsKey.Get(window);
}

int compRedirectWindow(ClientPtr client, WindowPtr window, uint8_t update);
int compUnredirectWindow(ClientPtr client, WindowPtr window, uint8_t update);
int compRedirectSubwindows(ClientPtr client, WindowPtr window, uint8_t update);
int compUnredirectSubwindows(ClientPtr client, WindowPtr window, uint8_t update);
int compRedirectOneSubwindow(WindowPtr parent, WindowPtr window);
int compUnredirectOneSubwindow(WindowPtr parent, WindowPtr window);
void compFreeClientWindow(WindowPtr window, XID id);
void compFreeClientSubwindows(WindowPtr window, XID id);

// Makes the window's drawing state agree with its redirections: a pixmap
// while it is realized, drawable and redirected. False only when a needed
// pixmap cannot be made.
bool compCheckRedirect(WindowPtr window);
void compFreePixmap(WindowPtr window);
// Before a move, resize or border change: the pixmap for the future
// geometry (x, y: the future drawable origin). False when a new pixmap
// cannot be made; the old one then stays.
bool compReallocPixmap(WindowPtr window, int x, int y, unsigned width, unsigned height, int bw);
// Points the window and its descendants that are not redirected themselves
// at the pixmap they draw through.
void compSetPixmap(WindowPtr window, PixmapPtr pixmap);
// Places a redirected window's pixmap on the screen at (x, y).
void compSetPixmapOrigin(CompWindowRec* cw, int x, int y);
// The pixmap a window's contents are in, as a client may name it: its own
// while redirected and realized, else what its nearest redirected ancestor
// draws into, else the screen's.
PixmapPtr compContentsPixmap(WindowPtr window);

void compSetRedirectBorderClip(WindowPtr window, RegionPtr region);
RegionPtr compGetRedirectBorderClip(WindowPtr window);

// Copies what changed in every automatically redirected window of the tree
// into its parent.
void compWindowUpdate(WindowPtr root);

bool compScreenInit(ScreenPtr screen);
