// XFree86-VidModeExtension: video modes and gamma.
#include "extensions/extinit.h"

void XFree86VidModeExtensionInit() {}  // not built yet
