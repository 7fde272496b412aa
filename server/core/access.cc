// Host access control. Until the host list is built, every local client is
// admitted by the connection layer; this keeps the command line's switch
// and the calls XDMCP makes, which have no list to change yet.
#include "core/access.h"

bool defeatAccessControl = false;

void AccessUsingXdmcp() {}
void AddLocalHosts() {}
void AugmentSelf(const void*, int) {}
