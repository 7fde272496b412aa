// SHAPE: non-rectangular windows.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void ShapeExtensionInit() {}
