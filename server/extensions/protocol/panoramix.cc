#include "extensions/protocol/panoramix.h"

bool noPanoramiXExtension = true;
