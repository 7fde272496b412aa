// Changing and reporting window attributes.
#pragma once

#include "dix/client.h"
#include "proto/misc.h"
#include "proto/xproto.h"

// Applies a value list to the window, lowest mask bit first; an error stops
// the list with the changes before it kept. An X error code, 0 on success.
int Darwin_X_ChangeWindowAttributes(WindowPtr window, Mask valueMask, const uint32_t* values, ClientPtr client);
// Fills a GetWindowAttributes reply for the client.
void Darwin_X_GetWindowAttributes(WindowPtr window, ClientPtr client, xGetWindowAttributesReply* reply);
// Gives back the window's background and border pixmaps (a window being freed).
void ReleaseWindowPixmaps(WindowPtr window);

int ProcChangeWindowAttributes(ClientPtr client);
int ProcGetWindowAttributes(ClientPtr client);
