// XInputExtension: input devices beyond the core pair.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void XInputExtensionInit() {}
