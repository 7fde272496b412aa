// Other clients' event selections on windows.
#include "core/resource.h"

// Delete procedure of other clients' selections; selections arrive with
// the event-mask requests.
int OtherClientGone(void*, XID) { return Success; }
