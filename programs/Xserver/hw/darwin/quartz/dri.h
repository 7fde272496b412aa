// Direct rendering surfaces: a window's or pixmap's surface of the window
// library, which local OpenGL clients draw into and the window server
// composites with the X window. The server keeps each window surface's
// position, size and clip in step with its window, and tells the clients
// that hold a surface when it changes or is destroyed.
#pragma once

#include <cstdint>

#include "dix/screen.h"
#include "proto/misc.h"

struct WindowRecord;

// The surface id that stands for the root window, which gets no surface.
inline constexpr uint32_t kDRIRootSurface = 0xdeadbeef;
// Kinds of a surface notification.
enum : int { DRISurfaceChanged = 0, DRISurfaceDestroyed = 1 };
using DRISurfaceNotifyProc = void (*)(void* data, uint32_t surfaceId, int kind);

// Per generation: the drawable private slots and the resource type; false
// leaves direct rendering out.
bool DRIExtensionInit();
// The screen's record (before its layers), and its procedures wrapped (after).
bool DRIScreenInit(ScreenPtr screen);
bool DRIFinishScreenInit(ScreenPtr screen);

// A surface for the drawable, made on the first call and counted on every
// later one; exported to the library client clientId (0: none). notify
// (with notifyData) hears of the surface's changes.
bool DRICreateSurface(ScreenPtr screen, XID drawableId, DrawablePtr drawable, uint32_t clientId, uint32_t* surfaceId,
                      uint32_t key[2], DRISurfaceNotifyProc notify, void* notifyData);
// One use fewer; the last frees the surface.
bool DRIDestroySurface(ScreenPtr screen, XID drawableId, DrawablePtr drawable, DRISurfaceNotifyProc notify,
                       void* notifyData);
// Drops every registration of notify with notifyData (its client left).
void DRIForgetNotify(DRISurfaceNotifyProc notify, void* notifyData);
// Any thread (the library's): the surface changed or was destroyed; the
// work is done on the server thread, between requests.
void DRISurfaceNotify(unsigned surfaceId, bool destroyed);
// The server thread's part of it.
void DRISurfaceNotifyNow(uint32_t surfaceId, int kind);
bool DRIQueryDirectRenderingCapable(ScreenPtr screen, bool* capable);

// The "Apple-DRI" extension over these.
void AppleDRIExtensionInit();
