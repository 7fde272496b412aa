// The motion-hint window, which event delivery and the pointer share (see
// inputhooks.h). The grab entry points live with the grabs (grabs.cc).
#include "windows/input/inputhooks.h"

#include "windows/tree/window.h"

namespace {
WindowPtr motionHintWindow;
}  // namespace

WindowPtr MotionHintWindow() { return motionHintWindow; }

void SetMotionHintWindow(WindowPtr window) { motionHintWindow = window; }
