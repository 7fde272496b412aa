// Authorization protocols: the authority file and the check of a
// connecting client's authorization.
#pragma once

// Reads the authority file (from "-auth" or XAUTHORITY); the number of
// entries of a known protocol.
int InitAuthorization(const char* fileName);
