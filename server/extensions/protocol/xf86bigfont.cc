// XFree86-Bigfont: font metrics in shared memory.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void XFree86BigfontExtensionInit() {}
