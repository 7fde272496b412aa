// X-Resource: per-client resource usage.
// Until the extension is built its start procedure registers nothing.
#include "extensions/extinit.h"

void ResExtensionInit() {}
