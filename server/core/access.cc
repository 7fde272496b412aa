// Host access control. Until the host list is built, every local client is
// admitted by the connection layer; this keeps the command line's switch.
#include "core/access.h"

bool defeatAccessControl = false;
