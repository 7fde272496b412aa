// SECURITY: trusted and untrusted clients. Until the extension is built
// every client is trusted, so every property access is allowed; the policy
// file option is accepted and kept.
#include "extensions/protocol/security.h"

#include <cstdarg>
#include <cstring>

#include "os/connection.h"
#include "os/os.h"
#include "extensions/extinit.h"

const char* SecurityPolicyFile = nullptr;
bool SecPolFileInited = false;

void SecurityExtensionInit() {}

int XSecurityOptions(int argc, char* argv[], int i) {
  if (std::strcmp(argv[i], "-sp") != 0) return i;
  if (i + 1 < argc) {
    SecurityPolicyFile = argv[i + 1];
    SecPolFileInited = true;
    return i + 2;
  }
  return i + 1;
}

void SecurityAudit(const char* format, ...) {
  if (auditTrailLevel < 4) return;
  va_list args;
  va_start(args, format);
  VAuditF(format, args);
  va_end(args);
}

char** SecurityGetSitePolicyStrings(int* count) {
  // No policy file is read yet: no site policies.
  *count = 0;
  return nullptr;
}

int SecurityCheckPropertyAccess(ClientPtr client, WindowPtr, Atom, Mask) {
  (void)client;
  return SecurityAllowOperation;
}
