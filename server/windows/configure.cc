#include "dix/resource.h"

void HandleSaveSet(ClientPtr) {}
