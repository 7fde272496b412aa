// MIT-MAGIC-COOKIE-1: a shared secret that the client presents as it is.
// Cookies come from the authority file, from SECURITY or from the
// generator; the server holds none of its own.
#include <cstring>

#include "os/auth.h"
#include "os/os.h"

namespace {

struct MitAuthRec {
  MitAuthRec* next;
  uint16_t len;
  char* data;  // private copy
  XID id;
};

MitAuthRec* mit_auth = nullptr;  // newest first

// The first entry whose cookie equals the data. Every entry of the same
// length is compared in full, so the time taken tells nothing about how
// much of a guess was right.
MitAuthRec* FindCookie(uint16_t data_length, const char* data) {
  MitAuthRec* found = nullptr;
  for (MitAuthRec* auth = mit_auth; auth; auth = auth->next)
    if (auth->len == data_length && AuthConstantTimeEqual(auth->data, data, data_length) && !found) found = auth;
  return found;
}

}  // namespace

int MitAddCookie(uint16_t data_length, const char* data, XID id) {
  // An empty cookie would admit every client that sends none.
  if (data_length == 0) return 0;
  auto* auth = static_cast<MitAuthRec*>(Xalloc(sizeof(MitAuthRec)));
  if (!auth) return 0;
  auth->data = static_cast<char*>(Xalloc(data_length));
  if (!auth->data) {
    Xfree(auth);
    return 0;
  }
  std::memcpy(auth->data, data, data_length);
  auth->len = data_length;
  auth->id = id;
  auth->next = mit_auth;
  mit_auth = auth;
  return 1;
}

XID MitCheckCookie(uint16_t data_length, const char* data, ClientPtr, const char** reason) {
  if (data_length > 0)
    if (MitAuthRec* auth = FindCookie(data_length, data)) return auth->id;
  if (reason) *reason = "Invalid MIT-MAGIC-COOKIE-1 key";
  return AuthNoMatch;
}

XID MitToID(uint16_t data_length, const char* data) {
  if (data_length == 0) return AuthNoMatch;
  MitAuthRec* auth = FindCookie(data_length, data);
  return auth ? auth->id : AuthNoMatch;
}

int MitFromID(XID id, uint16_t* data_length, char** data) {
  for (MitAuthRec* auth = mit_auth; auth; auth = auth->next) {
    if (auth->id == id) {
      *data_length = auth->len;
      *data = auth->data;
      return 1;
    }
  }
  return 0;
}

int MitRemoveCookie(uint16_t data_length, const char* data) {
  if (data_length == 0) return 0;
  MitAuthRec* target = FindCookie(data_length, data);
  if (!target) return 0;
  for (MitAuthRec** link = &mit_auth; *link; link = &(*link)->next) {
    if (*link == target) {
      *link = target->next;
      break;
    }
  }
  Xfree(target->data);
  Xfree(target);
  return 1;
}

int MitResetCookie() {
  while (MitAuthRec* auth = mit_auth) {
    mit_auth = auth->next;
    Xfree(auth->data);
    Xfree(auth);
  }
  return 0;
}

XID MitGenerateCookie(unsigned data_length, const char* data, XID id, unsigned* data_length_return,
                      char** data_return) {
  // One buffer for the whole run; the caller copies the cookie before the
  // next generation. The caller's bytes are mixed in, then the system's
  // random bytes, which alone make the cookie unguessable.
  static char cookie[16];
  for (unsigned i = 0; i < data_length; i++)
    cookie[i % sizeof cookie] = static_cast<char>(static_cast<unsigned char>(cookie[i % sizeof cookie]) +
                                                  static_cast<unsigned char>(data[i]));
  if (!GenerateRandomData(sizeof cookie, cookie)) return AuthNoMatch;
  if (!MitAddCookie(sizeof cookie, cookie, id)) return AuthNoMatch;
  *data_length_return = sizeof cookie;
  *data_return = cookie;
  return id;
}
