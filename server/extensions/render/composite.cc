// Composite: off-screen redirection of windows.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void CompositeExtensionInit() {}
