// XEVIE: one client at a time takes the core keyboard and pointer events
// before they are delivered and hands them back for delivery. The core's
// input processing diverts the events through the globals of dix/hooks.h.
#pragma once

#include "dix/client.h"
#include "dix/dixutils.h"

extern int XevieReqCode;
extern int XevieErrorBase;

// ServerGrabCallback: nothing is diverted while a client holds the grab.
void XevieServerGrabStateCallback(CallbackListPtr* list, void* data, void* callData);
// ClientStateCallback while XEVIE is started: the XEVIE client's leaving ends it.
void XevieClientStateCallback(CallbackListPtr* list, void* data, void* callData);
