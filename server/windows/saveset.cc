// Save sets: when a client leaves, the windows of other clients that it
// listed in its save set go back to safety.
#include "dix/resource.h"

void HandleSaveSet(ClientPtr) {}
