// SECURITY wire records (version 1.0): trusted clients make authorizations
// for untrusted ones and revoke them.
#pragma once

#include <cstdint>

inline constexpr const char* SecurityExtensionName = "SECURITY";
inline constexpr uint16_t SecurityMajorVersion = 1;
inline constexpr uint16_t SecurityMinorVersion = 0;

enum : uint8_t {
  X_SecurityQueryVersion = 0,
  X_SecurityGenerateAuthorization = 1,
  X_SecurityRevokeAuthorization = 2,
};

// The value-mask bits of GenerateAuthorization, in the order of the values.
inline constexpr uint32_t XSecurityTimeout = 1u << 0;
inline constexpr uint32_t XSecurityTrustLevel = 1u << 1;
inline constexpr uint32_t XSecurityGroup = 1u << 2;
inline constexpr uint32_t XSecurityEventMask = 1u << 3;
inline constexpr uint32_t XSecurityAllAuthorizationAttributes =
    XSecurityTimeout | XSecurityTrustLevel | XSecurityGroup | XSecurityEventMask;

// The event-mask bit and the event and errors, relative to the extension's
// first codes.
inline constexpr uint32_t XSecurityAuthorizationRevokedMask = 1u << 0;
inline constexpr int XSecurityAuthorizationRevoked = 0;
inline constexpr int XSecurityNumberEvents = 1;
inline constexpr int XSecurityBadAuthorization = 0;
inline constexpr int XSecurityBadAuthorizationProtocol = 1;
inline constexpr int XSecurityNumberErrors = 2;

struct xSecurityQueryVersionReq {
  uint8_t reqType;
  uint8_t securityReqType;  // 0
  uint16_t length;          // 2
  uint16_t majorVersion;
  uint16_t minorVersion;
};
static_assert(sizeof(xSecurityQueryVersionReq) == 8);

struct xSecurityQueryVersionReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // 0
  uint16_t majorVersion;
  uint16_t minorVersion;
  uint8_t pad[20];
};
static_assert(sizeof(xSecurityQueryVersionReply) == 32);

// Followed by the protocol name and the protocol data, each padded to 4
// bytes, then one 32-bit value per bit of valueMask.
struct xSecurityGenerateAuthorizationReq {
  uint8_t reqType;
  uint8_t securityReqType;  // 1
  uint16_t length;
  uint16_t nbytesAuthProto;
  uint16_t nbytesAuthData;
  uint32_t valueMask;
};
static_assert(sizeof(xSecurityGenerateAuthorizationReq) == 12);

// Followed by the authorization data, padded to 4 bytes.
struct xSecurityGenerateAuthorizationReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;  // the data in 4-byte units
  uint32_t authId;
  uint16_t dataLength;
  uint8_t pad[18];
};
static_assert(sizeof(xSecurityGenerateAuthorizationReply) == 32);

struct xSecurityRevokeAuthorizationReq {
  uint8_t reqType;
  uint8_t securityReqType;  // 2
  uint16_t length;          // 2
  uint32_t authId;
};
static_assert(sizeof(xSecurityRevokeAuthorizationReq) == 8);

struct xSecurityAuthorizationRevokedEvent {
  uint8_t type;
  uint8_t detail;
  uint16_t sequenceNumber;
  uint32_t authId;
  uint8_t pad[24];
};
static_assert(sizeof(xSecurityAuthorizationRevokedEvent) == 32);
