// The keyboard focus: SetInputFocus, GetInputFocus, and where the focus goes
// when its window is unrealized or destroyed.
#pragma once

#include "dix/client.h"
#include "dix/dixutils.h"
#include "proto/misc.h"
#include "windows/events/crossing.h"
#include "windows/input/devices.h"

// Focus values besides windows.
inline WindowPtr const NoneWin = nullptr;
inline WindowPtr const PointerRootWin = reinterpret_cast<WindowPtr>(1);
inline WindowPtr const FollowKeyboardWin = reinterpret_cast<WindowPtr>(3);

// FocusClassRec, the focus record, is a device class (windows/input/devices.h).

// The core keyboard's focus record, which the keyboard device holds; null
// while there is no core keyboard or it has no focus class.
FocusClassPtr CoreKeyboardFocus();
// The core keyboard's focus value: PointerRootWin without a focus record.
WindowPtr CoreFocusWindow();

// Sets a device's focus (nothing for a device without a focus class); each
// focus event of the change is sent by `send` (see DoDeviceFocusEvents). An
// X error code.
int SetDeviceInputFocus(ClientPtr client, DeviceIntPtr device, XID focusID, uint8_t revertTo, uint32_t time,
                        bool followOK, FocusEventSender send);
// Sets the core keyboard's focus; an X error code.
int SetInputFocus(ClientPtr client, XID focusID, uint8_t revertTo, uint32_t time, bool followOK);
int ProcSetInputFocus(ClientPtr client);
int ProcGetInputFocus(ClientPtr client);
