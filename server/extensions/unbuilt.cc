// Start procedures of the extensions that are not built yet: each registers
// nothing, so the extension stays absent from QueryExtension and
// ListExtensions. An extension that is built takes its procedure from here
// into its own file.
#include "extensions/extinit.h"

void RecordExtensionInit() {}  // RECORD: recording of protocol streams.
