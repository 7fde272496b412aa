#include "core/resource.h"

int dixDestroyPixmap(void*, XID) { return Success; }
