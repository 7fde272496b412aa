// Authorization protocols. Until they are built no authority file is read,
// no protocol takes an authorization and clients are admitted by the
// connection layer's host check.
#include "core/auth.h"

int InitAuthorization(const char*) { return 0; }
int AddAuthorization(unsigned, const char*, unsigned, const char*) { return 0; }
void RegisterAuthorizations() {}
void XdmAuthenticationInit(const char*, int) {}
