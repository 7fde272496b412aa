// The display back end: its screens and core devices. The hooks the core
// calls in it are declared in dix/hooks.h.
#pragma once

#include "dix/hooks.h"

// Displays found (one X screen each), and the screen private slot that holds
// each screen's description of its display.
extern int darwinScreensFound;
extern int darwinScreenIndex;

struct DeviceIntRec;
// The two core devices, made by InitInput in every generation.
extern DeviceIntRec* darwinPointer;
extern DeviceIntRec* darwinKeyboard;
// The device procedures of the keyboard and the mouse.
int DarwinKeybdProc(DeviceIntRec* device, int what);
int DarwinMouseProc(DeviceIntRec* device, int what);
