// The byte-swapping descriptions of the core protocol: every request, every
// reply, every event and error, and the records of the connection set-up.
// One line each, in the layout language of proto/swaplayout.h; a line that
// does not match its record's size does not compile.
#pragma once

#include <array>

#include "proto/swaplayout.h"
#include "proto/xproto.h"

// ---- Odd cases (swapreq.cc, swaprep.cc) ----------------------------------------

// SendEvent: the event inside the request, through the event's own swapper.
int SwapSentEvent(ClientRecord* client);
// QueryFont and ListFontsWithInfo: the property list (and the character
// metrics) that follow the reply's fixed part in the same record.
void SwapQueryFontLists(uint8_t* reply, size_t size);
void SwapListFontsWithInfoLists(uint8_t* reply, size_t size);
// Error events: the type byte is always X_Error.
void SetErrorType(uint8_t* event);
// ClientMessage: the data by the event's format.
void SwapClientMessageData(uint8_t* event);

// ---- Records of the connection set-up and of lists -----------------------------

inline constexpr SwapLayout connClientPrefixSwap = RecordLayout<xConnClientPrefix>("2b 4s 2b");
inline constexpr SwapLayout connSetupPrefixSwap = RecordLayout<xConnSetupPrefix>("2b 3s");
inline constexpr SwapLayout connSetupSwap = RecordLayout<xConnSetup>("4l 2s 12b");
inline constexpr SwapLayout pixmapFormatSwap = RecordLayout<xPixmapFormat>("8b");
inline constexpr SwapLayout windowRootSwap = RecordLayout<xWindowRoot>("5l 6s l 4b");
inline constexpr SwapLayout depthSwap = RecordLayout<xDepth>("2b s 4b");
inline constexpr SwapLayout visualTypeSwap = RecordLayout<xVisualType>("l 2b s 3l 4b");

inline constexpr SwapLayout colorItemSwap = RecordLayout<xColorItem>("l 3s 2b");
inline constexpr SwapLayout rgbSwap = RecordLayout<xrgb>("3s 2b");
inline constexpr SwapLayout timecoordSwap = RecordLayout<xTimecoord>("l 2s");
inline constexpr SwapLayout charInfoSwap = RecordLayout<xCharInfo>("6s");
inline constexpr SwapLayout fontPropSwap = RecordLayout<xFontProp>("2l");
inline constexpr SwapLayout hostEntrySwap = RecordLayout<xHostEntry>("2b s");

// ---- Requests --------------------------------------------------------------------

// Shared by several requests, each of which runs the handler of its own
// opcode.
inline constexpr RequestSwap simpleRequestSwap = LengthOnlyRequest<xReq>();
inline constexpr RequestSwap resourceRequestSwap = VariableRequest<xResourceReq>("l");
inline constexpr RequestSwap polyRequestSwap = VariableRequest<xPolyPointReq>("2l", ListRule::Card16);
inline constexpr RequestSwap polyTextRequestSwap = VariableRequest<xPolyTextReq>("2l 2s");
inline constexpr RequestSwap imageTextRequestSwap = VariableRequest<xImageTextReq>("2l 2s");

// Indexed by major opcode; an empty slot is no core request.
inline constexpr std::array<RequestSwap, 128> coreRequestSwaps = [] {
  using enum ListRule;
  std::array<RequestSwap, 128> t{};
  t[X_CreateWindow] = VariableRequest<xCreateWindowReq>("2l 6s 2l", Card32);
  t[X_ChangeWindowAttributes] = VariableRequest<xChangeWindowAttributesReq>("2l", Card32);
  t[X_GetWindowAttributes] = resourceRequestSwap;
  t[X_DestroyWindow] = resourceRequestSwap;
  t[X_DestroySubwindows] = resourceRequestSwap;
  t[X_ChangeSaveSet] = resourceRequestSwap;
  t[X_ReparentWindow] = ExactRequest<xReparentWindowReq>("2l 2s");
  t[X_MapWindow] = resourceRequestSwap;
  t[X_MapSubwindows] = resourceRequestSwap;
  t[X_UnmapWindow] = resourceRequestSwap;
  t[X_UnmapSubwindows] = resourceRequestSwap;
  t[X_ConfigureWindow] = VariableRequest<xConfigureWindowReq>("l s 2b", Card32);
  t[X_CirculateWindow] = resourceRequestSwap;
  t[X_GetGeometry] = resourceRequestSwap;
  t[X_QueryTree] = resourceRequestSwap;
  t[X_InternAtom] = VariableRequest<xInternAtomReq>("s 2b");
  t[X_GetAtomName] = resourceRequestSwap;
  t[X_ChangeProperty] = ByFormatRequest<xChangePropertyReq>("3l 4b l", offsetof(xChangePropertyReq, format));
  t[X_DeleteProperty] = ExactRequest<xDeletePropertyReq>("2l");
  t[X_GetProperty] = ExactRequest<xGetPropertyReq>("5l");
  t[X_ListProperties] = resourceRequestSwap;
  t[X_SetSelectionOwner] = ExactRequest<xSetSelectionOwnerReq>("3l");
  t[X_GetSelectionOwner] = resourceRequestSwap;
  t[X_ConvertSelection] = ExactRequest<xConvertSelectionReq>("5l");
  t[X_SendEvent] = ExactRequest<xSendEventReq>("2l 32b", SwapSentEvent);
  t[X_GrabPointer] = ExactRequest<xGrabPointerReq>("l s 2b 3l");
  t[X_UngrabPointer] = resourceRequestSwap;
  t[X_GrabButton] = ExactRequest<xGrabButtonReq>("l s 2b 2l 2b s");
  t[X_UngrabButton] = ExactRequest<xUngrabButtonReq>("l s 2b");
  t[X_ChangeActivePointerGrab] = ExactRequest<xChangeActivePointerGrabReq>("2l s 2b");
  t[X_GrabKeyboard] = ExactRequest<xGrabKeyboardReq>("2l 4b");
  t[X_UngrabKeyboard] = resourceRequestSwap;
  t[X_GrabKey] = ExactRequest<xGrabKeyReq>("l s 6b");
  t[X_UngrabKey] = ExactRequest<xUngrabKeyReq>("l s 2b");
  t[X_AllowEvents] = resourceRequestSwap;
  t[X_GrabServer] = simpleRequestSwap;
  t[X_UngrabServer] = simpleRequestSwap;
  t[X_QueryPointer] = resourceRequestSwap;
  t[X_GetMotionEvents] = ExactRequest<xGetMotionEventsReq>("3l");
  t[X_TranslateCoords] = ExactRequest<xTranslateCoordsReq>("2l 2s");
  t[X_WarpPointer] = ExactRequest<xWarpPointerReq>("2l 6s");
  t[X_SetInputFocus] = ExactRequest<xSetInputFocusReq>("2l");
  t[X_GetInputFocus] = simpleRequestSwap;
  t[X_QueryKeymap] = simpleRequestSwap;
  t[X_OpenFont] = VariableRequest<xOpenFontReq>("l s 2b");
  t[X_CloseFont] = resourceRequestSwap;
  t[X_QueryFont] = resourceRequestSwap;
  t[X_QueryTextExtents] = resourceRequestSwap;
  t[X_ListFonts] = VariableRequest<xListFontsReq>("2s");
  t[X_ListFontsWithInfo] = VariableRequest<xListFontsWithInfoReq>("2s");
  t[X_SetFontPath] = VariableRequest<xSetFontPathReq>("s 2b");
  t[X_GetFontPath] = simpleRequestSwap;
  t[X_CreatePixmap] = ExactRequest<xCreatePixmapReq>("2l 2s");
  t[X_FreePixmap] = resourceRequestSwap;
  t[X_CreateGC] = VariableRequest<xCreateGCReq>("3l", Card32);
  t[X_ChangeGC] = VariableRequest<xChangeGCReq>("2l", Card32);
  t[X_CopyGC] = ExactRequest<xCopyGCReq>("3l");
  t[X_SetDashes] = VariableRequest<xSetDashesReq>("l 2s");
  t[X_SetClipRectangles] = VariableRequest<xSetClipRectanglesReq>("l 2s", Card16);
  t[X_FreeGC] = resourceRequestSwap;
  t[X_ClearArea] = ExactRequest<xClearAreaReq>("l 4s");
  t[X_CopyArea] = ExactRequest<xCopyAreaReq>("3l 6s");
  t[X_CopyPlane] = ExactRequest<xCopyPlaneReq>("3l 6s l");
  t[X_PolyPoint] = polyRequestSwap;
  t[X_PolyLine] = polyRequestSwap;
  t[X_PolySegment] = polyRequestSwap;
  t[X_PolyRectangle] = polyRequestSwap;
  t[X_PolyArc] = polyRequestSwap;
  t[X_FillPoly] = VariableRequest<xFillPolyReq>("2l 4b", Card16);
  t[X_PolyFillRectangle] = polyRequestSwap;
  t[X_PolyFillArc] = polyRequestSwap;
  t[X_PutImage] = VariableRequest<xPutImageReq>("2l 4s 4b");
  t[X_GetImage] = ExactRequest<xGetImageReq>("l 4s l");
  t[X_PolyText8] = polyTextRequestSwap;
  t[X_PolyText16] = polyTextRequestSwap;
  t[X_ImageText8] = imageTextRequestSwap;
  t[X_ImageText16] = imageTextRequestSwap;
  t[X_CreateColormap] = ExactRequest<xCreateColormapReq>("3l");
  t[X_FreeColormap] = resourceRequestSwap;
  t[X_CopyColormapAndFree] = ExactRequest<xCopyColormapAndFreeReq>("2l");
  t[X_InstallColormap] = resourceRequestSwap;
  t[X_UninstallColormap] = resourceRequestSwap;
  t[X_ListInstalledColormaps] = resourceRequestSwap;
  t[X_AllocColor] = ExactRequest<xAllocColorReq>("l 3s 2b");
  t[X_AllocNamedColor] = VariableRequest<xAllocNamedColorReq>("l s 2b");
  t[X_AllocColorCells] = ExactRequest<xAllocColorCellsReq>("l 2s");
  t[X_AllocColorPlanes] = ExactRequest<xAllocColorPlanesReq>("l 4s");
  t[X_FreeColors] = VariableRequest<xFreeColorsReq>("2l", Card32);
  t[X_StoreColors] = ItemsRequest<xStoreColorsReq, xColorItem>("l", "l 3s 2b");
  t[X_StoreNamedColor] = VariableRequest<xStoreNamedColorReq>("2l s 2b");
  t[X_QueryColors] = VariableRequest<xQueryColorsReq>("l", Card32);
  t[X_LookupColor] = VariableRequest<xLookupColorReq>("l s 2b");
  t[X_CreateCursor] = ExactRequest<xCreateCursorReq>("3l 8s");
  t[X_CreateGlyphCursor] = ExactRequest<xCreateGlyphCursorReq>("3l 8s");
  t[X_FreeCursor] = resourceRequestSwap;
  t[X_RecolorCursor] = ExactRequest<xRecolorCursorReq>("l 6s");
  t[X_QueryBestSize] = ExactRequest<xQueryBestSizeReq>("l 2s");
  t[X_QueryExtension] = VariableRequest<xQueryExtensionReq>("s 2b");
  t[X_ListExtensions] = simpleRequestSwap;
  t[X_ChangeKeyboardMapping] = VariableRequest<xChangeKeyboardMappingReq>("4b", Card32);
  t[X_GetKeyboardMapping] = LengthOnlyRequest<xGetKeyboardMappingReq>();
  t[X_ChangeKeyboardControl] = VariableRequest<xChangeKeyboardControlReq>("l", Card32);
  t[X_GetKeyboardControl] = simpleRequestSwap;
  t[X_Bell] = simpleRequestSwap;
  t[X_ChangePointerControl] = ExactRequest<xChangePointerControlReq>("3s 2b");
  t[X_GetPointerControl] = simpleRequestSwap;
  t[X_SetScreenSaver] = ExactRequest<xSetScreenSaverReq>("2s 4b");
  t[X_GetScreenSaver] = simpleRequestSwap;
  t[X_ChangeHosts] = VariableRequest<xChangeHostsReq>("2b s");
  t[X_ListHosts] = simpleRequestSwap;
  t[X_SetAccessControl] = simpleRequestSwap;
  t[X_SetCloseDownMode] = simpleRequestSwap;
  t[X_KillClient] = resourceRequestSwap;
  t[X_RotateProperties] = VariableRequest<xRotatePropertiesReq>("l 2s", Card32);
  t[X_ForceScreenSaver] = simpleRequestSwap;
  t[X_SetPointerMapping] = simpleRequestSwap;
  t[X_GetPointerMapping] = simpleRequestSwap;
  t[X_SetModifierMapping] = simpleRequestSwap;
  t[X_GetModifierMapping] = simpleRequestSwap;
  t[X_NoOperation] = simpleRequestSwap;
  return t;
}();

// ---- Replies ----------------------------------------------------------------------

// Only the sequence number and the length: every other field is a byte.
inline constexpr ReplySwap genericReplySwap = ReplyLayout<xGenericReply>("24b");

// Indexed by the major opcode of the request answered; an empty slot is a
// request without a reply.
inline constexpr std::array<ReplySwap, 128> coreReplySwaps = [] {
  std::array<ReplySwap, 128> t{};
  t[X_GetWindowAttributes] = ReplyLayout<xGetWindowAttributesReply>("l s 2b 2l 4b 3l s 2b");
  t[X_GetGeometry] = ReplyLayout<xGetGeometryReply>("l 5s 10b");
  t[X_QueryTree] = ReplyLayout<xQueryTreeReply>("2l s 14b");
  t[X_InternAtom] = ReplyLayout<xInternAtomReply>("l 20b");
  t[X_GetAtomName] = ReplyLayout<xGetAtomNameReply>("s 22b");
  t[X_GetProperty] = ReplyLayout<xGetPropertyReply>("3l 12b");
  t[X_ListProperties] = ReplyLayout<xListPropertiesReply>("s 22b");
  t[X_GetSelectionOwner] = ReplyLayout<xGetSelectionOwnerReply>("l 20b");
  t[X_GrabPointer] = genericReplySwap;
  t[X_GrabKeyboard] = genericReplySwap;
  t[X_QueryPointer] = ReplyLayout<xQueryPointerReply>("2l 5s 6b");
  t[X_GetMotionEvents] = ReplyLayout<xGetMotionEventsReply>("l 20b");
  t[X_TranslateCoords] = ReplyLayout<xTranslateCoordsReply>("l 2s 16b");
  t[X_GetInputFocus] = ReplyLayout<xGetInputFocusReply>("l 20b");
  t[X_QueryKeymap] = ReplyLayout<xQueryKeymapReply>("32b");
  t[X_QueryFont] = ReplyLayout<xQueryFontReply>("6s 4b 6s 4b 4s 4b 2s l", SwapQueryFontLists);
  t[X_QueryTextExtents] = ReplyLayout<xQueryTextExtentsReply>("4s 3l 4b");
  t[X_ListFonts] = ReplyLayout<xListFontsReply>("s 22b");
  t[X_ListFontsWithInfo] =
      ReplyLayout<xListFontsWithInfoReply>("6s 4b 6s 4b 4s 4b 2s l", SwapListFontsWithInfoLists);
  t[X_GetFontPath] = ReplyLayout<xGetFontPathReply>("s 22b");
  t[X_GetImage] = ReplyLayout<xGetImageReply>("l 20b");
  t[X_ListInstalledColormaps] = ReplyLayout<xListInstalledColormapsReply>("s 22b");
  t[X_AllocColor] = ReplyLayout<xAllocColorReply>("3s 2b l 12b");
  t[X_AllocNamedColor] = ReplyLayout<xAllocNamedColorReply>("l 6s 8b");
  t[X_AllocColorCells] = ReplyLayout<xAllocColorCellsReply>("2s 20b");
  t[X_AllocColorPlanes] = ReplyLayout<xAllocColorPlanesReply>("s 2b 3l 8b");
  t[X_QueryColors] = ReplyLayout<xQueryColorsReply>("s 22b");
  t[X_LookupColor] = ReplyLayout<xLookupColorReply>("6s 12b");
  t[X_QueryBestSize] = ReplyLayout<xQueryBestSizeReply>("2s 20b");
  t[X_QueryExtension] = genericReplySwap;
  t[X_ListExtensions] = ReplyLayout<xListExtensionsReply>("24b");
  t[X_GetKeyboardMapping] = ReplyLayout<xGetKeyboardMappingReply>("24b");
  t[X_GetKeyboardControl] = ReplyLayout<xGetKeyboardControlReply>("l 2b 2s 2b 32b");
  t[X_GetPointerControl] = ReplyLayout<xGetPointerControlReply>("3s 18b");
  t[X_GetScreenSaver] = ReplyLayout<xGetScreenSaverReply>("2s 20b");
  t[X_ListHosts] = ReplyLayout<xListHostsReply>("s 22b");
  t[X_SetPointerMapping] = genericReplySwap;
  t[X_GetPointerMapping] = ReplyLayout<xGetPointerMappingReply>("24b");
  t[X_SetModifierMapping] = genericReplySwap;
  t[X_GetModifierMapping] = ReplyLayout<xGetModifierMappingReply>("24b");
  return t;
}();

// ---- Events and errors ---------------------------------------------------------

// Indexed by event code (0 for errors); codes 1 (replies) and from LASTEvent
// on have no core description.
inline constexpr std::array<EventSwap, LASTEvent> coreEventSwaps = [] {
  const xEvent* e = nullptr;  // only named, to take the types of its members
  std::array<EventSwap, LASTEvent> t{};
  t[X_Error] = EventLayout<xError>("l s 2b 20b", SetErrorType);
  t[KeyPress] = EventLayout<decltype(e->u.keyButtonPointer)>("4l 5s 2b");
  t[KeyRelease] = t[KeyPress];
  t[ButtonPress] = t[KeyPress];
  t[ButtonRelease] = t[KeyPress];
  t[MotionNotify] = t[KeyPress];
  t[EnterNotify] = EventLayout<decltype(e->u.enterLeave)>("4l 5s 2b");
  t[LeaveNotify] = t[EnterNotify];
  t[FocusIn] = EventLayout<decltype(e->u.focus)>("l 4b");
  t[FocusOut] = t[FocusIn];
  t[KeymapNotify] = UnswappedEvent();
  t[Expose] = EventLayout<decltype(e->u.expose)>("l 5s 2b");
  t[GraphicsExpose] = EventLayout<decltype(e->u.graphicsExposure)>("l 6s 4b");
  t[NoExpose] = EventLayout<decltype(e->u.noExposure)>("l s 2b");
  t[VisibilityNotify] = EventLayout<decltype(e->u.visibility)>("l 4b");
  t[CreateNotify] = EventLayout<decltype(e->u.createNotify)>("2l 5s 2b");
  t[DestroyNotify] = EventLayout<decltype(e->u.destroyNotify)>("2l");
  t[UnmapNotify] = EventLayout<decltype(e->u.unmapNotify)>("2l 4b");
  t[MapNotify] = EventLayout<decltype(e->u.mapNotify)>("2l 4b");
  t[MapRequest] = EventLayout<decltype(e->u.mapRequest)>("2l");
  t[ReparentNotify] = EventLayout<decltype(e->u.reparent)>("3l 2s 4b");
  t[ConfigureNotify] = EventLayout<decltype(e->u.configureNotify)>("3l 5s 2b");
  t[ConfigureRequest] = EventLayout<decltype(e->u.configureRequest)>("3l 6s 4b");
  t[GravityNotify] = EventLayout<decltype(e->u.gravity)>("2l 2s 16b");
  t[ResizeRequest] = EventLayout<decltype(e->u.resizeRequest)>("l 2s");
  // The third word is unused on the wire.
  t[CirculateNotify] = EventLayout<decltype(e->u.circulate)>("2l 4b 4b");
  t[CirculateRequest] = t[CirculateNotify];
  t[PropertyNotify] = EventLayout<decltype(e->u.property)>("3l 4b");
  t[SelectionClear] = EventLayout<decltype(e->u.selectionClear)>("3l");
  t[SelectionRequest] = EventLayout<decltype(e->u.selectionRequest)>("6l");
  t[SelectionNotify] = EventLayout<decltype(e->u.selectionNotify)>("5l");
  t[ColormapNotify] = EventLayout<decltype(e->u.colormap)>("2l 4b");
  t[ClientMessage] = EventLayout<decltype(e->u.clientMessage)>("2l 20b", SwapClientMessageData);
  t[MappingNotify] = EventLayout<decltype(e->u.mappingNotify)>("4b");
  return t;
}();
