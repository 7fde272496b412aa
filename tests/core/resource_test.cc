#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "dix/atom.h"
#include "dix/resource.h"
#include "core/fake_clients.h"
#include "dix/extension.h"
#include "os/os.h"
#include "windows/events/events.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

namespace {

// Every delete call of the test types, in order.
struct Deleted {
  void* value;
  XID id;
  bool operator==(const Deleted&) const = default;
};
std::vector<Deleted> deleted;

int RecordDelete(void* value, XID id) {
  deleted.push_back({value, id});
  return Success;
}

// The value of a resource of the "frees another" type: when deleted it
// frees the resource `other` (of any type), then records itself.
struct FreesOther {
  XID other;
};

int DeleteFreesOther(void* value, XID id) {
  auto* v = static_cast<FreesOther*>(value);
  if (v->other != INVALID) FreeResource(v->other, RT_NONE);
  deleted.push_back({value, id});
  return Success;
}

int BucketOf(XID id, int hashBits);
int Bucket64(XID id) { return BucketOf(id, 6); }

class Resources : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    deleted.clear();
    recordType = CreateNewResourceType(RecordDelete);
    otherType = CreateNewResourceType(RecordDelete);
    freesOtherType = CreateNewResourceType(DeleteFreesOther);
    client = NewClient(1);
    base = client->resourceBase;
  }
  void TearDown() override {
    noPanoramiXExtension = true;
    FakeClients::TearDown();
    deleted.clear();
  }

  RESTYPE recordType = 0, otherType = 0, freesOtherType = 0;
  ClientPtr client = nullptr;
  XID base = 0;
  int values[16] = {};
  // A pixmap resource must hold a drawable of a screen: its delete procedure
  // gives it to the screen's DestroyPixmap (which keeps it here).
  static bool KeepPixmap(PixmapPtr) { return true; }
  static inline ScreenRecord pixmapScreen = [] {
    ScreenRecord s{};
    s.DestroyPixmap = KeepPixmap;
    return s;
  }();
  DrawableRec pixmapValue{DRAWABLE_PIXMAP, 0, 0, 0, 0, 0, 0, 0, 0, &pixmapScreen, 0};
  // A GC resource must hold a GC: its delete procedure frees it as one.
  static GCPtr BlankGC() { return static_cast<GCPtr>(Xcalloc(sizeof(GCRec))); }
};

// ---- Types and classes --------------------------------------------------

// The classes of the built-in types: windows and pixmaps are drawables and,
// with GCs, may be a client's cached last one; another client's selection
// and a passive grab go at close-down whatever the close-down mode.
static_assert((RT_WINDOW & (RC_DRAWABLE | RC_CACHED)) == (RC_DRAWABLE | RC_CACHED));
static_assert((RT_PIXMAP & (RC_DRAWABLE | RC_CACHED)) == (RC_DRAWABLE | RC_CACHED));
static_assert((RT_GC & (RC_DRAWABLE | RC_CACHED)) == RC_CACHED);
static_assert((RT_OTHERCLIENT & RC_NEVERRETAIN) && (RT_PASSIVEGRAB & RC_NEVERRETAIN));

TEST_F(Resources, TypeTablesAfterReset) {
  EXPECT_EQ(recordType, 10u);
  EXPECT_EQ(otherType, 11u);
  EXPECT_EQ(lastResourceType, 12u);
  EXPECT_EQ(ResourceNames[recordType], None);
  FreeClientResources(serverClient);  // the next generation
  ASSERT_TRUE(InitClientResources(serverClient));
  EXPECT_EQ(lastResourceType, RT_LASTPREDEF);
  EXPECT_EQ(lastResourceClass, RC_NEVERRETAIN);
  EXPECT_EQ(TypeMask, 0x1FFFFFFFu);
  for (RESTYPE t = 0; t <= RT_LASTPREDEF; t++) EXPECT_EQ(ResourceNames[t], None) << t;
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 10u);  // the same numbers again
  // RT_NONE's delete procedure is a harmless no-op.
  EXPECT_EQ(DeleteFuncs[RT_NONE](nullptr, 0), Success);
}

TEST_F(Resources, ClassesAreHandedOutDownToTheTypeNumbers) {
  // lastResourceType is 12 (0b1100): classes 0x10000000 down to 0x10.
  RESTYPE expect = 0x10000000;
  for (; expect >= 0x10; expect >>= 1) {
    EXPECT_EQ(CreateNewResourceClass(), expect);
    EXPECT_EQ(TypeMask, expect - 1);
  }
  EXPECT_EQ(CreateNewResourceClass(), 0u);  // 0x8 shares a bit with 12
  EXPECT_EQ(lastResourceClass, 0x10u);
  // Types 13, 14 and 15 still fit below the class bits; 16 does not.
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 13u);
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 14u);
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 15u);
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 0u);
  EXPECT_EQ(lastResourceType, 15u);
}

TEST_F(Resources, TypeCreationWithoutMemory) {
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 0u);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(lastResourceType, freesOtherType);
  // Only the names table fails: the grown delete table stays usable.
  static long namesSize;
  namesSize = static_cast<long>(sizeof(Atom)) * (freesOtherType + 2);
  SetAllocFailHookForTesting([](long size) { return size == namesSize; });
  EXPECT_EQ(CreateNewResourceType(RecordDelete), 0u);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(CreateNewResourceType(RecordDelete), freesOtherType + 1);
}

TEST_F(Resources, InitClientResourcesWithoutMemory) {
  FreeClientResources(serverClient);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(InitClientResources(serverClient));
  SetAllocFailHookForTesting(nullptr);
  ASSERT_TRUE(InitClientResources(serverClient));
}

TEST_F(Resources, RegisterResourceNameInternsTheName) {
  RegisterResourceName(RT_COLORMAP, "COLORMAP");
  RegisterResourceName(recordType | RC_NEVERRETAIN, "TEST THING");
  EXPECT_EQ(ResourceNames[6], XA_COLORMAP);
  EXPECT_STREQ(NameForAtom(ResourceNames[recordType]), "TEST THING");
}

// ---- Adding, finding, freeing ---------------------------------------------

TEST_F(Resources, FreshTable) {
  const ClientResourceTable& t = clientTable[1];
  EXPECT_EQ(t.bucketCount, 64);
  EXPECT_EQ(t.hashBits, 6);
  EXPECT_EQ(t.entryCount, 0);
  EXPECT_EQ(t.nextServerId, base | SERVER_BIT);
  EXPECT_EQ(t.serverIdEnd, (base | SERVER_BIT | 0x1FFFFF) + 1);
  EXPECT_EQ(t.nextClientId, base);
  EXPECT_EQ(clientTable[0].nextServerId, 32u);
}

// The bucket of an ID for each hash size, written out as an oracle.
int BucketOf(XID id, int hashBits) {
  XID c = id & RESOURCE_ID_MASK;
  switch (hashBits) {
    case 6: return static_cast<int>((c ^ (c >> 6) ^ (c >> 12)) & 0x3F);
    case 7: return static_cast<int>((c ^ (c >> 7) ^ (c >> 13)) & 0x7F);
    case 8: return static_cast<int>((c ^ (c >> 8) ^ (c >> 16)) & 0xFF);
    case 9: return static_cast<int>((c ^ (c >> 9)) & 0x1FF);
    case 10: return static_cast<int>((c ^ (c >> 10)) & 0x3FF);
    case 11: return static_cast<int>((c ^ (c >> 11)) & 0x7FF);
    case 12: return static_cast<int>((c ^ (c >> 12)) & 0xFFF);
    case 13: return static_cast<int>((c ^ (c >> 13)) & 0x1FFF);
    case 14: return static_cast<int>((c ^ (c >> 14)) & 0x3FFF);
    case 15: return static_cast<int>((c ^ (c >> 15)) & 0x7FFF);
  }
  return -1;
}

// A plain model of the chains: new entries go first; a growth walks the old
// buckets in order and appends each entry to its new bucket. Tables grow at
// four entries per bucket up to 2048 buckets, then at one.
struct ChainModel {
  int hashBits = 6;
  std::vector<std::vector<XID>> buckets = std::vector<std::vector<XID>>(64);

  void Add(XID id) {
    size_t count = 0;
    for (auto& b : buckets) count += b.size();
    if (count >= (buckets.size() < 2048 ? 4 : 1) * buckets.size()) {
      std::vector<std::vector<XID>> grown(buckets.size() * 2);
      hashBits++;
      for (auto& b : buckets)
        for (XID e : b) grown[BucketOf(e, hashBits)].push_back(e);
      buckets.swap(grown);
    }
    auto& b = buckets[BucketOf(id, hashBits)];
    b.insert(b.begin(), id);
  }
  bool Matches(const ClientResourceTable& t) const {
    if (t.bucketCount != static_cast<int>(buckets.size()) || t.hashBits != hashBits) return false;
    for (size_t i = 0; i < buckets.size(); i++) {
      std::vector<XID> chain;
      for (ResourceEntry* e = t.heads[i]; e; e = e->next) chain.push_back(e->id);
      if (chain != buckets[i]) return false;
    }
    return true;
  }
};

// A client with tens of thousands of resources (pixmaps, glyphs, pictures)
// keeps short chains: the table goes on doubling past 2048 buckets.
TEST_F(Resources, TableKeepsGrowingKeepingEveryIdAndOrder) {
  const ClientResourceTable& t = clientTable[1];
  std::map<int, int> bucketsAfter = {{256, 64},     {257, 128},     {512, 128},     {513, 256},
                                     {1024, 256},   {1025, 512},    {2048, 512},    {2049, 1024},
                                     {4096, 1024},  {4097, 2048},   {4098, 4096},   {4099, 8192},
                                     {8192, 8192},  {8193, 16384},  {16384, 16384}, {16385, 32768},
                                     {20000, 32768}};
  ChainModel model;
  // IDs spread over the ID's own 21 bits so that every hash formula sees
  // high bits.
  auto idOf = [&](int i) { return base + static_cast<XID>(i) * 97; };
  for (int n = 1; n <= 20000; n++) {
    ASSERT_TRUE(AddResource(idOf(n), recordType, &values[n % 16]));
    model.Add(idOf(n));
    if (auto it = bucketsAfter.find(n); it != bucketsAfter.end()) {
      EXPECT_EQ(t.bucketCount, it->second) << n;
      ASSERT_TRUE(model.Matches(t)) << n;
      for (int i = 1; i <= n; i++)
        ASSERT_EQ(LookupIDByType(idOf(i), recordType), &values[i % 16]) << i << " after " << n;
      EXPECT_EQ(LookupIDByType(idOf(n + 1), recordType), nullptr);
    }
  }
  EXPECT_EQ(t.entryCount, 20000);

  // The walks see every entry once, in bucket order.
  static std::vector<XID> visited;
  visited.clear();
  FindAllClientResources(client, [](void*, XID id, RESTYPE, void*) { visited.push_back(id); }, nullptr);
  std::vector<XID> expected;
  for (const auto& b : model.buckets) expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(visited, expected);
}

TEST_F(Resources, GrowthWithoutMemoryIsSkipped) {
  for (XID i = 0; i < 256; i++) ASSERT_TRUE(AddResource(base + i, recordType, &values[0]));
  SetAllocFailHookForTesting([](long size) { return size == 128 * static_cast<long>(sizeof(void*)); });
  ASSERT_TRUE(AddResource(base + 256, recordType, &values[1]));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(clientTable[1].bucketCount, 64);
  EXPECT_EQ(LookupIDByType(base + 256, recordType), &values[1]);
  ASSERT_TRUE(AddResource(base + 257, recordType, &values[1]));
  EXPECT_EQ(clientTable[1].bucketCount, 128);
}

TEST_F(Resources, AddWithoutMemoryDeletesTheValue) {
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(AddResource(base + 1, recordType, &values[3]));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[3], base + 1}}));
  EXPECT_EQ(LookupIDByType(base + 1, recordType), nullptr);
  EXPECT_EQ(clientTable[1].entryCount, 0);
}

TEST_F(Resources, AddToSlotNotInUseIsFatal) {
  EXPECT_EXIT(AddResource((5u << CLIENTOFFSET) | 1, recordType, nullptr), testing::ExitedWithCode(1),
              "AddResource\\(a00001, a, 0\\), client=5(.|\n)*client not in use");
}

TEST_F(Resources, LookupAfterFree) {
  ASSERT_TRUE(AddResource(base + 7, recordType, &values[0]));
  FreeResource(base + 7, RT_NONE);
  EXPECT_EQ(LookupIDByType(base + 7, recordType), nullptr);
  EXPECT_EQ(LookupIDByClass(base + 7, RC_ANY), nullptr);
  EXPECT_EQ(clientTable[1].entryCount, 0);
  testing::internal::CaptureStderr();
  FreeResource(base + 7, RT_NONE);
  FreeResource((9u << CLIENTOFFSET) | 3, RT_NONE);  // slot out of use
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Freeing resource id=200007 which isn't there.\nFreeing resource id=1200003 which isn't there.\n");
}

TEST_F(Resources, IdUnderTwoTypes) {
  XID id = base + 42;
  ASSERT_TRUE(AddResource(id, recordType, &values[1]));
  ASSERT_TRUE(AddResource(id, otherType, &values[2]));
  EXPECT_EQ(LookupIDByType(id, recordType), &values[1]);
  EXPECT_EQ(LookupIDByType(id, otherType), &values[2]);
  EXPECT_EQ(LookupIDByClass(id, RC_ANY), &values[2]);  // the newer entry comes first

  FreeResourceByType(id, otherType, false);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], id}}));
  EXPECT_EQ(LookupIDByType(id, otherType), nullptr);
  EXPECT_EQ(LookupIDByType(id, recordType), &values[1]);

  ASSERT_TRUE(AddResource(id, otherType, &values[3]));
  deleted.clear();
  FreeResource(id, RT_NONE);  // both, in bucket order
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[3], id}, {&values[1], id}}));
  EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
}

TEST_F(Resources, FreeResourceSkipsTheCallersType) {
  XID id = base + 3;
  ASSERT_TRUE(AddResource(id, recordType, &values[1]));
  ASSERT_TRUE(AddResource(id, otherType, &values[2]));
  FreeResource(id, recordType);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], id}}));
  EXPECT_EQ(LookupIDByClass(id, RC_ANY), nullptr);
  EXPECT_EQ(clientTable[1].entryCount, 0);
}

TEST_F(Resources, FreeResourceByType) {
  XID id = base + 3;
  ASSERT_TRUE(AddResource(id, recordType, &values[1]));
  FreeResourceByType(id, otherType, false);  // no such entry: nothing, silently
  FreeResourceByType(id, recordType, true);  // removed without its delete
  EXPECT_TRUE(deleted.empty());
  EXPECT_EQ(LookupIDByType(id, recordType), nullptr);
  // Only the first entry of the exact type goes.
  ASSERT_TRUE(AddResource(id, recordType, &values[1]));
  ASSERT_TRUE(AddResource(id, recordType, &values[2]));
  FreeResourceByType(id, recordType, false);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], id}}));
  EXPECT_EQ(LookupIDByType(id, recordType), &values[1]);
}

TEST_F(Resources, ChangeResourceValue) {
  XID id = base + 9;
  ASSERT_TRUE(AddResource(id, recordType, &values[1]));
  GCPtr first = BlankGC(), second = BlankGC();
  ASSERT_TRUE(AddResource(id, RT_GC, first));
  EXPECT_TRUE(ChangeResourceValue(id, RT_GC, second));
  EXPECT_EQ(LookupIDByType(id, RT_GC), second);
  FreeGCRecord(first);
  EXPECT_EQ(LookupIDByType(id, recordType), &values[1]);
  EXPECT_FALSE(ChangeResourceValue(id, otherType, &values[5]));
  EXPECT_FALSE(ChangeResourceValue(base + 10, recordType, &values[5]));
  EXPECT_FALSE(ChangeResourceValue((7u << CLIENTOFFSET) | 9, recordType, &values[5]));
}

// ---- Look-ups by type and class ---------------------------------------------

TEST_F(Resources, TypeAndClassLookups) {
  ASSERT_TRUE(AddResource(base + 1, RT_WINDOW, &values[1]));
  ASSERT_TRUE(AddResource(base + 2, RT_PIXMAP, &pixmapValue));
  GCPtr gc = BlankGC();
  ASSERT_TRUE(AddResource(base + 3, RT_GC, gc));
  // A selection's value is the window that lists it.
  static WindowRecord selected{};
  static WindowOptRec selectedOptional{};
  auto* selection = static_cast<OtherClientsRec*>(Xalloc(sizeof(OtherClientsRec)));
  ASSERT_NE(selection, nullptr);
  *selection = OtherClientsRec{nullptr, base + 4, 0};
  selectedOptional.otherClients = selection;
  selected.optional = &selectedOptional;
  ASSERT_TRUE(AddResource(base + 4, RT_OTHERCLIENT, &selected));
  ASSERT_TRUE(AddResource(base + 5, RT_FONT, nullptr));
  struct Case {
    XID id;
    RESTYPE classes;
    void* expect;
  } cases[] = {
      {base + 1, RC_DRAWABLE, &values[1]},  {base + 2, RC_DRAWABLE, &pixmapValue},
      {base + 3, RC_DRAWABLE, nullptr},     {base + 3, RC_CACHED, gc},
      {base + 4, RC_NEVERRETAIN, &selected}, {base + 4, RC_ANY, &selected},
      {base + 5, RC_ANY, nullptr},  // a null value is not found
      {base + 6, RC_ANY, nullptr},          {base + 1 + (1u << CLIENTOFFSET), RC_ANY, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(LookupIDByClass(c.id, c.classes), c.expect) << std::hex << c.id;
  EXPECT_EQ(LookupIDByType(base + 1, RT_WINDOW), &values[1]);
  EXPECT_EQ(LookupIDByType(base + 1, RT_WINDOW & TypeMask), nullptr);  // type must match exactly
  EXPECT_EQ(LookupIDByType(base + 1, RT_PIXMAP), nullptr);
  Forget(base + 1, RT_WINDOW);
}

struct AccessCall {
  ClientPtr client;
  XID id;
  RESTYPE type;
  Mask mode;
  void* value;
};
std::vector<AccessCall> accessCalls;
void* denyValue;

void* CheckAccess(ClientPtr client, XID id, RESTYPE type, Mask mode, void* value) {
  accessCalls.push_back({client, id, type, mode, value});
  return value == denyValue ? nullptr : value;
}

TEST_F(Resources, CheckAccessRunsForClientsThatHaveIt) {
  accessCalls.clear();
  denyValue = &pixmapValue;
  ASSERT_TRUE(AddResource(base + 1, RT_WINDOW, &values[1]));
  ASSERT_TRUE(AddResource(base + 2, RT_PIXMAP, &pixmapValue));
  ASSERT_TRUE(AddResource(base + 3, RT_FONT, nullptr));
  ClientPtr other = NewClient(2);

  // Without checkAccess, and for a null client, the value comes back as is.
  EXPECT_EQ(SecurityLookupIDByType(other, base + 2, RT_PIXMAP, SecurityReadAccess), &pixmapValue);
  EXPECT_EQ(SecurityLookupIDByType(nullptr, base + 2, RT_PIXMAP, SecurityReadAccess), &pixmapValue);
  EXPECT_TRUE(accessCalls.empty());

  other->checkAccess = CheckAccess;
  EXPECT_EQ(SecurityLookupIDByType(other, base + 1, RT_WINDOW, SecurityWriteAccess), &values[1]);
  EXPECT_EQ(SecurityLookupIDByType(other, base + 2, RT_PIXMAP, SecurityReadAccess), nullptr);
  // By class, the found entry's type is passed.
  EXPECT_EQ(SecurityLookupIDByClass(other, base + 1, RC_ANY, SecurityDestroyAccess), &values[1]);
  // A null value is answered before the check.
  EXPECT_EQ(SecurityLookupIDByClass(other, base + 3, RC_ANY, SecurityReadAccess), nullptr);
  EXPECT_EQ(SecurityLookupIDByType(other, base + 9, RT_WINDOW, SecurityReadAccess), nullptr);
  ASSERT_EQ(accessCalls.size(), 3u);
  EXPECT_EQ(accessCalls[0].client, other);
  EXPECT_EQ(accessCalls[0].id, base + 1);
  EXPECT_EQ(accessCalls[0].type, RT_WINDOW);
  EXPECT_EQ(accessCalls[0].mode, SecurityWriteAccess);
  EXPECT_EQ(accessCalls[0].value, &values[1]);
  EXPECT_EQ(accessCalls[1].mode, SecurityReadAccess);
  EXPECT_EQ(accessCalls[2].type, RT_WINDOW);
  EXPECT_EQ(accessCalls[2].mode, SecurityDestroyAccess);
  Forget(base + 1, RT_WINDOW);
}

// ---- Delete procedures that free other resources ------------------------------

TEST_F(Resources, FreeResourceRestartsWhenTheDeleteFreesAnotherOfTheBucket) {
  XID a = base + 1, b = base + 64;
  ASSERT_EQ(Bucket64(a), Bucket64(b));
  // Chain from the head: b, a (frees b), a. Removing the second entry
  // frees the first, so the walk must not continue from b's link.
  FreesOther freesB{b};
  ASSERT_TRUE(AddResource(a, recordType, &values[1]));
  ASSERT_TRUE(AddResource(a, freesOtherType, &freesB));
  ASSERT_TRUE(AddResource(b, recordType, &values[2]));
  FreeResource(a, RT_NONE);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], b}, {&freesB, a}, {&values[1], a}}));
  EXPECT_EQ(clientTable[1].entryCount, 0);
}

TEST_F(Resources, FreeClientResourcesWithDeletesThatFreeOthers) {
  // Each resource frees the next one, across and within buckets.
  constexpr int n = 300;  // also grows the table
  std::vector<FreesOther> chain(n);
  for (int i = 0; i < n; i++) {
    chain[i].other = i + 1 < n ? base + static_cast<XID>(i + 1) * 7 : INVALID;
    ASSERT_TRUE(AddResource(base + static_cast<XID>(i) * 7, freesOtherType, &chain[i]));
  }
  ASSERT_TRUE(AddResource(base + 5, recordType, &values[0]));
  FreeClientResources(client);
  EXPECT_EQ(deleted.size(), static_cast<size_t>(n) + 1);
  std::vector<XID> ids;
  for (const Deleted& d : deleted) ids.push_back(d.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a resource was deleted twice";
  EXPECT_EQ(clientTable[1].bucketCount, 0);
  EXPECT_EQ(clientTable[1].heads, nullptr);
  EXPECT_EQ(LookupIDByClass(base + 5, RC_ANY), nullptr);
}

TEST_F(Resources, FreeClientResourcesTakesNewestFirstWithinABucket) {
  XID a = base + 1, b = base + 64, c = base + 2;
  ASSERT_EQ(Bucket64(a), Bucket64(b));
  ASSERT_TRUE(AddResource(a, recordType, &values[1]));
  ASSERT_TRUE(AddResource(c, recordType, &values[3]));
  ASSERT_TRUE(AddResource(b, recordType, &values[2]));
  FreeClientResources(client);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], b}, {&values[1], a}, {&values[3], c}}));
}

TEST_F(Resources, FreeClientNeverRetainResources) {
  RESTYPE neverRetain = recordType | RC_NEVERRETAIN;
  RESTYPE freesNeverRetain = freesOtherType | RC_NEVERRETAIN;
  FreesOther freesNext{base + 2};
  ASSERT_TRUE(AddResource(base + 1, freesNeverRetain, &freesNext));
  ASSERT_TRUE(AddResource(base + 2, neverRetain, &values[2]));
  ASSERT_TRUE(AddResource(base + 3, recordType, &values[3]));
  ASSERT_TRUE(AddResource(base + 1, recordType, &values[1]));
  FreeClientNeverRetainResources(client);
  EXPECT_EQ(deleted, (std::vector<Deleted>{{&values[2], base + 2}, {&freesNext, base + 1}}));
  EXPECT_EQ(clientTable[1].entryCount, 2);
  EXPECT_EQ(LookupIDByType(base + 1, recordType), &values[1]);
  EXPECT_EQ(LookupIDByType(base + 3, recordType), &values[3]);
  EXPECT_EQ(clientTable[1].bucketCount, 64);  // the table stays in use
}

// The value of a "churn" resource: when deleted it frees one resource and
// adds others (of the record type), then records itself.
struct Churn {
  XID free = INVALID;
  std::vector<XID> add;
};
RESTYPE churnAddType;
int churnAddValue;

int DeleteChurn(void* value, XID id) {
  auto* churn = static_cast<Churn*>(value);
  if (churn->free != INVALID) FreeResource(churn->free, RT_NONE);
  for (XID add : churn->add) AddResource(add, churnAddType, &churnAddValue);
  deleted.push_back({value, id});
  return Success;
}

// Delete procedures that change the table under the walk that called them:
// one that frees the entry just before its own in the chain and adds
// another (the entry count comes out unchanged), and one that adds enough
// entries to double the bucket array. Every resource is deleted exactly
// once and nothing that should go is left behind.
TEST_F(Resources, DeletesThatFreeAndAddDuringTheWalks) {
  enum Op { kFreeResource, kNeverRetain, kClientClose };
  // kBefore shares kChurn's bucket and is added after it, so it comes first
  // in the chain; kEarlier is in bucket 0, before both.
  constexpr XID kChurn = 1, kBefore = 64, kEarlier = 65;
  ASSERT_EQ(Bucket64(base + kChurn), Bucket64(base + kBefore));
  ASSERT_EQ(Bucket64(base + kEarlier), 0);
  auto range = [](XID first, XID count) {
    std::vector<XID> ids;
    for (XID i = 0; i < count; i++) ids.push_back(first + i);
    return ids;
  };
  const std::vector<XID> many = range(1000, 300);  // enough to double 64 buckets
  struct Case {
    const char* name;
    Op op;
    RESTYPE churnClass;          // class bits of the churning resource's type
    std::vector<XID> others;     // resources of the record type added after it
    RESTYPE othersClass;         // with these class bits
    XID free;                    // what its delete procedure frees
    std::vector<XID> add;        // and adds
    std::vector<XID> remaining;  // what is left afterwards
  } cases[] = {
      {"FreeResource, frees the entry before, adds one", kFreeResource, 0, {kBefore}, 0, kBefore, {kEarlier},
       {kEarlier}},
      {"never-retain, frees the entry before, adds one", kNeverRetain, RC_NEVERRETAIN, {kBefore}, 0, kBefore,
       {kEarlier}, {kEarlier}},
      {"close, frees the entry before, adds one to an earlier bucket", kClientClose, 0, {kBefore}, 0, kBefore,
       {kEarlier}, {}},
      {"close, grows the table", kClientClose, 0, range(100, 40), 0, INVALID, many, {}},
      {"never-retain, grows the table", kNeverRetain, RC_NEVERRETAIN, range(100, 40), RC_NEVERRETAIN, INVALID, many,
       many},
  };
  RESTYPE churnType = CreateNewResourceType(DeleteChurn);
  churnAddType = recordType;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh table for each case.
    FreeClientResources(client);
    ASSERT_TRUE(InitClientResources(client));
    deleted.clear();

    Churn churn{c.free == INVALID ? INVALID : base + c.free, {}};
    for (XID add : c.add) churn.add.push_back(base + add);
    ASSERT_TRUE(AddResource(base + kChurn, churnType | c.churnClass, &churn));
    for (XID other : c.others) ASSERT_TRUE(AddResource(base + other, recordType | c.othersClass, &values[0]));
    if (c.op == kFreeResource) FreeResource(base + kChurn, RT_NONE);
    if (c.op == kNeverRetain) FreeClientNeverRetainResources(client);
    if (c.op == kClientClose) FreeClientResources(client);

    // Every resource that went was deleted once; the rest are all there.
    std::vector<XID> all = c.others;
    all.push_back(kChurn);
    all.insert(all.end(), c.add.begin(), c.add.end());
    std::vector<XID> expectDeleted, gotDeleted;
    for (XID id : all) {
      bool stays = std::find(c.remaining.begin(), c.remaining.end(), id) != c.remaining.end();
      if (!stays) expectDeleted.push_back(base + id);
    }
    for (const Deleted& d : deleted) gotDeleted.push_back(d.id);
    std::sort(expectDeleted.begin(), expectDeleted.end());
    std::sort(gotDeleted.begin(), gotDeleted.end());
    EXPECT_EQ(gotDeleted, expectDeleted);
    if (c.op == kClientClose) {
      EXPECT_EQ(clientTable[1].bucketCount, 0);
      continue;
    }
    EXPECT_EQ(clientTable[1].entryCount, static_cast<int>(c.remaining.size()));
    for (XID id : c.remaining) EXPECT_EQ(LookupIDByType(base + id, recordType), &churnAddValue) << id;
  }
  FreeClientResources(client);
  ASSERT_TRUE(InitClientResources(client));
}

std::vector<int> freedSlots;
int RecordSlot(void*, XID id) {
  freedSlots.push_back(CLIENT_ID(id));
  return Success;
}

TEST_F(Resources, FreeAllResourcesFreesTheServerClientLast) {
  RESTYPE slotType = CreateNewResourceType(RecordSlot);
  NewClient(3);
  ASSERT_TRUE(AddResource(FakeClientID(0), slotType, &values[0]));
  ASSERT_TRUE(AddResource(base + 1, slotType, &values[1]));
  ASSERT_TRUE(AddResource((3u << CLIENTOFFSET) + 1, slotType, &values[3]));
  freedSlots.clear();
  FreeAllResources();
  EXPECT_EQ(freedSlots, (std::vector<int>{3, 1, 0}));
  for (int slot : {0, 1, 3}) EXPECT_EQ(clientTable[slot].bucketCount, 0);
}

TEST_F(Resources, FreeingTheCachedDrawableFallsBackToTheFirstRoot) {
  WindowRecord root{};
  root.drawable.id = FakeClientID(0);
  WindowPtr table[MAXSCREENS] = {&root};
  DrawableRec pixmap{};
  pixmap.id = base + 4;
  pixmap.pScreen = &pixmapScreen;
  ASSERT_TRUE(AddResource(base + 4, RT_PIXMAP, &pixmap));
  client->lastDrawable = &pixmap;
  client->lastDrawableId = base + 4;

  WindowTable = table;
  FreeResource(base + 4, RT_NONE);
  EXPECT_EQ(client->lastDrawable, &root.drawable);
  EXPECT_EQ(client->lastDrawableId, root.drawable.id);

  // Without root windows (between generations) nothing stays cached.
  WindowTable = nullptr;
  ASSERT_TRUE(AddResource(base + 4, RT_PIXMAP, &pixmap));
  client->lastDrawable = &pixmap;
  client->lastDrawableId = base + 4;
  FreeResourceByType(base + 4, RT_PIXMAP, false);
  EXPECT_EQ(client->lastDrawable, nullptr);
  EXPECT_EQ(client->lastDrawableId, INVALID);
}

// ---- Walks ----------------------------------------------------------------------

TEST_F(Resources, WalksVisitEveryEntryAndSurviveFrees) {
  for (XID i = 1; i <= 200; i++) ASSERT_TRUE(AddResource(base + i, i % 2 ? recordType : otherType, &values[i % 16]));

  static std::vector<XID> visited;
  visited.clear();
  FindClientResourcesByType(client, otherType, [](void*, XID id, void*) { visited.push_back(id); }, nullptr);
  EXPECT_EQ(visited.size(), 100u);
  for (XID id : visited) EXPECT_EQ((id - base) % 2, 0u);

  visited.clear();
  FindAllClientResources(
      client, [](void*, XID id, RESTYPE, void*) { visited.push_back(id); }, nullptr);
  EXPECT_EQ(visited.size(), 200u);

  // A procedure that frees what it visits (and a neighbour) restarts its bucket.
  visited.clear();
  FindClientResourcesByType(
      client, 0,
      [](void*, XID id, void*) {
        visited.push_back(id);
        FreeResource(id, RT_NONE);
        if (LookupIDByClass(id + 64, RC_ANY)) FreeResource(id + 64, RT_NONE);
      },
      nullptr);
  EXPECT_EQ(clientTable[1].entryCount, 0);
  std::sort(visited.begin(), visited.end());
  EXPECT_EQ(std::adjacent_find(visited.begin(), visited.end()), visited.end());
}

// A visit that frees the entry the walk would go on with and adds another
// leaves the entry count as it was: the walk must still not step into the
// freed entry.
TEST_F(Resources, WalkSurvivesAVisitThatFreesTheNextAndAddsOne) {
  XID a = base + 1, b = base + 64, c = base + 2;
  ASSERT_EQ(Bucket64(a), Bucket64(b));
  ASSERT_TRUE(AddResource(a, recordType, &values[1]));
  ASSERT_TRUE(AddResource(b, otherType, &values[2]));  // the chain: b, a
  static std::vector<XID> visited;
  visited.clear();
  static XID trigger, next, added;
  trigger = b;
  next = a;
  added = c;
  FindAllClientResources(
      client,
      [](void*, XID id, RESTYPE type, void*) {
        visited.push_back(id);
        if (id != trigger) return;
        if (LookupIDByClass(next, RC_ANY)) FreeResource(next, RT_NONE);
        if (!LookupIDByClass(added, RC_ANY)) AddResource(added, type, &deleted);
      },
      nullptr);
  std::sort(visited.begin(), visited.end());
  visited.erase(std::unique(visited.begin(), visited.end()), visited.end());
  EXPECT_EQ(visited, (std::vector<XID>{c, b}));
  EXPECT_EQ(LookupIDByClass(a, RC_ANY), nullptr);
}

TEST_F(Resources, LookupClientResourceComplex) {
  ASSERT_TRUE(AddResource(base + 1, recordType, &values[1]));
  ASSERT_TRUE(AddResource(base + 2, otherType, &values[2]));
  ASSERT_TRUE(AddResource(FakeClientID(0), recordType, &values[7]));
  auto isValue2 = [](void* value, XID, void* closure) { return value == closure; };
  EXPECT_EQ(LookupClientResourceComplex(client, 0, isValue2, &values[2]), &values[2]);
  EXPECT_EQ(LookupClientResourceComplex(client, recordType, isValue2, &values[2]), nullptr);
  EXPECT_EQ(LookupClientResourceComplex(nullptr, 0, isValue2, &values[7]), &values[7]);  // serverClient
  EXPECT_EQ(LookupClientResourceComplex(nullptr, 0, isValue2, &values[2]), nullptr);
}

// ---- IDs ------------------------------------------------------------------------

TEST_F(Resources, LegalNewID) {
  ASSERT_TRUE(AddResource(base + 10, recordType, &values[0]));
  ASSERT_TRUE(AddResource(base + 20, recordType, &values[0]));
  FreeResource(base + 20, RT_NONE);
  struct Case {
    XID id;
    bool legal;
  } cases[] = {
      {base + 1, true},           // below the highest, free
      {base + 10, false},         // in use
      {base + 20, true},          // freed again
      {base + 21, true},          // above every ID registered so far
      {base + 0x1FFFFF, true},    //
      {base | SERVER_BIT, false}, // server-made
      {(2u << CLIENTOFFSET) + 1, false},  // another client's slot
      {base | 0x20000000, false}, {base | 0x80000000, false}, {1, false},
  };
  for (const Case& c : cases) EXPECT_EQ(LegalNewID(c.id, client), c.legal) << std::hex << c.id;
  EXPECT_EQ(clientTable[1].nextClientId, base + 21);
  // On a fresh client every ID of its own range is above the high-water mark.
  ClientPtr fresh = NewClient(2);
  EXPECT_EQ(clientTable[2].nextClientId, fresh->resourceBase);
  EXPECT_TRUE(LegalNewID(fresh->resourceBase + 1, fresh));
}

TEST_F(Resources, LegalNewIDUnderXinerama) {
  noPanoramiXExtension = false;
  XID made = FakeClientID(1);
  ASSERT_TRUE(AddResource(made, recordType, &values[0]));
  EXPECT_TRUE(LegalNewID(made, client));
  EXPECT_TRUE(LegalNewID(base | SERVER_BIT | 0x1FFFFF, client));
  EXPECT_TRUE(LegalNewID(base + 1, client));
  // The next slot's first server-made ID is not this client's.
  EXPECT_FALSE(LegalNewID((2u << CLIENTOFFSET) | SERVER_BIT, client));
  noPanoramiXExtension = true;
  EXPECT_FALSE(LegalNewID(made, client));
}

TEST_F(Resources, FakeClientIDRanges) {
  EXPECT_EQ(FakeClientID(0), 32u);
  EXPECT_EQ(FakeClientID(0), 33u);
  EXPECT_EQ(FakeClientID(1), base | SERVER_BIT);
  EXPECT_EQ(FakeClientID(1), (base | SERVER_BIT) + 1);
  // Server-made IDs do not move the client's own high-water mark.
  ASSERT_TRUE(AddResource(FakeClientID(1), recordType, &values[0]));
  EXPECT_EQ(clientTable[1].nextClientId, base);
}

TEST_F(Resources, FakeClientIDContinuesWithFreeIdsWhenTheRangeIsUsedUp) {
  for (XID id = 32; id <= 34; id++) ASSERT_TRUE(AddResource(id, recordType, &values[0]));
  XID last = 0;
  for (XID n = 0; n < 0x1FFFFF - 32 + 1; n++) last = FakeClientID(0);
  EXPECT_EQ(last, 0x1FFFFFu);
  EXPECT_EQ(FakeClientID(0), 35u);
  EXPECT_EQ(FakeClientID(0), 36u);
  EXPECT_EQ(clientTable[0].serverIdEnd, 0x200000u);

  // A client's range: the same, and the client is not marked.
  XID first = base | SERVER_BIT;
  ASSERT_TRUE(AddResource(first, recordType, &values[0]));
  for (XID n = 0; n < 0x200000; n++) FakeClientID(1);
  EXPECT_EQ(FakeClientID(1), first + 1);
  EXPECT_EQ(client->closeException, 0);
}

TEST_F(Resources, GetXIDRange) {
  XID lo, hi;
  GetXIDRange(1, false, &lo, &hi);
  EXPECT_EQ(lo, base);
  EXPECT_EQ(hi, base | 0x1FFFFF);
  GetXIDRange(1, true, &lo, &hi);
  EXPECT_EQ(lo, base | SERVER_BIT);
  EXPECT_EQ(hi, base | SERVER_BIT | 0x1FFFFF);
  GetXIDRange(0, true, &lo, &hi);
  EXPECT_EQ(lo, 32u);
  EXPECT_EQ(hi, 0x1FFFFFu);

  // Cut at registered IDs, keeping the side that still has free IDs.
  ASSERT_TRUE(AddResource(base + 5, recordType, &values[0]));
  ASSERT_TRUE(AddResource(base + 0x1FFFF0, recordType, &values[0]));
  GetXIDRange(1, false, &lo, &hi);
  EXPECT_EQ(lo, base + 6);
  EXPECT_EQ(hi, base + 0x1FFFEF);

  // ID 0 of the server client's slot, at the very bottom.
  ASSERT_TRUE(AddResource(0, recordType, &values[0]));
  GetXIDRange(0, false, &lo, &hi);
  EXPECT_EQ(lo, 1u);
  EXPECT_EQ(hi, 0x1FFFFFu);
}

TEST_F(Resources, GetXIDList) {
  XID ids[4] = {};
  EXPECT_EQ(GetXIDList(client, 3, ids), 3u);
  EXPECT_EQ(ids[0], base);
  EXPECT_EQ(ids[1], base + 1);
  EXPECT_EQ(ids[2], base + 2);
  ASSERT_TRUE(AddResource(base + 1, recordType, &values[0]));
  ASSERT_TRUE(AddResource(base + 2, RT_GC, BlankGC()));
  EXPECT_EQ(GetXIDList(client, 3, ids), 3u);
  EXPECT_EQ(ids[0], base);
  EXPECT_EQ(ids[1], base + 3);
  EXPECT_EQ(ids[2], base + 4);
  EXPECT_EQ(GetXIDList(client, 0, ids), 0u);
}

}  // namespace
