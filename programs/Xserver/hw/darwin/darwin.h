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
