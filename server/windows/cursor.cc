#include "core/resource.h"

int FreeCursor(void*, XID) { return Success; }
