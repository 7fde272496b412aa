#include "os/os.h"
#include "dix/property.h"
#include "dix/resource.h"
#include "mi/region.h"
#include "windows/window.h"

// Delete procedure of windows. Until clients can create windows, the only
// windows the server makes are the roots, which are freed here at the end
// of a generation; any other value is not the server's to free.
int DeleteWindow(void* value, XID) {
  auto* window = static_cast<WindowPtr>(value);
  if (!WindowTable) return Success;
  for (int i = 0; i < MAXSCREENS; i++) {
    if (WindowTable[i] != window) continue;
    DeleteAllWindowProperties(window);
    miRegionUninit(&window->clipList);
    miRegionUninit(&window->borderClip);
    miRegionUninit(&window->winSize);
    miRegionUninit(&window->borderSize);
    Xfree(window->optional);
    Xfree(window);
    WindowTable[i] = nullptr;
    break;
  }
  return Success;
}
