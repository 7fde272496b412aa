#include "dix/resource.h"

int dixDestroyPixmap(void*, XID) { return Success; }
