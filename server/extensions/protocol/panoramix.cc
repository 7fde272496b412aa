// XINERAMA: one logical screen over several.
// Until the extension is built its start procedure registers nothing.
#include "extensions/protocol/panoramix.h"

#include "extensions/extinit.h"

bool noPanoramiXExtension = true;

void PanoramiXExtensionInit() {}
