// MIT-SUNDRY-NONSTANDARD: the bug-compatibility mode.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void MITMiscExtensionInit() {}
