// MIT-SHM: images in shared memory.
#include "extensions/extinit.h"

void ShmExtensionInit() {}  // not built yet
