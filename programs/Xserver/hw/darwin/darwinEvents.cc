#include "programs/Xserver/hw/darwin/darwinEvents.h"

#include "dix/dispatch.h"

namespace {

// Head and tail of the event ring: the ring holds events while they differ.
// Other threads advance the tail when they post; the server thread advances
// the head as it processes.
volatile int eventHead = 0;
volatile int eventTail = 0;

}  // namespace

bool DarwinEQInit() {
  eventHead = 0;
  eventTail = 0;
  SetInputCheck(&eventHead, &eventTail);
  return true;
}

// No application thread posts events yet: whatever is pending is dropped.
void ProcessInputEvents() { eventHead = eventTail; }
