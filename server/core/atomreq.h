// The core atom requests InternAtom (16) and GetAtomName (17).
#pragma once

#include "core/client.h"

int ProcInternAtom(ClientPtr client);
int ProcGetAtomName(ClientPtr client);

// Their forms for clients of the other byte order, and their reply swappers.
int SProcInternAtom(ClientPtr client);
void SInternAtomReply(ClientPtr client, int size, void* reply);
void SGetAtomNameReply(ClientPtr client, int size, void* reply);
