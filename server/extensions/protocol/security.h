// What the server core asks of SECURITY.
#pragma once

#include "dix/client.h"
#include "dix/hooks.h"
#include "regions/region.h"
#include "proto/misc.h"

// The site policy file ("-sp file") and whether it was given.
extern const char* SecurityPolicyFile;
extern bool SecPolFileInited;

// "-sp file": returns the index after what it consumed, or i when argv[i]
// is not its option.
int XSecurityOptions(int argc, char* argv[], int i);



