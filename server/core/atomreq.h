// The core atom requests InternAtom (16) and GetAtomName (17).
#pragma once

#include "core/client.h"

int ProcInternAtom(ClientPtr client);
int ProcGetAtomName(ClientPtr client);
