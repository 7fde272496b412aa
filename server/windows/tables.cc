// The request vectors and the reply and event swap vectors.
//
// Each core request is one row of coreRequests (the row of dix/extension.h
// that extensions use too): its opcode and handler, and from the core's swap
// descriptions how it and its reply are swapped.
#include <cstring>
#include <span>

#include "os/access.h"
#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "windows/properties/property.h"
#include "dix/swap.h"
#include "proto/xproto.h"
#include "windows/drawing/arcreq.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/configure.h"
#include "windows/tree/treequery.h"
#include "windows/cursors/cursor.h"
#include "windows/drawing/drawreq.h"
#include "windows/events/events.h"
#include "windows/events/focus.h"
#include "windows/fonts/font.h"
#include "windows/gc/gc.h"
#include "windows/input/grabs.h"
#include "windows/drawing/linereq.h"
#include "windows/tree/mapreq.h"
#include "windows/drawing/pixmap.h"
#include "windows/saver/screensaver.h"
#include "windows/events/selection.h"
#include "windows/input/sprite.h"
#include "windows/tree/winattr.h"
#include "windows/tree/window.h"

ProcFunc InitialVector[InitialVectorSize] = {
    nullptr, ProcInitialConnection, ProcEstablishConnection, nullptr, nullptr, nullptr, nullptr, nullptr,
};

namespace {

// A core request: its handler with the core's own descriptions of how the
// request and its reply are swapped (proto/swaptables.h holds one for every
// core request, so a handler added here has both).
consteval RequestRow CoreRow(uint8_t opcode, ProcFunc proc) {
  return RequestRow(opcode, proc, coreRequestSwaps[opcode], coreReplySwaps[opcode]);
}

constexpr RequestRow coreRequests[] = {
    CoreRow(X_CreateWindow, ProcCreateWindow),
    CoreRow(X_ChangeWindowAttributes, ProcChangeWindowAttributes),
    CoreRow(X_GetWindowAttributes, ProcGetWindowAttributes),
    CoreRow(X_DestroyWindow, ProcDestroyWindow),
    CoreRow(X_DestroySubwindows, ProcDestroySubwindows),
    CoreRow(X_ChangeSaveSet, ProcChangeSaveSet),
    CoreRow(X_MapWindow, ProcMapWindow),
    CoreRow(X_MapSubwindows, ProcMapSubwindows),
    CoreRow(X_UnmapWindow, ProcUnmapWindow),
    CoreRow(X_UnmapSubwindows, ProcUnmapSubwindows),
    CoreRow(X_SetCloseDownMode, ProcChangeCloseDownMode),
    CoreRow(X_KillClient, ProcKillClient),
    CoreRow(X_InternAtom, ProcInternAtom),
    CoreRow(X_GetAtomName, ProcGetAtomName),
    CoreRow(X_ChangeProperty, ProcChangeProperty),
    CoreRow(X_DeleteProperty, ProcDeleteProperty),
    CoreRow(X_GetProperty, ProcGetProperty),
    CoreRow(X_ListProperties, ProcListProperties),
    CoreRow(X_SendEvent, ProcSendEvent),
    CoreRow(X_GrabPointer, ProcGrabPointer),
    CoreRow(X_UngrabPointer, ProcUngrabPointer),
    CoreRow(X_GrabButton, ProcGrabButton),
    CoreRow(X_UngrabButton, ProcUngrabButton),
    CoreRow(X_ChangeActivePointerGrab, ProcChangeActivePointerGrab),
    CoreRow(X_GrabKeyboard, ProcGrabKeyboard),
    CoreRow(X_UngrabKeyboard, ProcUngrabKeyboard),
    CoreRow(X_GrabKey, ProcGrabKey),
    CoreRow(X_UngrabKey, ProcUngrabKey),
    CoreRow(X_AllowEvents, ProcAllowEvents),
    CoreRow(X_ReparentWindow, ProcReparentWindow),
    CoreRow(X_ConfigureWindow, ProcConfigureWindow),
    CoreRow(X_CirculateWindow, ProcCirculateWindow),
    CoreRow(X_GetGeometry, ProcGetGeometry),
    CoreRow(X_QueryTree, ProcQueryTree),
    CoreRow(X_TranslateCoords, ProcTranslateCoords),
    CoreRow(X_SetSelectionOwner, ProcSetSelectionOwner),
    CoreRow(X_GetSelectionOwner, ProcGetSelectionOwner),
    CoreRow(X_ConvertSelection, ProcConvertSelection),
    CoreRow(X_SetScreenSaver, ProcSetScreenSaver),
    CoreRow(X_GetScreenSaver, ProcGetScreenSaver),
    CoreRow(X_ForceScreenSaver, ProcForceScreenSaver),
    CoreRow(X_GrabServer, ProcGrabServer),
    CoreRow(X_UngrabServer, ProcUngrabServer),
    CoreRow(X_QueryPointer, ProcQueryPointer),
    CoreRow(X_GetMotionEvents, ProcGetMotionEvents),
    CoreRow(X_WarpPointer, ProcWarpPointer),
    CoreRow(X_QueryKeymap, ProcQueryKeymap),
    CoreRow(X_RecolorCursor, ProcRecolorCursor),
    CoreRow(X_ChangeKeyboardMapping, ProcChangeKeyboardMapping),
    CoreRow(X_GetKeyboardMapping, ProcGetKeyboardMapping),
    CoreRow(X_ChangeKeyboardControl, ProcChangeKeyboardControl),
    CoreRow(X_GetKeyboardControl, ProcGetKeyboardControl),
    CoreRow(X_Bell, ProcBell),
    CoreRow(X_ChangePointerControl, ProcChangePointerControl),
    CoreRow(X_GetPointerControl, ProcGetPointerControl),
    CoreRow(X_SetPointerMapping, ProcSetPointerMapping),
    CoreRow(X_GetPointerMapping, ProcGetPointerMapping),
    CoreRow(X_SetModifierMapping, ProcSetModifierMapping),
    CoreRow(X_GetModifierMapping, ProcGetModifierMapping),
    CoreRow(X_SetInputFocus, ProcSetInputFocus),
    CoreRow(X_GetInputFocus, ProcGetInputFocus),
    CoreRow(X_OpenFont, ProcOpenFont),
    CoreRow(X_CloseFont, ProcCloseFont),
    CoreRow(X_QueryFont, ProcQueryFont),
    CoreRow(X_QueryTextExtents, ProcQueryTextExtents),
    CoreRow(X_ListFonts, ProcListFonts),
    CoreRow(X_ListFontsWithInfo, ProcListFontsWithInfo),
    CoreRow(X_SetFontPath, ProcSetFontPath),
    CoreRow(X_GetFontPath, ProcGetFontPath),
    CoreRow(X_CreatePixmap, ProcCreatePixmap),
    CoreRow(X_FreePixmap, ProcFreePixmap),
    CoreRow(X_CreateGC, ProcCreateGC),
    CoreRow(X_ChangeGC, ProcChangeGC),
    CoreRow(X_CopyGC, ProcCopyGC),
    CoreRow(X_SetDashes, ProcSetDashes),
    CoreRow(X_SetClipRectangles, ProcSetClipRectangles),
    CoreRow(X_FreeGC, ProcFreeGC),
    CoreRow(X_ClearArea, ProcClearToBackground),
    CoreRow(X_CopyArea, ProcCopyArea),
    CoreRow(X_CopyPlane, ProcCopyPlane),
    CoreRow(X_PolyFillRectangle, ProcPolyFillRectangle),
    CoreRow(X_PutImage, ProcPutImage),
    CoreRow(X_GetImage, ProcGetImage),
    CoreRow(X_PolyPoint, ProcPolyPoint),
    CoreRow(X_PolyLine, ProcPolyLine),
    CoreRow(X_PolySegment, ProcPolySegment),
    CoreRow(X_PolyRectangle, ProcPolyRectangle),
    CoreRow(X_PolyArc, ProcPolyArc),
    CoreRow(X_PolyFillArc, ProcPolyFillArc),
    CoreRow(X_FillPoly, ProcFillPoly),
    CoreRow(X_PolyText8, ProcPolyText),
    CoreRow(X_PolyText16, ProcPolyText),
    CoreRow(X_ImageText8, ProcImageText8),
    CoreRow(X_ImageText16, ProcImageText16),
    CoreRow(X_CreateColormap, ProcCreateColormap),
    CoreRow(X_FreeColormap, ProcFreeColormap),
    CoreRow(X_CopyColormapAndFree, ProcCopyColormapAndFree),
    CoreRow(X_InstallColormap, ProcInstallColormap),
    CoreRow(X_UninstallColormap, ProcUninstallColormap),
    CoreRow(X_ListInstalledColormaps, ProcListInstalledColormaps),
    CoreRow(X_AllocColor, ProcAllocColor),
    CoreRow(X_AllocNamedColor, ProcAllocNamedColor),
    CoreRow(X_AllocColorCells, ProcAllocColorCells),
    CoreRow(X_AllocColorPlanes, ProcAllocColorPlanes),
    CoreRow(X_FreeColors, ProcFreeColors),
    CoreRow(X_StoreColors, ProcStoreColors),
    CoreRow(X_StoreNamedColor, ProcStoreNamedColor),
    CoreRow(X_QueryColors, ProcQueryColors),
    CoreRow(X_LookupColor, ProcLookupColor),
    CoreRow(X_CreateCursor, ProcCreateCursor),
    CoreRow(X_CreateGlyphCursor, ProcCreateGlyphCursor),
    CoreRow(X_FreeCursor, ProcFreeCursor),
    CoreRow(X_QueryBestSize, ProcQueryBestSize),
    CoreRow(X_QueryExtension, ProcQueryExtension),
    CoreRow(X_ListExtensions, ProcListExtensions),
    CoreRow(X_RotateProperties, ProcRotateProperties),
    CoreRow(X_NoOperation, ProcNoOperation),
    CoreRow(X_ChangeHosts, ProcChangeHosts),
    CoreRow(X_ListHosts, ProcListHosts),
    CoreRow(X_SetAccessControl, ProcChangeAccessControl),
};

// The row of each core opcode that has one.
const RequestRow* coreRowOf[EXTENSION_BASE];

struct CoreEvent {
  uint8_t type;
  EventSwapPtr swap;
};

constexpr CoreEvent coreEvents[] = {
    {X_Error, SErrorEvent},
    {KeyPress, SKeyButtonPtrEvent},
    {KeyRelease, SKeyButtonPtrEvent},
    {ButtonPress, SKeyButtonPtrEvent},
    {ButtonRelease, SKeyButtonPtrEvent},
    {MotionNotify, SKeyButtonPtrEvent},
    {EnterNotify, SEnterLeaveEvent},
    {LeaveNotify, SEnterLeaveEvent},
    {FocusIn, SFocusEvent},
    {FocusOut, SFocusEvent},
    {KeymapNotify, SKeymapNotifyEvent},
    {Expose, SExposeEvent},
    {GraphicsExpose, SGraphicsExposureEvent},
    {NoExpose, SNoExposureEvent},
    {VisibilityNotify, SVisibilityEvent},
    {CreateNotify, SCreateNotifyEvent},
    {DestroyNotify, SDestroyNotifyEvent},
    {UnmapNotify, SUnmapNotifyEvent},
    {MapNotify, SMapNotifyEvent},
    {MapRequest, SMapRequestEvent},
    {ReparentNotify, SReparentEvent},
    {ConfigureNotify, SConfigureNotifyEvent},
    {ConfigureRequest, SConfigureRequestEvent},
    {GravityNotify, SGravityEvent},
    {ResizeRequest, SResizeRequestEvent},
    {CirculateNotify, SCirculateEvent},
    {CirculateRequest, SCirculateEvent},
    {PropertyNotify, SPropertyEvent},
    {SelectionClear, SSelectionClearEvent},
    {SelectionRequest, SSelectionRequestEvent},
    {SelectionNotify, SSelectionNotifyEvent},
    {ColormapNotify, SColormapEvent},
    {ClientMessage, SClientMessageEvent},
    {MappingNotify, SMappingEvent},
};

}  // namespace

void InitProcVectors() {
  for (const RequestRow& r : coreRequests) {
    coreRowOf[r.opcode] = &r;
    if (!ProcVector[r.opcode]) ProcVector[r.opcode] = r.proc;
    if (!ReplySwapVector[r.opcode] && r.reply.described()) ReplySwapVector[r.opcode] = SwapReplyByRow;
  }
  for (int i = 0; i < 256; i++) {
    if (!ProcVector[i]) ProcVector[i] = ProcBadRequest;
    // The swapped form of every core request, compiled from the same
    // descriptions as the rows.
    if (!SwappedProcVector[i]) SwappedProcVector[i] = CoreRequestSwapper(i);
    if (!SwappedProcVector[i]) SwappedProcVector[i] = ProcBadRequest;
    if (!ReplySwapVector[i]) ReplySwapVector[i] = ReplyNotSwappd;
  }
  for (const CoreEvent& e : coreEvents)
    if (!EventSwapVector[e.type]) EventSwapVector[e.type] = e.swap;
  for (int i = 0; i < 128; i++)
    if (!EventSwapVector[i]) EventSwapVector[i] = NotImplemented;
}

ProcFunc ProcVector[256];
ProcFunc SwappedProcVector[256];
ProcFunc UntrustedProcVector[256];
ProcFunc SwappedUntrustedProcVector[256];
ReplySwapPtr ReplySwapVector[256];
EventSwapPtr EventSwapVector[128];

int ProcBadRequest(ClientPtr) { return BadRequest; }

const RequestRow* CoreRequestRow(int opcode) {
  return opcode > 0 && opcode < EXTENSION_BASE ? coreRowOf[opcode] : nullptr;
}

std::span<const RequestRow> CoreRequestTable() { return coreRequests; }
