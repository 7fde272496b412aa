// XINERAMA: one logical screen over several. Until the extension is built
// its start procedure registers nothing; its switch is the core's
// (noPanoramiXExtension, dix/extension.h).
#include "extensions/extinit.h"

void PanoramiXExtensionInit() {}
