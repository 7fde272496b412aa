// RENDER's CreateCursor: a core cursor made from a picture's contents. The
// picture becomes an ARGB cursor image with a two-plane form beside it for
// cursor code that shows only bitmaps; a picture of at most two opaque
// colours and no partial transparency gives a plain two-colour cursor.
#pragma once

#include "dix/client.h"

// The handler of CreateCursor (minor opcode 27); swapped clients reach it
// after their request's fields are swapped by its table row (two 32-bit
// IDs, then two 16-bit coordinates).
int ProcRenderCreateCursor(ClientPtr client);
