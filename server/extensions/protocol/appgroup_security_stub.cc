// What application groups need of SECURITY's authorizations, while SECURITY
// has no authorizations of its own: no resource type, so no authorization
// names a group and clients join groups only when the server puts them in.
#include "extensions/protocol/appgroup.h"

RESTYPE SecurityAuthorizationResType = 0;

XID SecurityAuthorizationGroup(void*) { return 0; }
