// The keyboard focus: SetInputFocus, GetInputFocus, and where the focus goes
// when its window is unrealized or destroyed.
#pragma once

#include "dix/client.h"
#include "dix/dixutils.h"
#include "proto/misc.h"
#include "windows/devices.h"

// Focus values besides windows.
inline WindowPtr const NoneWin = nullptr;
inline WindowPtr const PointerRootWin = reinterpret_cast<WindowPtr>(1);
inline WindowPtr const FollowKeyboardWin = reinterpret_cast<WindowPtr>(3);

// FocusClassRec, the focus record, is a device class (windows/devices.h).

// The core keyboard's focus record (until the keyboard device holds it).
FocusClassPtr CoreKeyboardFocus();
// Per generation: the focus is PointerRoot with revert-to None.
void InitFocus();
// Frees the focus trace at server exit.
void CloseDownFocus();

// Sets the core keyboard's focus; an X error code.
int SetInputFocus(ClientPtr client, XID focusID, uint8_t revertTo, uint32_t time, bool followOK);
int ProcSetInputFocus(ClientPtr client);
int ProcGetInputFocus(ClientPtr client);
