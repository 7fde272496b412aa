// XFree86-VidModeExtension.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void XFree86VidModeExtensionInit() {}
