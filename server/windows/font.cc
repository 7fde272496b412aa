#include "core/resource.h"

int CloseFont(void*, XID) { return Success; }
