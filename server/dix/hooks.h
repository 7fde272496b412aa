// What the core calls in the layers above it. Each hook is declared here,
// where it is called, and defined by the layer named in its section; the
// layers below never include a header of a layer above (server/layers.txt).
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/resource.h"
#include "proto/misc.h"

struct ScreenInfo;
struct ScreenRecord;
struct VisualRecord;
struct DepthRecord;
struct DeviceIntRec;
struct xDeviceResolutionCtl;
struct DrawableRec;
struct PropertyRec;
struct Region;
struct xEvent;

// ---- The back end (programs/Xserver/hw/darwin) ------------------------------------------
// At every generation, from OsInit. In the first one it raises the log
// verbosity to 1 when HW_LOG, HW_DEBUGMSG or DEBUG is in the environment.
void OsVendorInit();
// Once, from FatalError, before the server is aborted.
void OsVendorFatalError();
// From AbortServer: the back end's give-up clean-up.
void AbortDDX();
// From InitGlobals, before anything else.
void ddxInitGlobals();
// Called once per call of the server's entry; returns at once while the
// server runs on the process's main thread.
void DarwinHandleGUI(int argc, char** argv, char** envp);
// Once per generation: the image formats and the screens (AddScreen).
void InitOutput(ScreenInfo* info, int argc, char** argv);
// Once per generation, after InitEvents: the input devices.
void InitInput(int argc, char** argv);
// Turns every pending entry of the back end's event ring into X input
// events; afterwards the input check (dix/dispatch.h) shows none pending.
void ProcessInputEvents();
// The last step when the server terminates.
void ddxGiveUp();
// Per generation, from InitVisualWrap once the drawing layer's visual set-up
// is back in place: the GL module may replace *procAddress with a wrapper
// of its own that calls the procedure it found there.
using miInitVisualsProcPtr = bool (*)(VisualRecord** visuals, DepthRecord** depths, int* nvisuals, int* ndepths,
                                      int* rootDepth, VisualID* defaultVisual, unsigned long sizes,
                                      int bitsPerRGB, int preferredVisualClass);
void DarwinGlxWrapInitVisuals(miInitVisualsProcPtr* procAddress);

// The back end's X Input devices. This back end has only the core pair:
// opening, closing and adding devices do nothing, and every change of a
// device (its mode, valuators, resolutions, or making it the core keyboard
// or pointer) is refused with BadMatch, changing nothing.
// From ListInputDevices, before the devices are listed.
void AddOtherInputDevices();
// From OpenDevice: a status other than Success is sent as the error.
void OpenInputDevice(DeviceIntRec* device, ClientPtr client, int* status);
// From CloseDevice, once the client's selections and grabs on it are gone.
void CloseInputDevice(DeviceIntRec* device, ClientPtr client);
// From ChangeKeyboardDevice and ChangePointerDevice: Success when the new
// device may take the old one's core role.
int ChangeKeyboardDevice(DeviceIntRec* oldKeyboard, DeviceIntRec* newKeyboard);
int ChangePointerDevice(DeviceIntRec* oldPointer, DeviceIntRec* newPointer, unsigned char xAxis, unsigned char yAxis);
// From SetDeviceMode: Success, 1 (grabbed) or an error code.
int SetDeviceMode(ClientPtr client, DeviceIntRec* device, int mode);
// From SetDeviceValuators: Success or 1 (grabbed) as the status, else an
// error code.
int SetDeviceValuators(ClientPtr client, DeviceIntRec* device, const int* values, int first, int count);
// From ChangeDeviceControl, for the resolutions of `control`: Success, or
// an error code.
int ChangeDeviceControl(ClientPtr client, DeviceIntRec* device, const xDeviceResolutionCtl* control,
                        const uint32_t* resolutions);

// ---- The drawing layer (server/mi) ------------------------------------------------------
// The procedure the screens call to build their visuals, and the reset that
// puts the drawing layer's own back (mi/mivisuals.h).
extern miInitVisualsProcPtr miInitVisualsProc;
void miResetInitVisuals();

// ---- The window system (server/windows) -------------------------------------------------
// Per generation, before the back end sets up its screens: the event
// machinery and the private slots of windows, GCs, pixmaps and colormaps.
void InitWindowSystem();
// Per generation, once the screens and extensions are up: the screens'
// objects, the back end's input (InitInput, given the command line), the
// input devices, fonts, the root cursor and root windows, the connection
// block and the screen saver. Ends the server on what it cannot make.
void StartWindowSystem(int argc, char** argv);
// After Dispatch returns, before the extensions close: the screen saver stops.
void StopWindowSystem();
// Once every resource is freed: the input devices, the screens' objects and
// the screens, the event state and the fonts.
void CloseWindowSystem();
// A client is going: its grabs end and its font requests stop.
void WindowSystemClientGone(ClientPtr client);
// The event mask a root window has now, over every client's selection.
Mask RootInputMask(int screen);
// The core keyboard's smallest and largest key codes.
void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode);
// The size of the pointer's motion history buffer.
int NumMotionEvents();
// The sizes of the window, GC and pixmap records a screen's private slots
// are added to.
struct RecordSizes {
  unsigned window, gc, pixmap;
};
RecordSizes WindowSystemRecordSizes();
// The delete procedures of the core's resource types, RT_NONE to
// RT_LASTPREDEF (dix/resource.h).
extern const DeleteType CoreResourceDeleteFuncs[RT_LASTPREDEF + 1];
// A colormap's private slots, which grow when a slot is added.
struct ColormapRec;
DevUnion*& ColormapPrivates(ColormapRec* colormap);

// ---- Extensions (server/extensions) -----------------------------------------------------
// SECURITY: property access of a client; access bits 1 read, 2 write, 4 delete.
enum : int { SecurityAllowOperation = 0, SecurityIgnoreOperation = 1, SecurityErrorOperation = 2 };
int SecurityCheckPropertyAccess(ClientPtr client, WindowPtr window, Atom property, Mask access);
// SECURITY: audit lines of SECURITY and of host access, written only at
// audit level 4 or more.
void SecurityAudit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// SECURITY: the "sitepolicy" strings of the policy file (NUL-terminated,
// owned by SECURITY) and their number.
char** SecurityGetSitePolicyStrings(int* count);
// SECURITY: blanks (pixel value 0), in place, the parts of one band of a
// GetImage that lie outside the region an untrusted client may see. The
// band is the drawable's box (x, y, width, height) stored with bytesPerLine
// bytes a row; visible is in drawable coordinates. ZPixmap bands hold the
// drawable's pixels, XYPixmap bands one plane.
void SecurityCensorImage(ClientPtr client, Region* visible, long bytesPerLine, DrawableRec* drawable, int x, int y,
                         int width, int height, unsigned format, char* image);
// SECURITY: whether the client may use the device (only the core keyboard
// is guarded): untrusted clients see the keyboard only while its key events
// would go to an untrusted client. fromRequest is false when the core asks
// for an event it is about to send.
struct DeviceIntRec;
bool SecurityCheckDeviceAccess(ClientPtr client, DeviceIntRec* device, bool fromRequest);
// SECURITY: whether the client's trust level is that of the authorization
// (an ID that names none counts as trusted).
bool SecuritySameLevel(ClientPtr client, XID authId);

// LBX: what its proxies learn of extensions and properties.
void LbxAddExtension(const char* name, int majorOpcode, int firstEvent, int firstError);
bool LbxAddExtensionAlias(int index, const char* alias);
bool LbxDeclareExtensionSecurity(const char* name, bool secure);
void LbxCloseDownExtensions();
int LbxProxyID(ClientPtr client);
inline constexpr int LbxTagTypeProperty = 3;
XID TagSaveTag(int dataType, int size, void* data, uint32_t* tagOut);
void TagMarkProxy(XID tag, int proxyId);
void TagDeleteTag(XID tag);
void LbxStallPropRequest(ClientPtr client, PropertyRec* property);
// LBX: tags standing for data the core changes. A font closing for good
// (from CloseFont, before it goes); the keyboard or modifier mapping changed
// (after the change); a client gone (from CloseDownClient, once it is marked
// gone), which no longer waits for a proxy's data.
struct FontRec;
void LbxFreeFontTag(FontRec* font);
void LbxFlushKeyboardMapTag();
void LbxFlushModifierMapTag();
void ProcessQTagZombies();

// LBX colormap grabs: a proxy may hold a copy of a dynamic colormap and
// allocate in it itself; the core asks before touching such a map's cells.
struct ColormapRec;
struct xReq;
// True while a proxy holds the colormap.
bool LbxCheckCmapGrabbed(ColormapRec* colormap);
// Cells of a colormap no proxy holds were freed: a later grab must resend it.
void LbxDisableSmartGrab(ColormapRec* colormap);
// Cells of a grabbed colormap are freed: between Begin and End, each cell
// whose count fell to 0 is added in ascending order (the freed pixels are
// sorted first) and the holder is told of each run of them.
void LbxBeginFreeCellsEvent(ColormapRec* colormap);
void LbxSortPixelList(Pixel* pixels, int count);
void LbxAddFreeCellToEvent(ColormapRec* colormap, Pixel pixel);
void LbxEndFreeCellsEvent(ColormapRec* colormap);
// From AllocColor, AllocNamedColor, AllocColorCells and AllocColorPlanes once
// the colormap is found: true when the request was put back to run again
// after the proxy holding the colormap has given it up (the request handler
// then returns Success at once).
bool LbxCheckColorRequest(ClientPtr client, ColormapRec* colormap, xReq* request);

// XC-APPGROUP (extensions/protocol/appgroup.cc). A client in no group gets
// 0, null or false from each, and the core goes on as without groups.
// The group's default colormap: a top-level window's CopyFromParent
// colormap in ChangeWindowAttributes.
Colormap XagDefaultColormap(ClientPtr client);
// The group's root visual: a top-level window's CopyFromParent visual in
// CreateWindow.
VisualID XagRootVisual(ClientPtr client);
// The group's leader, which MapWindow and ConfigureWindow send a member's
// top-level requests to (with XagId in the parent field) when the parent is
// XagIsControlledRoot for the member and the requester is not the leader.
ClientPtr XagLeader(ClientPtr client);
bool XagIsControlledRoot(ClientPtr client, WindowPtr window);
XID XagId(ClientPtr client);
// From SendConnSetup: a member of a group with a set-up block of its own
// gets that block, its prefix and its number of roots instead.
struct xConnSetupPrefix;
void XagConnectionInfo(ClientPtr client, xConnSetupPrefix** prefix, char** block, int* numScreens);
// The group's default root, root visual, default colormap, black and white
// pixels, for a client in a group.
void XagGetDeltaInfo(ClientPtr client, uint32_t* out);
// From ClientAuthorized, once the client's authorization is known: the
// client joins the group its authorization names.
void XagCallClientStateChange(ClientPtr client);

// XEVIE (extensions/protocol/xevie.cc). While xevieFlag is set, the XEVIE
// client (slot xevieClientIndex) is still there and no client holds the
// server grab, the core keyboard and pointer processing writes each event
// whose type passes xevieMask & xevieFilters[type] to that client as a
// raw 32-byte event, remembering the device in xeviekb or xeviemouse. A
// diverted pointer event goes no further; a key event goes no further
// either unless XKB runs. An event the XEVIE client hands back is marked by
// xevieEventSent (pointer) or xevieKBEventSent (keyboard), which the core
// clears as it processes the event normally.
extern int xevieFlag;
extern int xevieClientIndex;
extern Mask xevieMask;
extern const Mask xevieFilters[128];
extern DeviceIntRec* xeviekb;
extern DeviceIntRec* xeviemouse;
extern int xevieEventSent;
extern int xevieKBEventSent;
// Defined with the core's event code and set by XEVIE's server-grab
// callback: true while a client holds the server grab.
extern bool xeviegrabState;

// XINERAMA (extensions/protocol/panoramix.cc), while noPanoramiXExtension is
// clear: once the root cursor exists and before the root windows are
// initialised, the screens' visuals are matched and the logical root,
// saver and default colormap recorded; then the one-screen set-up block of
// the combined screen replaces CreateConnectionBlock (false: none made).
void PanoramiXConsolidate();
bool PanoramiXCreateConnectionBlock();
// XINERAMA, while it runs: the window that reports the exposures of a
// window of a screen other than 0, with the offset to add to the events'
// coordinates: screen 0's copy of the window (offset 0), or for a root
// screen 0's root (offset the screen's origin). Null when the window is the
// copy of no logical window: its exposures are not reported.
WindowPtr PanoramiXExposureWindow(WindowPtr window, int* dx, int* dy);
// XINERAMA, while it runs: the window a new visibility of this window is
// reported on (screen 0's copy), or null when the window's visibility over
// all its copies does not change by it and nothing is reported. A window of
// screen 0 that stops being viewable is forgotten as seen.
WindowPtr PanoramiXVisibilityWindow(WindowPtr window);
void PanoramiXWindowUnrealized(WindowPtr window);

// XKB: while it runs, every batch of events written to a client passes its
// filter first (the state XKB-unaware clients see, auto-repeat releases
// XKB-aware clients asked not to see); false drops the batch. XKB sets it
// at start-up; null while XKB is not running.
using EventFilterProc = bool (*)(ClientPtr client, int count, xEvent* events);
extern EventFilterProc XkbEventFilter;
