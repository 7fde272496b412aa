// XINERAMA: one logical screen over several.
// Until the extension is built its start procedure registers nothing; its
// switch, noPanoramiXExtension, lives with the extension start-up list.
#include "extensions/extinit.h"
#include "extensions/protocol/panoramix.h"

void PanoramiXExtensionInit() {}
