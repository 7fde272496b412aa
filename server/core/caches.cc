// The per-client caches of the last drawable and GC, flushed when a cached
// object goes away or changes.
#include "core/resource.h"

void FlushClientCaches(XID) {}
