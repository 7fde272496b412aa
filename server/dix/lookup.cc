// Look-ups of windows, drawables and clients for request handlers. Trusted
// clients keep their last drawable cached; untrusted ones always go through
// the resource database, where their access check runs.
#include "dix/resource.h"
#include "dix/screen.h"

namespace {

bool Trusted(ClientPtr client) { return client->trustLevel == XSecurityClientTrusted; }

}  // namespace

WindowPtr SecurityLookupWindow(XID id, ClientPtr client, Mask accessMode) {
  client->errorValue = id;
  if (id == INVALID) return nullptr;
  if (!Trusted(client)) return static_cast<WindowPtr>(SecurityLookupIDByType(client, id, RT_WINDOW, accessMode));
  if (client->lastDrawableId == id) {
    DrawablePtr cached = client->lastDrawable;
    return cached && cached->type == DRAWABLE_WINDOW ? reinterpret_cast<WindowPtr>(cached) : nullptr;
  }
  auto* window = static_cast<WindowPtr>(SecurityLookupIDByType(client, id, RT_WINDOW, accessMode));
  // Only windows that can be drawn to are cached: the drawable look-up
  // answers from the cache without asking what kind of window it holds.
  auto* drawable = reinterpret_cast<DrawablePtr>(window);
  if (window && drawable->type == DRAWABLE_WINDOW) {
    client->lastDrawable = drawable;
    client->lastDrawableId = id;
    client->lastGCId = INVALID;
    client->lastGC = nullptr;
  }
  return window;
}

WindowPtr LookupWindow(XID id, ClientPtr client) { return SecurityLookupWindow(id, client, SecurityUnknownAccess); }

DrawablePtr SecurityLookupDrawable(XID id, ClientPtr client, Mask accessMode) {
  if (id == INVALID) return nullptr;
  if (!Trusted(client)) return static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, accessMode));
  if (client->lastDrawableId == id) return client->lastDrawable;
  auto* drawable = static_cast<DrawablePtr>(SecurityLookupIDByClass(client, id, RC_DRAWABLE, accessMode));
  if (drawable && drawable->type == UNDRAWABLE_WINDOW) return nullptr;
  return drawable;
}

DrawablePtr LookupDrawable(XID id, ClientPtr client) {
  return SecurityLookupDrawable(id, client, SecurityUnknownAccess);
}

ClientPtr LookupClient(XID id, ClientPtr client) {
  if (!SecurityLookupIDByClass(client, id, RC_ANY, SecurityReadAccess)) return nullptr;
  int slot = CLIENT_ID(id);
  if (slot == 0 || (id & SERVER_BIT)) return nullptr;
  return clients[slot];
}
