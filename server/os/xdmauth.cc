// XDM-AUTHORIZATION-1: a client proves that it holds a DES key by sending a
// 24-byte authenticator encrypted with it (rho, its identity, the time and
// six zero bytes). Accepted authenticators are remembered for a while so
// that none is accepted twice.
//
// XDM-AUTHENTICATION-1: the server and a display manager share a private
// key; the server proves itself with rho encrypted under it, checks the
// manager's answer, and decrypts the XDM-AUTHORIZATION-1 key handed over.
#include <cstdlib>
#include <cstring>
#include <ctime>

#define HASXDMAUTH 1
#include <X11/Xdmcp.h>

#include "os/auth.h"
#include "os/os.h"

namespace {

constexpr int kAuthenticatorLength = 24;
// Remembered authenticators are dropped this far from the common clock;
// an authenticator this far from it is refused. The first is the larger,
// so an authenticator is refused for its time before it is forgotten.
constexpr int64_t kForgetAfterSeconds = 1500;
constexpr int64_t kTimeWindowSeconds = 1200;

struct XdmAuthorizationRec {
  XdmAuthorizationRec* next;
  unsigned char rhokey[16];  // rho, then the DES key (its first byte 0)
  XID id;
  unsigned char* rho() { return rhokey; }
  unsigned char* key() { return rhokey + 8; }
};

struct XdmClientAuthRec {
  XdmClientAuthRec* next;
  unsigned char rho[8];
  unsigned char client[6];
  int32_t time;
};

XdmAuthorizationRec* xdmAuth = nullptr;      // newest first
XdmClientAuthRec* xdmClients = nullptr;      // newest first
unsigned char privateKey[8];                 // XDM-AUTHENTICATION-1 key ("-cookie")
unsigned char rho[8];                        // made at XDMCP start-up
bool authFromXDMCP = false;
int64_t clockOffset = 0;  // seconds the clients' clock is ahead of ours
bool gotClock = false;

void FreeClients() {
  while (XdmClientAuthRec* c = xdmClients) {
    xdmClients = c->next;
    Xfree(c);
  }
}

// Forgets the authenticators too far from the common clock to be
// accepted again anyway.
void XdmClientAuthTimeout(int64_t now) {
  for (XdmClientAuthRec** link = &xdmClients; *link;) {
    XdmClientAuthRec* c = *link;
    if (std::llabs(now - c->time) > kForgetAfterSeconds) {
      *link = c->next;
      Xfree(c);
    } else {
      link = &c->next;
    }
  }
}

void Refuse(const char** reason, const char* text) {
  if (reason) *reason = text;
}

// Checks a decrypted authenticator against the rho of one key; the new
// remembered-client record, or null (with a reason when one is asked for).
XdmClientAuthRec* XdmAuthorizationValidate(const unsigned char* plain, int length, const unsigned char* keyRho,
                                           const char** reason) {
  if (length != kAuthenticatorLength) {
    Refuse(reason, "Bad XDM authorization key length");
    return nullptr;
  }
  auto* client = static_cast<XdmClientAuthRec*>(Xalloc(sizeof(XdmClientAuthRec)));
  if (!client) return nullptr;
  client->next = nullptr;
  std::memcpy(client->rho, plain, 8);
  std::memcpy(client->client, plain + 8, 6);
  client->time = static_cast<int32_t>((uint32_t{plain[14]} << 24) | (uint32_t{plain[15]} << 16) |
                                      (uint32_t{plain[16]} << 8) | uint32_t{plain[17]});
  if (std::memcmp(client->rho, keyRho, 8) != 0) {
    Xfree(client);
    Refuse(reason, "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)");
    return nullptr;
  }
  for (int i = 18; i < kAuthenticatorLength; i++) {
    if (plain[i] != 0) {
      Xfree(client);
      Refuse(reason, "Invalid XDM-AUTHORIZATION-1 key (failed NULL check)");
      return nullptr;
    }
  }
  int64_t now = static_cast<int64_t>(std::time(nullptr));
  if (!gotClock) {
    // The first authenticator that gets this far defines the common clock.
    clockOffset = client->time - now;
    gotClock = true;
  }
  now += clockOffset;
  XdmClientAuthTimeout(now);
  if (std::llabs(client->time - now) > kTimeWindowSeconds) {
    Xfree(client);
    Refuse(reason, "Excessive XDM-AUTHORIZATION-1 time offset");
    return nullptr;
  }
  for (XdmClientAuthRec* existing = xdmClients; existing; existing = existing->next) {
    if (std::memcmp(existing->rho, client->rho, 8) == 0 && std::memcmp(existing->client, client->client, 6) == 0 &&
        existing->time == client->time) {
      Xfree(client);
      Refuse(reason, "XDM authorization key matches an existing client!");
      return nullptr;
    }
  }
  return client;
}

// Decrypts the data with each key in turn, newest first, until one gives
// a valid authenticator: its record, the validated client through *client
// (the caller keeps or frees it), or null.
XdmAuthorizationRec* FindAuthorization(uint16_t data_length, const char* data, XdmClientAuthRec** client,
                                       const char** reason) {
  if (data_length == 0 || data_length % 8 != 0) return nullptr;
  auto* plain = static_cast<unsigned char*>(Xalloc(data_length));
  if (!plain) return nullptr;
  // The decryption only reads its input.
  auto* input = reinterpret_cast<unsigned char*>(const_cast<char*>(data));
  for (XdmAuthorizationRec* auth = xdmAuth; auth; auth = auth->next) {
    XdmcpUnwrap(input, auth->key(), plain, data_length);
    if ((*client = XdmAuthorizationValidate(plain, data_length, auth->rho(), reason))) {
      Xfree(plain);
      return auth;
    }
  }
  Xfree(plain);
  return nullptr;
}

// The rho and key an 8- or 16-byte datum names, as XdmAddCookie and
// XdmRemoveCookie read it; false for other lengths.
bool SplitRhoKey(uint16_t data_length, const char* data, unsigned char out[16]) {
  if (data_length == 8) {
    std::memcpy(out, rho, 8);
    std::memcpy(out + 8, data, 8);
    return true;
  }
  if (data_length == 16) {
    std::memcpy(out, data, 16);
    return true;
  }
  return false;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---- XDM-AUTHORIZATION-1 ------------------------------------------------------------

int XdmAddCookie(uint16_t data_length, const char* data, XID id) {
  unsigned char rhokey[16];
  if (data_length == 16 && authFromXDMCP) {
    // A key from the display manager: 8 key bytes and 8 of no use here.
    std::memcpy(rhokey, rho, 8);
    std::memcpy(rhokey + 8, data, 8);
    rhokey[8] = 0;
  } else {
    if (!SplitRhoKey(data_length, data, rhokey)) return 0;
    if (rhokey[8] != 0) return 0;
  }
  auto* auth = static_cast<XdmAuthorizationRec*>(Xalloc(sizeof(XdmAuthorizationRec)));
  if (!auth) return 0;
  std::memcpy(auth->rhokey, rhokey, sizeof rhokey);
  auth->id = id;
  auth->next = xdmAuth;
  xdmAuth = auth;
  return 1;
}

XID XdmCheckCookie(uint16_t data_length, const char* data, ClientPtr, const char** reason) {
  XdmClientAuthRec* client = nullptr;
  XdmAuthorizationRec* auth = FindAuthorization(data_length, data, &client, reason);
  if (!auth) return AuthNoMatch;
  client->next = xdmClients;
  xdmClients = client;
  return auth->id;
}

XID XdmToID(uint16_t data_length, const char* data) {
  XdmClientAuthRec* client = nullptr;
  XdmAuthorizationRec* auth = FindAuthorization(data_length, data, &client, nullptr);
  if (!auth) return AuthNoMatch;
  Xfree(client);
  return auth->id;
}

int XdmFromID(XID id, uint16_t* data_length, char** data) {
  for (XdmAuthorizationRec* auth = xdmAuth; auth; auth = auth->next) {
    if (auth->id == id) {
      *data_length = sizeof auth->rhokey;
      *data = reinterpret_cast<char*>(auth->rhokey);
      return 1;
    }
  }
  return 0;
}

int XdmRemoveCookie(uint16_t data_length, const char* data) {
  unsigned char rhokey[16];
  if (!SplitRhoKey(data_length, data, rhokey)) return 0;
  for (XdmAuthorizationRec** link = &xdmAuth; *link; link = &(*link)->next) {
    XdmAuthorizationRec* auth = *link;
    if (std::memcmp(auth->rhokey, rhokey, sizeof rhokey) == 0) {
      *link = auth->next;
      Xfree(auth);
      return 1;
    }
  }
  return 0;
}

int XdmResetCookie() {
  while (XdmAuthorizationRec* auth = xdmAuth) {
    xdmAuth = auth->next;
    Xfree(auth);
  }
  FreeClients();
  return 1;
}

// ---- XDM-AUTHENTICATION-1 -------------------------------------------------------------

void XdmAuthenticationSetKey(const char* cookie, int cookie_length) {
  std::memset(privateKey, 0, sizeof privateKey);
  if (cookie_length >= 2 && cookie[0] == '0' && (cookie[1] == 'x' || cookie[1] == 'X')) {
    // Up to 16 hexadecimal digits, two to a key byte from byte 0; a final
    // odd digit is ignored.
    int h = (cookie_length < 18 ? cookie_length : 18) - 2;
    const char* p = cookie + 2;
    for (size_t i = 0; h >= 2 && i < sizeof privateKey; i++, p += 2, h -= 2) {
      const int high = HexValue(p[0]);
      const int low = HexValue(p[1]);
      if (high < 0 || low < 0) break;
      privateKey[i] = static_cast<unsigned char>((high << 4) | low);
    }
  } else {
    // Text: up to seven bytes in key bytes 1 to 7.
    const int n = cookie_length < 7 ? (cookie_length > 0 ? cookie_length : 0) : 7;
    std::memcpy(privateKey + 1, cookie, static_cast<size_t>(n));
  }
  XdmcpGenerateKey(reinterpret_cast<XdmAuthKeyPtr>(rho));
}

bool XdmAuthenticationGenerator(ARRAY8* privateData, ARRAY8* outgoingData, int packet_type) {
  (void)privateData;
  outgoingData->length = 0;
  outgoingData->data = nullptr;
  if (packet_type == REQUEST && XdmcpAllocARRAY8(outgoingData, 8)) XdmcpWrap(rho, privateKey, outgoingData->data, 8);
  return true;
}

bool XdmAuthenticationValidator(ARRAY8* privateData, ARRAY8* incomingData, int packet_type) {
  (void)privateData;
  if (incomingData->length > 0 && incomingData->data)
    XdmcpUnwrap(incomingData->data, privateKey, incomingData->data, incomingData->length);
  if (packet_type != ACCEPT || incomingData->length != 8) return false;
  XdmcpDecrementKey(reinterpret_cast<XdmAuthKeyPtr>(incomingData->data));
  return std::memcmp(incomingData->data, rho, 8) == 0;
}

bool XdmAuthenticationAddAuth(int name_len, const char* name, int data_len, char* data) {
  if (data_len <= 0 || data_len > UINT16_MAX) return false;
  XdmcpUnwrap(reinterpret_cast<unsigned char*>(data), privateKey, reinterpret_cast<unsigned char*>(data), data_len);
  authFromXDMCP = true;
  const int added = AddAuthorization(static_cast<unsigned>(name_len), name, static_cast<unsigned>(data_len), data);
  authFromXDMCP = false;
  return added != 0;
}

const unsigned char* XdmAuthenticationPrivateKey() { return privateKey; }
const unsigned char* XdmAuthenticationRho() { return rho; }
