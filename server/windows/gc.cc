#include "core/resource.h"

int FreeGC(void*, XID) { return Success; }
