// The display back end's hooks that the server core calls.
#pragma once

// At every generation, from OsInit. In the first one it raises the log
// verbosity to 1 when HW_LOG, HW_DEBUGMSG or DEBUG is in the environment.
void OsVendorInit();
// Once, from FatalError, before the server is aborted.
void OsVendorFatalError();
// From AbortServer: the back end's give-up clean-up.
void AbortDDX();
// From InitGlobals, before anything else.
void ddxInitGlobals();

// Displays found (one X screen each), and the screen private slot that holds
// each screen's description of its display.
extern int darwinScreensFound;
extern int darwinScreenIndex;

struct ScreenInfo;
// Once per generation: the image formats and the screens (AddScreen).
void InitOutput(ScreenInfo* info, int argc, char** argv);
// Once per generation, after InitEvents: the input devices.
void InitInput(int argc, char** argv);
// The last step when the server terminates.
void ddxGiveUp();
// Called once per call of the server's entry; returns at once while the
// server runs on the process's main thread.
void DarwinHandleGUI(int argc, char** argv, char** envp);

struct DeviceIntRec;
// The two core devices, made by InitInput in every generation.
extern DeviceIntRec* darwinPointer;
extern DeviceIntRec* darwinKeyboard;
// The device procedures of the keyboard and the mouse.
int DarwinKeybdProc(DeviceIntRec* device, int what);
int DarwinMouseProc(DeviceIntRec* device, int what);
