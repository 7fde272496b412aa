#include "dix/resource.h"
#include "windows/font.h"

int CloseFont(void*, XID) { return Success; }

// No font is opened before the font library is attached.
void DeleteClientFontStuff(ClientPtr) {}
