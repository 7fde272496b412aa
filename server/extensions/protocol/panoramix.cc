// XINERAMA: one logical screen over several.
// Until the extension is built its start procedure registers nothing. Its
// switch lives here, with the extension, so that the resource code that
// reads it does not draw in the whole extension start-up list.
#include "extensions/protocol/panoramix.h"

#include "extensions/extinit.h"

bool noPanoramiXExtension = true;

void PanoramiXExtensionInit() {}
