// DEC-XTRAP: input and protocol trapping.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void DEC_XTRAPInit() {}
