// Authorization protocols. Until they are built no authority file is read
// and clients are admitted by the connection layer's host check.
#include "core/auth.h"

int InitAuthorization(const char*) { return 0; }
