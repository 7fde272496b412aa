// Start procedures of the extensions that are not built yet: each registers
// nothing, so the extension stays absent from QueryExtension and
// ListExtensions. An extension that is built takes its procedure from here
// into its own file.
#include "extensions/extinit.h"

void DEC_XTRAPInit() {}  // DEC-XTRAP: input and protocol trapping.
void XagExtensionInit() {}  // XC-APPGROUP: application groups.
void XevieExtensionInit() {}  // XEVIE: event interception.
void XvExtensionInit() {}  // XVideo.
void XvMCExtensionInit() {}  // XVideo-MotionCompensation.
