// Selections: who owns each selection, and the requests that set, read and
// convert them. The table itself (CurrentSelections) is dix state, emptied
// at the start of every generation.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"

// A window is being freed: selections it owns lose their owner (the time of
// the last change stays).
void DeleteWindowFromAnySelections(WindowPtr window);
// A client is closing: selections it owns lose their owner.
void DeleteClientFromAnySelections(ClientPtr client);
// Empties the selection table.
void InitSelections();

int ProcSetSelectionOwner(ClientPtr client);
int ProcGetSelectionOwner(ClientPtr client);
int ProcConvertSelection(ClientPtr client);
