// STUB (being replaced): clip computation for top-level windows.
#include "rootless/rootlessCommon.h"

int RootlessValidateTree(WindowPtr parent, WindowPtr firstChild, VTKind kind) {
  ScreenPtr screen = parent->drawable.pScreen;
  Unwrapped below(RootlessScreen(screen)->ValidateTree);
  return screen->ValidateTree(parent, firstChild, kind);
}
bool RootlessMarkOverlappedWindows(WindowPtr window, WindowPtr first, WindowPtr* layerWindow) {
  ScreenPtr screen = window->drawable.pScreen;
  Unwrapped below(RootlessScreen(screen)->MarkOverlappedWindows);
  return screen->MarkOverlappedWindows(window, first, layerWindow);
}
