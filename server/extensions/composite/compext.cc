// Composite: off-screen redirection of windows.
#include "extensions/extinit.h"

void CompositeExtensionInit() {}  // not built yet
