// Input devices. Until the back end registers its pointer and keyboard
// there are none: the core keyboard's key-code range is the protocol's
// widest and no motion history is kept.
#pragma once

#include "proto/misc.h"

// The core keyboard's key-code range (8 to 255 without a keyboard).
void QueryMinMaxKeyCodes(KeyCode* minCode, KeyCode* maxCode);
// Size of the core pointer's motion history.
int NumMotionEvents();
// Initialises and turns on every registered device; Success or an error.
int InitAndStartDevices();
// Closes every device at the end of a generation.
void CloseDownDevices();
