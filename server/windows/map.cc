#include "core/resource.h"

int DeleteWindow(void*, XID) { return Success; }
