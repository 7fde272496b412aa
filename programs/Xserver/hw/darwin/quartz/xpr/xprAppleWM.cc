// The window manager's services on the window library.
#include "programs/Xserver/hw/darwin/quartz/applewm.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"
#include "proto/xproto.h"

namespace {

// Update freezes are counted by the library; a failure is a refusal.
int DisableUpdate() { return xplugin.xp_disable_update() == XP_Success ? Success : BadValue; }
int EnableUpdate() { return xplugin.xp_reenable_update() == XP_Success ? Success : BadValue; }
int FrameGetRect(int kind, int frameClass, const xp_box* outer, const xp_box* inner, xp_box* result) {
  return xplugin.xp_frame_get_rect(kind, frameClass, outer, inner, result);
}
int FrameHitTest(int frameClass, int x, int y, const xp_box* outer, const xp_box* inner, int* result) {
  return xplugin.xp_frame_hit_test(frameClass, x, y, outer, inner, result);
}
int SetDockProxy(uint32_t high, uint32_t low) {
  return xplugin.xp_set_dock_proxy(high, low) == XP_Success ? Success : BadValue;
}

AppleWMProcs procs = {DisableUpdate, EnableUpdate,      xprSetWindowLevel, FrameGetRect,
                      FrameHitTest,  xprFrameDraw,      SetDockProxy,      xprAttachTransient};

}  // namespace

void xprAppleWMInit() {
  // A library without the Dock proxy leaves that request unsupported.
  procs.SetDockProxy = xplugin.xp_set_dock_proxy ? SetDockProxy : nullptr;
  AppleWMExtensionInit(&procs);
}
