// XKEYBOARD: keymaps, actions and AccessX.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void XkbExtensionInit() {}
