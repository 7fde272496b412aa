// The window library's back end: the library's entry points bound at run
// time, the display-mode table built on them, and the frames of top-level
// windows.
#pragma once

#include "platform/xplugin/xplugin.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "rootless/rootless.h"

// The library's entry points and variables, looked up by name when the
// library is bound; the back end calls the library only through these.
struct XpluginEntries {
  unsigned* xp_composite_area_threshold;
  decltype(&::xp_composite_pixels) xp_composite_pixels;
  decltype(&::xp_configure_surface) xp_configure_surface;
  decltype(&::xp_configure_window) xp_configure_window;
  decltype(&::xp_copy_bytes) xp_copy_bytes;
  unsigned* xp_copy_bytes_threshold;
  decltype(&::xp_copy_window) xp_copy_window;
  decltype(&::xp_create_surface) xp_create_surface;
  decltype(&::xp_create_window) xp_create_window;
  decltype(&::xp_destroy_surface) xp_destroy_surface;
  decltype(&::xp_destroy_window) xp_destroy_window;
  decltype(&::xp_disable_update) xp_disable_update;
  decltype(&::xp_export_surface) xp_export_surface;
  decltype(&::xp_fill_bytes) xp_fill_bytes;
  unsigned* xp_fill_bytes_threshold;
  decltype(&::xp_flush_window) xp_flush_window;
  decltype(&::xp_frame_draw) xp_frame_draw;
  decltype(&::xp_frame_get_rect) xp_frame_get_rect;
  decltype(&::xp_frame_hit_test) xp_frame_hit_test;
  decltype(&::xp_get_native_window) xp_get_native_window;
  decltype(&::xp_hide_cursor) xp_hide_cursor;
  decltype(&::xp_init) xp_init;
  decltype(&::xp_lock_window) xp_lock_window;
  decltype(&::xp_lookup_native_window) xp_lookup_native_window;
  decltype(&::xp_mark_window) xp_mark_window;
  decltype(&::xp_reenable_update) xp_reenable_update;
  unsigned* xp_scroll_area_threshold;
  decltype(&::xp_select_events) xp_select_events;
  decltype(&::xp_set_cursor) xp_set_cursor;
  decltype(&::xp_show_cursor) xp_show_cursor;
  decltype(&::xp_unlock_window) xp_unlock_window;
  decltype(&::xp_set_dock_proxy) xp_set_dock_proxy;  // optional: may be null
};
extern XpluginEntries xplugin;

// Opens the window library (HW_XPLUGIN_PATH, else the build's own), binds
// its entry points and selects xprModeProcs. False, after saying which
// entry point is missing or why the library did not open, otherwise.
bool QuartzModeBundleInit();

extern QuartzModeProcsRec xprModeProcs;

// Screens (xprScreen.cc).
void xprAddPseudoramiXScreens(int* x, int* y, int* width, int* height);
void xprUpdateScreen(ScreenPtr screen);

// Frames (xprFrame.cc): the rootless layer's frame procedures on the window
// library, and the main thread's questions about native windows.
extern RootlessFrameProcs xprRootlessProcs;
bool xprInit(ScreenPtr screen);
// Main thread: whether the native window is one of the frames.
bool xprIsX11Window(void* nativeWindow, int windowNumber);
// Main thread: hides (or shows again, in the X stacking order) every frame.
// The work is posted to the server thread (AppEventHideWindows), which does
// it with xprHideWindowsNow between requests.
void xprHideWindows(bool hide);
void xprHideWindowsNow(bool hide);
// The window manager's frame requests on the window library: Success, or
// BadWindow for a window without a frame, BadValue when the library fails.
int xprFrameDraw(WindowPtr window, int frameClass, unsigned attributes, const xp_box* outer, const xp_box* inner,
                 unsigned titleLength, const uint8_t* title);
int xprSetWindowLevel(WindowPtr window, int level);
int xprAttachTransient(WindowPtr child, WindowPtr parent);
