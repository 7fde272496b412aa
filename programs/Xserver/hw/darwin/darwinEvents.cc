#include "programs/Xserver/hw/darwin/darwinEvents.h"

// No event ring is installed yet, so there is never anything to process.
void ProcessInputEvents() {}
