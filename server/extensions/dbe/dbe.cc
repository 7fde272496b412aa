// DOUBLE-BUFFER: back buffers of windows.
#include "extensions/extinit.h"

void DbeExtensionInit() {}  // not built yet
