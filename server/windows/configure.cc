#include "core/resource.h"

void HandleSaveSet(ClientPtr) {}
