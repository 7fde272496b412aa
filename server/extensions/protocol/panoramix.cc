// XINERAMA: one logical screen over several.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void PanoramiXExtensionInit() {}
