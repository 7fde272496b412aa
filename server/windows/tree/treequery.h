// The requests that read the window tree: GetGeometry, QueryTree and
// TranslateCoordinates.
#pragma once

#include "dix/client.h"

int ProcGetGeometry(ClientPtr client);
int ProcQueryTree(ClientPtr client);
int ProcTranslateCoords(ClientPtr client);
