// XINERAMA's replacements of the core's GC, pixmap, drawing, copying and
// image requests.
#include "extensions/protocol/panoramix.h"

void PanoramiXInstallDrawingReplacements() {}
