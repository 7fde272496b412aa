// The resource database. Each client slot has a chained hash table that
// starts at 64 buckets and doubles as it fills (GrowthPoint), so that
// clients with hundreds of thousands of pixmaps, glyphs or pictures keep
// short chains; entries are allocated one by one and pushed at
// the head of their bucket.
#include "dix/resource.h"

#include <cstring>

#include "dix/atom.h"
#include "os/os.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/screen.h"

ClientResourceTable clientTable[MAXCLIENTS];
DeleteType* DeleteFuncs = nullptr;
Atom* ResourceNames = nullptr;
RESTYPE lastResourceType;
RESTYPE lastResourceClass;
RESTYPE TypeMask;

namespace {

constexpr XID kServerIdLow = 32;  // the server client's own made IDs start here
constexpr XID kClientPartMask = RESOURCE_ID_MASK;

XID ClientBase(int slot) { return static_cast<XID>(slot) << CLIENTOFFSET; }

// First server-made ID of a slot.
XID ServerIdStart(int slot) { return ClientBase(slot) | (slot == 0 ? kServerIdLow : SERVER_BIT); }

// Bucket of an ID for the table's hash size. Only the ID's own part counts.
// From 9 bits on, one fold covers the 21 bits of that part; a client's IDs
// are mostly consecutive, so they spread evenly over the buckets.
int Hash(XID id, int hashBits) {
  XID c = id & kClientPartMask;
  switch (hashBits) {
    case 6:
      return static_cast<int>((c ^ (c >> 6) ^ (c >> 12)) & 0x3F);
    case 7:
      return static_cast<int>((c ^ (c >> 7) ^ (c >> 13)) & 0x7F);
    case 8:
      return static_cast<int>((c ^ (c >> 8) ^ (c >> 16)) & 0xFF);
  }
  return static_cast<int>((c ^ (c >> hashBits)) & ((XID{1} << hashBits) - 1));
}

// Entries at which a table of this many buckets doubles: four per bucket
// up to 2048 buckets, one per bucket from there on. The large tables are
// those of clients with very many pixmaps, glyphs or pictures, whose every
// request looks them up; their bucket arrays cost at most 16 bytes per
// entry beside the entries' own 24.
int GrowthPoint(int bucketCount) { return bucketCount < 2048 ? 4 * bucketCount : bucketCount; }

ResourceEntry** BucketOf(ClientResourceTable& table, XID id) { return &table.heads[Hash(id, table.hashBits)]; }

// The table of the ID's slot, or null when the slot is out of use.
ClientResourceTable* TableInUse(XID id) {
  ClientResourceTable& table = clientTable[CLIENT_ID(id)];
  return table.bucketCount ? &table : nullptr;
}

void CallDelete(ResourceEntry* entry) { DeleteFuncs[entry->type & TypeMask](entry->value, entry->id); }

// Doubles the bucket array, keeping the relative order of the entries of
// each new bucket: the old entries are taken from the last bucket's tail
// back to the first bucket's head and pushed at the heads of their new
// buckets, which needs no array of tails beside the new heads. Growth is an
// optimisation: without memory the table stays as it is.
void RebuildTable(ClientResourceTable& table) {
  int newCount = table.bucketCount * 2;
  auto** heads = static_cast<ResourceEntry**>(Xcalloc(newCount * static_cast<long>(sizeof(ResourceEntry*))));
  if (!heads) return;
  table.hashBits++;
  for (int i = table.bucketCount - 1; i >= 0; i--) {
    // Reverse the chain in place, then move it from its old tail onward.
    ResourceEntry* reversed = nullptr;
    for (ResourceEntry *entry = table.heads[i], *next; entry; entry = next) {
      next = entry->next;
      entry->next = reversed;
      reversed = entry;
    }
    for (ResourceEntry *entry = reversed, *next; entry; entry = next) {
      next = entry->next;
      ResourceEntry** head = &heads[Hash(entry->id, table.hashBits)];
      entry->next = *head;
      *head = entry;
    }
  }
  Xfree(table.heads);
  table.bucketCount = newCount;
  table.heads = heads;
  table.changes++;
}

// Unlinks an entry (its chain link is *prev), runs its delete procedure
// unless its type is the skipped one, and frees it. Unlinked first, so that
// the procedure cannot find it again. True when the procedure changed the
// table: then any pointer into the chains may be stale (the entry it sits
// in freed, the bucket array rebuilt).
bool RemoveEntry(ClientResourceTable& table, ResourceEntry** prev, RESTYPE skipDeleteType) {
  ResourceEntry* entry = *prev;
  *prev = entry->next;
  table.entryCount--;
  const uint32_t changes = ++table.changes;
  if (entry->type & RC_CACHED) FlushClientCaches(entry->id);
  if (entry->type != skipDeleteType) CallDelete(entry);
  Xfree(entry);
  return table.changes != changes;
}

// Frees the entries of one chain that `match` accepts, from the chain's
// head. False when a delete procedure changed the table: the caller looks
// the chain's head up again and starts over (entries already passed over
// are looked at again, none that was freed).
template <typename Match>
bool FreeFromChain(ClientResourceTable& table, int bucket, Match match, RESTYPE skipDeleteType, int& freed) {
  ResourceEntry** prev = &table.heads[bucket];
  while (ResourceEntry* entry = *prev) {
    if (!match(*entry)) {
      prev = &entry->next;
      continue;
    }
    freed++;
    if (RemoveEntry(table, prev, skipDeleteType)) return false;
  }
  return true;
}

// Frees every entry of a client's table that `match` accepts, bucket by
// bucket, the newest first within a bucket. A delete procedure may add
// entries to buckets already walked, or grow the table and so move entries
// into them: a pass during which the table changed is followed by another.
// A procedure that frees the whole table ends the walk.
template <typename Match>
void FreeClientEntries(ClientResourceTable& table, Match match) {
  int freed = 0;
  for (bool changed = true; changed;) {
    changed = false;
    for (int j = 0; j < table.bucketCount; j++)
      while (table.bucketCount && !FreeFromChain(table, j, match, RT_NONE, freed)) changed = true;
  }
}

// Calls `visit` for each entry that `match` accepts, bucket by bucket. When
// the visit changed the table the walk goes on from the head of the bucket:
// it may see entries again, but never one that was freed.
template <typename Match, typename Visit>
void VisitClientEntries(ClientResourceTable& table, Match match, Visit visit) {
  for (int i = 0; i < table.bucketCount; i++) {
    ResourceEntry* entry = table.heads[i];
    while (entry) {
      ResourceEntry* next = entry->next;
      if (match(*entry)) {
        const uint32_t changes = table.changes;
        visit(*entry);
        if (table.changes != changes) next = i < table.bucketCount ? table.heads[i] : nullptr;
      }
      entry = next;
    }
  }
}

// A client that caches a freed drawable falls back to the first root.
void ResetCachedDrawable(XID id) {
  ClientPtr owner = clients[CLIENT_ID(id)];
  if (!owner || owner->lastDrawableId != id) return;
  DrawablePtr root = RootDrawable(0);
  owner->lastDrawable = root;
  owner->lastDrawableId = root ? root->id : INVALID;
}

// Any entry with this ID, of any type; no access check.
bool IdInUse(const ClientResourceTable& table, XID id) {
  for (ResourceEntry* entry = table.heads[Hash(id, table.hashBits)]; entry; entry = entry->next)
    if (entry->id == id) return true;
  return false;
}

// The value of a found entry as the asking client may see it.
void* CheckedValue(ClientPtr client, XID id, RESTYPE type, Mask accessMode, void* value) {
  if (!value || !client) return value;
  if (client->checkAccess) return client->checkAccess(client, id, type, accessMode, value);
  return value;
}

// Ranges in GetXIDRange are cut at registered IDs; 64-bit bounds keep the
// cuts from wrapping at either end of the ID space.
int64_t AvailableID(const ClientResourceTable& table, int64_t low, int64_t high, int64_t good) {
  if (good >= low && good <= high) return good;
  for (int64_t id = low; id <= high; id++)
    if (!IdInUse(table, static_cast<XID>(id))) return id;
  return 0;
}

}  // namespace

// ---- Set-up and types -------------------------------------------------------

bool InitClientResources(ClientPtr client) {
  if (client == serverClient) {
    lastResourceType = RT_LASTPREDEF;
    lastResourceClass = RC_LASTPREDEF;
    TypeMask = RC_LASTPREDEF - 1;
    Xfree(DeleteFuncs);
    DeleteFuncs = static_cast<DeleteType*>(Xalloc((RT_LASTPREDEF + 1) * sizeof(DeleteType)));
    if (!DeleteFuncs) return false;
    std::memcpy(DeleteFuncs, CoreResourceDeleteFuncs, sizeof CoreResourceDeleteFuncs);
    Xfree(ResourceNames);
    ResourceNames = static_cast<Atom*>(Xcalloc((RT_LASTPREDEF + 1) * sizeof(Atom)));
    if (!ResourceNames) return false;
  }
  ClientResourceTable& table = clientTable[client->index];
  auto** heads = static_cast<ResourceEntry**>(Xcalloc(INITBUCKETS * sizeof(ResourceEntry*)));
  if (!heads) return false;
  table.heads = heads;
  table.bucketCount = INITBUCKETS;
  table.entryCount = 0;
  table.hashBits = INITHASHSIZE;
  table.nextServerId = ServerIdStart(client->index);
  table.serverIdEnd = (table.nextServerId | kClientPartMask) + 1;
  table.nextClientId = client->resourceBase;
  return true;
}

RESTYPE CreateNewResourceType(DeleteType deleteFunc) {
  RESTYPE next = lastResourceType + 1;
  if (next & lastResourceClass) return 0;
  long entries = static_cast<long>(next) + 1;
  auto* funcs = static_cast<DeleteType*>(Xrealloc(DeleteFuncs, entries * static_cast<long>(sizeof(DeleteType))));
  if (!funcs) return 0;
  DeleteFuncs = funcs;
  auto* names = static_cast<Atom*>(Xrealloc(ResourceNames, entries * static_cast<long>(sizeof(Atom))));
  if (!names) return 0;
  ResourceNames = names;
  ResourceNames[next] = None;
  lastResourceType = next;
  DeleteFuncs[next] = deleteFunc;
  return next;
}

RESTYPE CreateNewResourceClass() {
  RESTYPE next = lastResourceClass >> 1;
  if (next & lastResourceType) return 0;
  lastResourceClass = next;
  TypeMask = next - 1;
  return next;
}

void RegisterResourceName(RESTYPE type, const char* name) {
  ResourceNames[type & TypeMask] = MakeAtom(name, static_cast<unsigned>(std::strlen(name)), true);
}

// ---- Adding, changing, freeing ------------------------------------------------

bool Darwin_X_AddResource(XID id, RESTYPE type, void* value) {
  int slot = CLIENT_ID(id);
  ClientResourceTable& table = clientTable[slot];
  if (!table.bucketCount) {
    ErrorF("AddResource(%lx, %lx, %lx), client=%d \n", static_cast<unsigned long>(id),
           static_cast<unsigned long>(type), reinterpret_cast<unsigned long>(value), slot);
    FatalError("client not in use\n");
  }
  if (table.entryCount >= GrowthPoint(table.bucketCount) && table.hashBits < MAXHASHSIZE) RebuildTable(table);
  auto* entry = static_cast<ResourceEntry*>(Xalloc(sizeof(ResourceEntry)));
  if (!entry) {
    DeleteFuncs[type & TypeMask](value, id);
    return false;
  }
  ResourceEntry** head = BucketOf(table, id);
  *entry = {*head, id, type, value};
  *head = entry;
  table.entryCount++;
  table.changes++;
  if (!(id & SERVER_BIT) && id >= table.nextClientId) table.nextClientId = id + 1;
  return true;
}

bool ChangeResourceValue(XID id, RESTYPE type, void* value) {
  ClientResourceTable* table = TableInUse(id);
  if (!table) return false;
  for (ResourceEntry* entry = *BucketOf(*table, id); entry; entry = entry->next) {
    if (entry->id == id && entry->type == type) {
      if (type & RC_CACHED) FlushClientCaches(id);
      entry->value = value;
      return true;
    }
  }
  return false;
}

void FreeResource(XID id, RESTYPE skipDeleteFuncType) {
  int freed = 0;
  if (ClientResourceTable* table = TableInUse(id)) {
    // A delete procedure that changed the table may have moved the ID's
    // chain (a growth): its bucket is looked up again for each new start.
    auto sameId = [id](const ResourceEntry& entry) { return entry.id == id; };
    while (table->bucketCount)
      if (FreeFromChain(*table, Hash(id, table->hashBits), sameId, skipDeleteFuncType, freed)) break;
  }
  ResetCachedDrawable(id);
  if (!freed) ErrorF("Freeing resource id=%lX which isn't there.\n", static_cast<unsigned long>(id));
}

void FreeResourceByType(XID id, RESTYPE type, bool skipFree) {
  if (ClientResourceTable* table = TableInUse(id)) {
    for (ResourceEntry** prev = BucketOf(*table, id); ResourceEntry* entry = *prev; prev = &entry->next) {
      if (entry->id == id && entry->type == type) {
        RemoveEntry(*table, prev, skipFree ? type : RT_NONE);
        break;
      }
    }
  }
  ResetCachedDrawable(id);
}

void FreeClientNeverRetainResources(ClientPtr client) {
  if (!client) return;
  FreeClientEntries(clientTable[client->index],
                    [](const ResourceEntry& entry) { return (entry.type & RC_NEVERRETAIN) != 0; });
}

void FreeClientResources(ClientPtr client) {
  if (!client) return;
  HandleSaveSet(client);
  ClientResourceTable& table = clientTable[client->index];
  FreeClientEntries(table, [](const ResourceEntry&) { return true; });
  Xfree(table.heads);
  table.heads = nullptr;
  table.bucketCount = 0;
}

void FreeAllResources() {
  for (int slot = currentMaxClients - 1; slot >= 0; slot--)
    if (clientTable[slot].bucketCount) FreeClientResources(clients[slot]);
}

// ---- Look-ups -----------------------------------------------------------------

void* SecurityLookupIDByType(ClientPtr client, XID id, RESTYPE rtype, Mask accessMode) {
  ClientResourceTable* table = TableInUse(id);
  if (!table) return nullptr;
  for (ResourceEntry* entry = *BucketOf(*table, id); entry; entry = entry->next)
    if (entry->id == id && entry->type == rtype) return CheckedValue(client, id, rtype, accessMode, entry->value);
  return nullptr;
}

void* SecurityLookupIDByClass(ClientPtr client, XID id, RESTYPE classes, Mask accessMode) {
  ClientResourceTable* table = TableInUse(id);
  if (!table) return nullptr;
  for (ResourceEntry* entry = *BucketOf(*table, id); entry; entry = entry->next)
    if (entry->id == id && (entry->type & classes))
      return CheckedValue(client, id, entry->type, accessMode, entry->value);
  return nullptr;
}

void FindClientResourcesByType(ClientPtr client, RESTYPE type, FindResType func, void* closure) {
  if (!client) client = serverClient;
  VisitClientEntries(
      clientTable[client->index], [type](const ResourceEntry& entry) { return !type || entry.type == type; },
      [&](const ResourceEntry& entry) { func(entry.value, entry.id, closure); });
}

void FindAllClientResources(ClientPtr client, FindAllRes func, void* closure) {
  if (!client) client = serverClient;
  VisitClientEntries(
      clientTable[client->index], [](const ResourceEntry&) { return true; },
      [&](const ResourceEntry& entry) { func(entry.value, entry.id, entry.type, closure); });
}

void* LookupClientResourceComplex(ClientPtr client, RESTYPE type, FindComplexResType func, void* closure) {
  if (!client) client = serverClient;
  ClientResourceTable& table = clientTable[client->index];
  for (int i = 0; i < table.bucketCount; i++)
    for (ResourceEntry* entry = table.heads[i]; entry; entry = entry->next)
      if ((!type || entry->type == type) && func(entry->value, entry->id, closure)) return entry->value;
  return nullptr;
}

// ---- IDs ------------------------------------------------------------------------

XID FakeClientID(int client) {
  ClientResourceTable& table = clientTable[client];
  XID id = table.nextServerId++;
  if (id != table.serverIdEnd) return id;
  XID first, last;
  GetXIDRange(client, true, &first, &last);
  if (!first) {
    if (!client) FatalError("FakeClientID: server internal ids exhausted\n");
    // The client is closed at the next opportunity; until then it gets IDs
    // with both top bits set, which no client can choose.
    if (clients[client]) MarkClientException(clients[client]);
    first = ClientBase(client) | 0xC0000000;
    last = first + kClientPartMask;
  }
  table.nextServerId = first + 1;
  table.serverIdEnd = last + 1;
  return first;
}

bool LegalNewID(XID id, ClientPtr client) {
  const ClientResourceTable& table = clientTable[client->index];
  // XINERAMA hands out server-made IDs of the client's slot; they count as
  // the client's own. The range ends at the slot's last ID: one further
  // would be the next slot's first.
  if (!noPanoramiXExtension) {
    XID minid = ServerIdStart(client->index);
    XID maxid = table.nextServerId | kClientPartMask;
    if (id >= minid && id <= maxid) return true;
  }
  if ((id & (RESOURCE_CLIENT_MASK | 0xE0000000)) != client->resourceBase) return false;
  if (id >= table.nextClientId) return true;
  return !SecurityLookupIDByClass(nullptr, id, RC_ANY, 0);
}

void GetXIDRange(int client, bool server, XID* minp, XID* maxp) {
  const ClientResourceTable& table = clientTable[client];
  int64_t low = ClientBase(client);
  if (server) low |= (client == 0 ? kServerIdLow : SERVER_BIT);
  int64_t high = low | kClientPartMask;
  int64_t good = 0;
  for (int i = 0; i < table.bucketCount; i++) {
    for (ResourceEntry* entry = table.heads[i]; entry; entry = entry->next) {
      int64_t id = entry->id;
      if (id < low || id > high) continue;
      if (id - low < high - id) {
        good = AvailableID(table, id + 1, high, good);
        if (good == 0)
          high = id - 1;
        else
          low = id + 1;
      } else {
        good = AvailableID(table, low, id - 1, good);
        if (good != 0)
          high = id - 1;
        else
          low = id + 1;
      }
    }
  }
  if (high < low) {
    *minp = *maxp = 0;
  } else {
    *minp = static_cast<XID>(low);
    *maxp = static_cast<XID>(high);
  }
}

unsigned GetXIDList(ClientPtr client, unsigned count, XID* pids) {
  const ClientResourceTable& table = clientTable[client->index];
  XID base = client->resourceBase;
  XID maxid = base | kClientPartMask;
  unsigned found = 0;
  for (XID id = base; found < count && id <= maxid; id++) {
    if (table.bucketCount && IdInUse(table, id)) continue;
    pids[found++] = id;
  }
  return found;
}

// Any client may have cached another client's drawable or GC: every client
// that names the ID in its cache forgets it before the object goes. The
// cached drawable falls back to the first root window (unless the root
// itself is what goes). Every client is looked at, whether or not the
// owner's slot still holds a client: a slot whose client left keeping its
// resources may have them freed later, by KillClient or a reset.
void FlushClientCaches(XID id) {
  if (id == INVALID) return;
  DrawablePtr root = RootDrawable(0);
  if (root && root->id == id) root = nullptr;
  for (int i = 0; i < currentMaxClients; i++) {
    ClientPtr client = clients[i];
    if (!client) continue;
    if (client->lastDrawableId == id) {
      client->lastDrawable = root;
      client->lastDrawableId = root ? root->id : INVALID;
    }
    if (client->lastGCId == id) {
      client->lastGC = nullptr;
      client->lastGCId = INVALID;
    }
  }
}
