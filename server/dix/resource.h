// The resource database: every object a client can name by a resource ID is
// registered here under its ID and a resource type. One hash table per
// client slot; freeing always runs through the delete procedure of the
// entry's type.
#pragma once

#include <cstdint>

#include "dix/client.h"
#include "proto/misc.h"

// A resource type: the type number in the bits below TypeMask's top, class
// bits above.
using RESTYPE = uint32_t;

// Class bits.
inline constexpr RESTYPE RC_CACHED = 0x80000000;       // may be a client's last drawable / last GC
inline constexpr RESTYPE RC_DRAWABLE = 0x40000000;     // a window or a pixmap
inline constexpr RESTYPE RC_NEVERRETAIN = 0x20000000;  // freed at close-down whatever the close-down mode
inline constexpr RESTYPE RC_LASTPREDEF = RC_NEVERRETAIN;
inline constexpr RESTYPE RC_ANY = 0xFFFFFFFF;  // class look-up: any type

// Built-in types.
inline constexpr RESTYPE RT_NONE = 0;
inline constexpr RESTYPE RT_WINDOW = 1 | RC_CACHED | RC_DRAWABLE;
inline constexpr RESTYPE RT_PIXMAP = 2 | RC_CACHED | RC_DRAWABLE;
inline constexpr RESTYPE RT_GC = 3 | RC_CACHED;
inline constexpr RESTYPE RT_FONT = 4;
inline constexpr RESTYPE RT_CURSOR = 5;
inline constexpr RESTYPE RT_COLORMAP = 6;
inline constexpr RESTYPE RT_CMAPENTRY = 7;
inline constexpr RESTYPE RT_OTHERCLIENT = 8 | RC_NEVERRETAIN;
inline constexpr RESTYPE RT_PASSIVEGRAB = 9 | RC_NEVERRETAIN;
inline constexpr RESTYPE RT_LASTPREDEF = 9;

// The ID a client may never name: no resource, no cache entry.
inline constexpr XID INVALID = 0;

// Delete procedure of a type: called with the value and the ID under which
// it was registered. Its result is not used.
using DeleteType = int (*)(void* value, XID id);

// One registration.
struct ResourceEntry {
  ResourceEntry* next;
  XID id;
  RESTYPE type;
  void* value;
};

// The table of one client slot.
struct ClientResourceTable {
  ResourceEntry** heads;  // bucketCount chains; null while the slot is out of use
  int entryCount;
  // Bumped by every add, removal and rebuild: a walk that called out (a
  // delete procedure, a visitor) compares it to know whether the chains it
  // holds pointers into may have changed. The entry count cannot tell: a
  // procedure may free one entry and add another.
  uint32_t changes;
  int bucketCount;  // 0 while out of use, else 64 .. 2^MAXHASHSIZE
  int hashBits;     // 6 .. MAXHASHSIZE
  XID nextServerId;
  XID serverIdEnd;
  XID nextClientId;  // IDs at or above it are known to be free
};

inline constexpr int INITBUCKETS = 64;
inline constexpr int INITHASHSIZE = 6;
// A table doubles as it fills; past 2^21 buckets (as many as an ID's own
// part has values) a bigger one would not shorten the chains.
inline constexpr int MAXHASHSIZE = 21;

extern ClientResourceTable clientTable[MAXCLIENTS];
extern DeleteType* DeleteFuncs;
extern Atom* ResourceNames;
extern RESTYPE lastResourceType;
extern RESTYPE lastResourceClass;
extern RESTYPE TypeMask;

// ---- Set-up and types ---------------------------------------------------
bool InitClientResources(ClientPtr client);
RESTYPE CreateNewResourceType(DeleteType deleteFunc);
RESTYPE CreateNewResourceClass();
void RegisterResourceName(RESTYPE type, const char* name);

// ---- Adding, changing, freeing --------------------------------------------
bool Darwin_X_AddResource(XID id, RESTYPE type, void* value);
inline bool AddResource(XID id, RESTYPE type, void* value) { return Darwin_X_AddResource(id, type, value); }
bool ChangeResourceValue(XID id, RESTYPE type, void* value);
void FreeResource(XID id, RESTYPE skipDeleteFuncType);
void FreeResourceByType(XID id, RESTYPE type, bool skipFree);
void FreeClientNeverRetainResources(ClientPtr client);
void FreeClientResources(ClientPtr client);
void FreeAllResources();

// ---- Look-ups ---------------------------------------------------------------
void* SecurityLookupIDByType(ClientPtr client, XID id, RESTYPE rtype, Mask accessMode);
void* SecurityLookupIDByClass(ClientPtr client, XID id, RESTYPE classes, Mask accessMode);
inline void* LookupIDByType(XID id, RESTYPE rtype) { return SecurityLookupIDByType(nullptr, id, rtype, 0); }
inline void* LookupIDByClass(XID id, RESTYPE classes) { return SecurityLookupIDByClass(nullptr, id, classes, 0); }

using FindResType = void (*)(void* value, XID id, void* closure);
using FindAllRes = void (*)(void* value, XID id, RESTYPE type, void* closure);
using FindComplexResType = bool (*)(void* value, XID id, void* closure);
void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType func, void* closure);
void FindAllClientResources(ClientPtr client, FindAllRes func, void* closure);
void* LookupClientResourceComplex(ClientPtr client, RESTYPE type, FindComplexResType func, void* closure);

// ---- IDs ------------------------------------------------------------------
XID FakeClientID(int client);
bool LegalNewID(XID id, ClientPtr client);
void GetXIDRange(int client, bool server, XID* minp, XID* maxp);
unsigned GetXIDList(ClientPtr client, unsigned count, XID* pids);

// ---- Look-ups of windows, drawables and clients (with the per-client
// drawable cache and the untrusted clients' access check) -------------------
WindowPtr SecurityLookupWindow(XID id, ClientPtr client, Mask accessMode);
WindowPtr LookupWindow(XID id, ClientPtr client);
DrawablePtr SecurityLookupDrawable(XID id, ClientPtr client, Mask accessMode);
DrawablePtr LookupDrawable(XID id, ClientPtr client);
ClientPtr LookupClient(XID id, ClientPtr client);

// ---- Delete procedures of the built-in types and the hooks the database
// calls, each defined with the module that owns the object ---------------------
int DeleteWindow(void* value, XID id);
int dixDestroyPixmap(void* value, XID id);
int FreeGC(void* value, XID id);
int CloseFont(void* value, XID id);
int FreeCursor(void* value, XID id);
int FreeColormap(void* value, XID id);
int FreeClientPixels(void* value, XID id);
int OtherClientGone(void* value, XID id);
int DeletePassiveGrab(void* value, XID id);
void FlushClientCaches(XID id);
void HandleSaveSet(ClientPtr client);
