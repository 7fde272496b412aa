#include "extensions/render/animcur.h"

#include "proto/misc.h"

int ProcRenderCreateAnimCursor(ClientPtr) { return BadImplementation; }

int AnimCursorCreate(CursorPtr*, const uint32_t*, int, CursorPtr*) { return BadImplementation; }

bool AnimCurInit(ScreenPtr) { return false; }

bool IsAnimCursor(CursorPtr) { return false; }
