// XInputExtension: input devices beyond the core pair.
#include "extensions/extinit.h"

void XInputExtensionInit() {}  // not built yet
