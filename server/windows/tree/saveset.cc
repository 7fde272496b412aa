// Save sets: a window manager lists other clients' windows that it has
// taken into its frames; when it leaves, each goes back to the nearest
// ancestor that the manager does not own, at the same place on the screen,
// and is mapped again.
#include "os/os.h"
#include "dix/dixutils.h"
#include "dix/request.h"
#include "dix/resource.h"
#include "windows/tree/configure.h"
#include "windows/tree/window.h"

namespace {

bool OwnedBy(WindowPtr window, ClientPtr client) { return CLIENT_ID(window->drawable.id) == client->index; }

}  // namespace

void HandleSaveSet(ClientPtr client) {
  for (int i = 0; i < client->saveSetCount; i++) {
    const SaveSetElt entry = client->saveSet[i];
    WindowPtr window = entry.window;
    WindowPtr target = nullptr;
    if (entry.toRoot) {
      target = WindowTable[window->drawable.pScreen->myNum];
    } else {
      target = window->parent;
      while (target && OwnedBy(target, client)) target = target->parent;
    }
    if (!target) continue;
    if (target != window->parent) {
      // A window saved to stay unmapped is unmapped first: the reparent
      // would map it again.
      if (!entry.remap && window->mapped) UnmapWindow(window, false);
      // The window keeps its place on the screen.
      const int x = window->drawable.x - window->borderWidth - target->drawable.x;
      const int y = window->drawable.y - window->borderWidth - target->drawable.y;
      ReparentWindow(window, target, x, y, client);
      // Mapped under an unmapped frame: it counts as unmapped, so that the
      // map below sends its MapNotify.
      if (window->mapped && !window->realized) window->mapped = 0;
    }
    if (entry.remap) MapWindow(window, client);
  }
  Xfree(client->saveSet);
  client->saveSet = nullptr;
  client->saveSetCount = 0;
}

int ProcChangeSaveSet(ClientPtr client) {
  auto* stuff = RequestExact<xChangeSaveSetReq>(client);
  if (!stuff) return BadLength;
  WindowPtr window = SecurityLookupWindow(stuff->window, client, SecurityReadAccess);
  if (!window) return BadWindow;
  // A client's own windows go with it anyway.
  if (OwnedBy(window, client)) return BadMatch;
  if (stuff->mode > SetModeDelete) {
    client->errorValue = stuff->mode;
    return BadValue;
  }
  const int result = AlterSaveSetForClient(client, window, stuff->mode, false, true);
  if (result != Success) return result;
  return client->closeException;
}
