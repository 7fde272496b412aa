// XINERAMA: one logical screen over all the server's screens. Every
// resource a client makes on the combined screen has a logical record that
// names its copy on each screen; the per-screen geometry, the visuals all
// screens share and the combined set-up block live here, with the queries
// of the protocol. The core's requests are turned into per-screen requests
// by replacement handlers that install over the saved vector.
#pragma once

#include <cstdint>

#include "dix/resource.h"
#include "dix/screen.h"
#include "dix/wrap.h"
#include "proto/misc.h"
#include "regions/region.h"
#include "windows/gc/gc.h"

// The logical resource: info[s] is the resource's ID on screen s (info[0]
// the client's own ID, the others made with FakeClientID).
struct PanoramiXResource {
  XID info[MAXSCREENS];
  RESTYPE type;
  union {
    struct {
      uint8_t visibility;
      uint8_t c_class;  // InputOutput or InputOnly
      uint8_t root;     // a logical root or screen-saver window
    } win;
    bool shared;  // a pixmap that exists once for every screen
    uint32_t word;
  } u;
};
using PanoramiXRes = PanoramiXResource;

// A screen's place in the combined space.
struct PanoramiXData {
  int32_t x, y, width, height;
};

extern int PanoramiXNumScreens;
extern PanoramiXData* panoramiXdataPtr;
extern int PanoramiXPixWidth, PanoramiXPixHeight;
extern Region XineramaScreenRegions[MAXSCREENS];
extern Region PanoramiXScreenRegion;

// Entry (v, s) at v * MAXSCREENS + s: the visual of screen s that matches
// visual v of screen 0; (v, 0) is 0 for a visual some screen lacks.
inline constexpr int PanoramiXVisualCount = 256;
extern VisualID* PanoramiXVisualTable;

// The depths and visuals every screen shares, between consolidation and
// the building of the set-up block.
extern int PanoramiXNumDepths;
extern DepthRecord* PanoramiXDepths;
extern int PanoramiXNumVisuals;
extern VisualRecord* PanoramiXVisuals;

// The resource class and types of the logical records (per generation).
extern RESTYPE XRC_DRAWABLE;
extern RESTYPE XRT_WINDOW;
extern RESTYPE XRT_PIXMAP;
extern RESTYPE XRT_GC;
extern RESTYPE XRT_COLORMAP;

// The core's request vector as it was before the replacements went in; the
// replacements call these.
extern ProcFunc SavedProcVector[256];

extern int PanoramiXGCIndex;
extern int PanoramiXScreenIndex;

// What the GC wrapper keeps per GC: the origins as the client set them.
struct XineramaGCPrivate {
  int16_t clipOrgX, clipOrgY;
  int16_t patOrgX, patOrgY;
  Wrap<GCFuncs*> funcs;
};
struct XineramaScreenPrivate {
  Wrap<CreateGCProcPtr> CreateGC;
  Wrap<CloseScreenProcPtr> CloseScreen;
};
extern GCFuncs XineramaGCFuncs;

void PanoramiXExtensionInit();

// The replacements of the core requests, installed over ProcVector when
// XINERAMA starts: windows, colormaps and the computed replies
// (panoramixwin.cc); GCs, pixmaps, drawing, copying and images
// (panoramixdraw.cc).
void PanoramiXInstallWindowReplacements();
void PanoramiXInstallDrawingReplacements();

// The screen data from the screens' origins and sizes: the boxes, their
// union and the combined size. Also after a screen changes.
void XineramaInitData();
void XineramaReinitData(ScreenPtr screen);
// The combined size of screens: the largest x + width and y + height.
void PanoramiXCombinedSize(const PanoramiXData* data, int count, int* width, int* height);

// Matches the visuals of the given screens against screen[0]'s: fills the
// visual table and the shared depths and visuals. False without memory.
bool XineramaConsolidateScreens(ScreenRecord* const* screens, int count);
// Frees the shared depths and visuals.
void XineramaFreeConsolidation();
// Whether two visuals are the same for the combined screen.
bool XineramaVisualsMatch(const VisualRecord& a, const VisualRecord& b);

// The origin shift of the wrapper's validation: sets the GC's clip and
// pattern origins from the private, less (originX, originY) when the
// drawable is a root window; returns the change bits of the origins that
// moved.
unsigned long XineramaShiftOrigins(GCPtr gc, const XineramaGCPrivate* priv, bool onRoot, int originX, int originY);

// Runs once the combined set-up block exists; false without memory.
using XineramaConnectionCallback = bool (*)();
bool XineramaRegisterConnectionBlockCallback(XineramaConnectionCallback callback);

// The logical record a request names (found by type, or by class when
// byClass), or null with `error` in *status and the ID as the error value.
PanoramiXResource* PanoramiXFindLogical(ClientPtr client, XID id, RESTYPE type, bool byClass, Mask access, int error,
                                        int* status);

// A new logical record of the client: info[0] the client's own ID, the
// other screens' IDs fresh server-made ones of the client. Null without
// memory.
PanoramiXResource* PanoramiXNewLogical(ClientPtr client, XID id, RESTYPE type);
// Registers a record whose per-screen resources all exist: BadAlloc (the
// record freed) when it cannot be added, else the client's write status.
int PanoramiXRegisterLogical(ClientPtr client, PanoramiXResource* record);

// Look-ups of logical records by a per-screen ID.
PanoramiXResource* PanoramiXFindIDByScrnum(RESTYPE type, XID id, int screen);
PanoramiXResource* PanoramiXFindIDOnAnyScreen(RESTYPE type, XID id);
WindowPtr PanoramiXChangeWindow(int screen, WindowPtr window);

int XineramaDeleteResource(void* value, XID id);

// The query handlers (the back end's one-screen emulation answers its
// version with the same handler).
int ProcPanoramiXQueryVersion(ClientPtr client);
int ProcPanoramiXGetState(ClientPtr client);
int ProcPanoramiXGetScreenCount(ClientPtr client);
int ProcPanoramiXGetScreenSize(ClientPtr client);
int ProcXineramaIsActive(ClientPtr client);
int ProcXineramaQueryScreens(ClientPtr client);
