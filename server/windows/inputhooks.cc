// The input side's entry points, answered for a server without a pointer
// device or grabs (see inputhooks.h).
#include "windows/inputhooks.h"

#include "windows/window.h"

namespace {
WindowPtr motionHintWindow;
}  // namespace

WindowPtr MotionHintWindow() { return motionHintWindow; }

void SetMotionHintWindow(WindowPtr window) { motionHintWindow = window; }

bool PointerIsGrabbed() { return false; }

bool KeyboardIsGrabbed() { return false; }

bool GrabBelongsTo(GrabPtr grab, ClientPtr) { return grab == nullptr; }

void ActivateImplicitGrab(WindowPtr, ClientPtr, Mask) {}

void DeactivateGrabsOnWindow(WindowPtr) {}

void DeletePassiveGrabsOnWindow(WindowPtr) {}
