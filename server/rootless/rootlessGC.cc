// STUB (being replaced): GC wrapping on rootless screens.
#include "rootless/rootlessCommon.h"

bool RootlessCreateGC(GCPtr gc) {
  ScreenPtr screen = gc->pScreen;
  Unwrapped below(RootlessScreen(screen)->CreateGC);
  return screen->CreateGC(gc);
}
