#include "extensions/render/rendercursor.h"

#include "proto/misc.h"

int ProcRenderCreateCursor(ClientPtr) { return BadImplementation; }
