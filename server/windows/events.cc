#include "core/resource.h"

int OtherClientGone(void*, XID) { return Success; }
