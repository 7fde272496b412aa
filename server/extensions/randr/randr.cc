// RANDR: screen size and rotation.
#include "extensions/extinit.h"

void RRExtensionInit() {}  // not built yet
