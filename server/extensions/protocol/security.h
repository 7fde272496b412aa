// SECURITY: trusted and untrusted clients, the authorizations trusted
// clients make for untrusted ones, and the hooks through which the core
// keeps untrusted clients away from what is not theirs.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "dix/dixutils.h"
#include "dix/hooks.h"
#include "dix/resource.h"
#include "extensions/protocol/secpolicy.h"
#include "os/waitfor.h"
#include "proto/misc.h"

struct SecurityAuthorizationRecord;

// A client's wish to hear of an authorization's revocation. Its resource
// is registered for that client, so it goes when the client goes.
struct SecurityEventClientRecord {
  SecurityEventClientRecord* next;
  XID resource;
  Mask mask;
};

// One generated authorization, the value of a resource of type
// SecurityAuthorizationResType whose ID is the authorization's.
struct SecurityAuthorizationRecord {
  XID id;
  uint32_t timeout;           // seconds it may stay unused; 0: never expires
  uint32_t trustLevel;        // of the clients that connect with it
  XID group;                  // application group they join; 0 for none
  uint32_t refcnt;            // running clients that connected with it
  uint32_t secondsRemaining;  // to wait after the current timer round
  OsTimerPtr timer;
  SecurityEventClientRecord* eventClients;
};

// The resource types of this generation (0 while SECURITY is not running).
extern RESTYPE SecurityAuthorizationResType;
extern RESTYPE RTEventClient;
// The first error and event codes of the extension.
extern int SecurityErrorBase;
extern int SecurityEventBase;

// Another module may veto the group of a new authorization: its callbacks
// get a SecurityValidateGroupInfo and set valid.
struct SecurityValidateGroupInfo {
  XID group;
  bool valid;
};
extern CallbackListPtr SecurityValidateGroupCallback;

// The longest time one timer round waits, in seconds: milliseconds are
// counted in 32 bits.
inline constexpr uint32_t SecurityMaxTimerSeconds = 4294967;
// The first round of an expiry timer for the timeout (in ms), and the
// seconds still to wait after it.
struct SecurityTimerRound {
  uint32_t millis;
  uint32_t secondsRemaining;
};
constexpr SecurityTimerRound SecurityTimerRoundFor(uint32_t seconds) {
  if (seconds <= SecurityMaxTimerSeconds) return {seconds * 1000u, 0};
  return {SecurityMaxTimerSeconds * 1000u, seconds - SecurityMaxTimerSeconds};
}

// The access hook installed for untrusted clients: the resource when the
// client may use it for the current request, else null.
void* SecurityCheckResourceIDAccess(ClientPtr client, XID id, RESTYPE rtype, Mask accessMode, void* resource);
