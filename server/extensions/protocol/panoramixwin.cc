// XINERAMA's replacements of the core's window, colormap and geometry
// requests.
#include "extensions/protocol/panoramix.h"

void PanoramiXInstallWindowReplacements() {}
