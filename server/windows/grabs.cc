#include "core/resource.h"

int DeletePassiveGrab(void*, XID) { return Success; }
