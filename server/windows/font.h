// The font path and the fonts clients open.
#pragma once

#include "dix/client.h"

// Forgets the font state of a closing client (pending font work, its font
// path element data).
void DeleteClientFontStuff(ClientPtr client);
