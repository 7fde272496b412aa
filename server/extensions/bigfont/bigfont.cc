// XFree86-Bigfont: font metrics in shared memory.
#include "extensions/extinit.h"

void XFree86BigfontExtensionInit() {}  // not built yet
