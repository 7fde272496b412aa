#include "dix/resource.h"

int FreeColormap(void*, XID) { return Success; }
int FreeClientPixels(void*, XID) { return Success; }
