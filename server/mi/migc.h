// GC operation tables made for one GC: a layer that needs to change a few
// operations of one GC only copies the table it covers and frees the copy
// with the GC.
#pragma once

#include "windows/gc.h"

// A copy of the table, marked as belonging to one GC. Running out of memory
// here ends the server.
GCOps* miCreateGCOps(const GCOps* prototype);
// Frees a table made by miCreateGCOps; shared tables are left alone.
void miDestroyGCOps(GCOps* ops);
