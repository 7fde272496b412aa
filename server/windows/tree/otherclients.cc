// Other clients' event selections on windows: each is a resource of the
// selecting client whose value is the window.
#include "os/os.h"
#include "dix/resource.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

int OtherClientGone(void* value, XID id) {
  auto* window = static_cast<WindowPtr>(value);
  OtherClientsPtr previous = nullptr;
  for (OtherClientsPtr other = window->optional ? window->optional->otherClients : nullptr; other;
       previous = other, other = other->next) {
    if (other->resource != id) continue;
    if (previous) {
      previous->next = other->next;
    } else {
      window->optional->otherClients = other->next;
      if (!other->next) CheckWindowOptionalNeed(window);
    }
    Xfree(other);
    RecalculateDeliverableEvents(window);
    return Success;
  }
  FatalError("client not on event list");
}
