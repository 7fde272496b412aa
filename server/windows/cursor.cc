#include "dix/resource.h"

int FreeCursor(void*, XID) { return Success; }
