// What the server core asks of SECURITY.
#pragma once

#include "dix/client.h"
#include "regions/region.h"
#include "proto/misc.h"

// The site policy file ("-sp file") and whether it was given.
extern const char* SecurityPolicyFile;
extern bool SecPolFileInited;

// "-sp file": returns the index after what it consumed, or i when argv[i]
// is not its option.
int XSecurityOptions(int argc, char* argv[], int i);

// Property access of a client: access bits 1 read, 2 write, 4 delete.
enum : int { SecurityAllowOperation = 0, SecurityIgnoreOperation = 1, SecurityErrorOperation = 2 };
int SecurityCheckPropertyAccess(ClientPtr client, WindowPtr window, Atom property, Mask access);

// Audit lines of SECURITY and of host access: written only at audit level
// 4 or more.
void SecurityAudit(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The "sitepolicy" strings of the policy file (NUL-terminated, owned by
// SECURITY) and their number.
char** SecurityGetSitePolicyStrings(int* count);

// Blanks (pixel value 0), in place, the parts of one band of a GetImage that
// lie outside the region an untrusted client may see. The band is the
// drawable's box (x, y, width, height) stored with bytesPerLine bytes a row;
// visible is in drawable coordinates. ZPixmap bands hold the drawable's
// pixels, XYPixmap bands one plane.
void SecurityCensorImage(ClientPtr client, RegionPtr visible, long bytesPerLine, DrawablePtr drawable, int x, int y,
                         int width, int height, unsigned format, char* image);
