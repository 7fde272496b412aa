// XC-QUERY-SECURITY-1: a client (typically a proxy) asks, before its real
// connection set-up, whether the server's site policy suits it. On success
// it is told to authenticate and may then send a new connection prefix on
// the same connection.
#include <cstring>

#include "os/access.h"
#include "os/auth.h"
#include "os/input.h"
#include "os/output.h"
#include "proto/swaplayout.h"
#include "proto/xproto.h"
#include "dix/hooks.h"

namespace {

constexpr uint8_t kExtensionPolicyBit = 1 << 0;
constexpr uint8_t kSitePolicyBit = 1 << 1;

XID Refuse(const char** reason, const char* text) {
  *reason = text;
  return AuthNoMatch;
}

// Whether a policy name equals one of the site's policy strings.
bool IsSitePolicy(const unsigned char* name, size_t length) {
  int count = 0;
  char** policies = SecurityGetSitePolicyStrings(&count);
  for (int i = 0; policies && i < count; i++)
    if (std::strlen(policies[i]) == length && std::memcmp(policies[i], name, length) == 0) return true;
  return false;
}

}  // namespace

XID AuthSecurityCheck(uint16_t data_length, const char* data, ClientPtr client, const char** reason) {
  if (client->state == ClientStateCheckedSecurity) return Refuse(reason, "repeated security check not permitted");

  if (data_length == 0) {
    if (!GetAccessControl()) return Refuse(reason, "server host access control is disabled");
  } else {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const uint8_t policyMask = *p++;
    size_t left = data_length - 1u;
    if (left == 1) return Refuse(reason, "invalid policy specification");
    if (policyMask & kExtensionPolicyBit) return Refuse(reason, "security policy not implemented");
    if (policyMask & kSitePolicyBit) {
      if (left < 2) return Refuse(reason, "invalid policy specification");
      const bool permit = p[0] == 0;
      int nPolicies = p[1];
      p += 2;
      left -= 2;
      bool found = false;
      while (nPolicies-- > 0) {
        if (left == 0) return Refuse(reason, "invalid policy specification");
        const size_t length = *p++;
        left--;
        if (length > left) return Refuse(reason, "invalid policy specification");
        if (!found) found = IsSitePolicy(p, length);
        p += length;
        left -= length;
      }
      if (permit != found) return Refuse(reason, "policy violation");
    }
    if (left > 0) return Refuse(reason, "invalid policy specification");
  }

  // Accepted: the client is told to authenticate, and its next connection
  // prefix is read as a new set-up through a 4-byte request header that
  // covers itself and the 12-byte prefix.
  client->state = ClientStateCheckingSecurity;
  xConnSetupPrefix csp{};
  csp.success = 2;  // Authenticate
  csp.lengthReason = 0;
  csp.majorVersion = X_PROTOCOL;
  csp.minorVersion = X_PROTOCOL_REVISION;
  csp.length = 0;
  if (client->swapped) {  // the prefix's three 16-bit fields
    SwapInPlace(csp.majorVersion);
    SwapInPlace(csp.minorVersion);
    SwapInPlace(csp.length);
  }
  WriteToClient(client, sizeof csp, reinterpret_cast<const char*>(&csp));
  client->swapped = false;
  xReq fake{};
  fake.reqType = 1;
  fake.length = static_cast<uint16_t>((sizeof(xReq) + sizeof(xConnClientPrefix)) >> 2);
  if (!InsertFakeRequest(client, &fake, sizeof fake)) return Refuse(reason, "internal error");
  return 0;
}
