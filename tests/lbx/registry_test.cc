// LBX's table of extensions, filled through the core's registry as the
// server fills it, and the QueryExtension answers a proxy gets from it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/hooks.h"
#include "dix/extension.h"
#include "extensions/lbx/lbxexts.h"
#include "os/os.h"
#include "proto/lbxproto.h"
#include "proto/misc.h"

namespace {

int Proc(ClientPtr) { return Success; }
void CloseDown(ExtensionRecord*) {}

ExtensionRecord* Add(const char* name, int events = 0, int errors = 0) {
  return AddExtension(name, events, errors, Proc, Proc, CloseDown, StandardMinorOpcode);
}

int Find(const std::string& name) { return LbxFindExtension(name.data(), static_cast<int>(name.size())); }

struct Answer {
  std::vector<uint8_t> bytes;
  uint8_t numReqs() const { return bytes[1]; }
  uint16_t sequence() const { return static_cast<uint16_t>(bytes[2] | bytes[3] << 8); }
  uint32_t length() const {
    uint32_t v;
    std::memcpy(&v, bytes.data() + 4, 4);
    return v;
  }
  bool present() const { return bytes[8] != 0; }
  uint8_t opcode() const { return bytes[9]; }
  uint8_t firstEvent() const { return bytes[10]; }
  uint8_t firstError() const { return bytes[11]; }
};

Answer Ask(const std::string& name, bool untrusted = false, bool swapped = false, uint16_t sequence = 7) {
  return Answer{LbxQueryExtensionReply(name.data(), static_cast<int>(name.size()), untrusted, swapped, sequence)};
}

class LbxRegistry : public testing::Test {
 protected:
  void SetUp() override { InitProcVectors(); }
  void TearDown() override {
    CloseDownExtensions();
    SetAllocFailHookForTesting(nullptr);
  }
};

TEST_F(LbxRegistry, EntriesFollowTheCoreTableWithItsOpcodesAndBases) {
  ExtensionRecord* a = Add("ALPHA", 2, 0);
  ExtensionRecord* b = Add("BETA", 0, 3);
  ExtensionRecord* c = Add("GAMMA", 1, 1);
  ASSERT_TRUE(a && b && c);
  ASSERT_EQ(num_exts, 3);
  for (ExtensionRecord* ext : {a, b, c}) {
    const LbxExtensionEntry* entry = lbx_extensions[ext->index];
    EXPECT_STREQ(entry->name, ext->name);
    EXPECT_EQ(entry->idx, ext->index);
    EXPECT_EQ(entry->opcode, ext->base);
    EXPECT_EQ(entry->ev_base, ext->eventBase);
    EXPECT_EQ(entry->err_base, ext->errorBase);
    EXPECT_EQ(entry->num_reqs, 0);
    EXPECT_EQ(entry->rep_mask, nullptr);
    EXPECT_FALSE(entry->untrusted_ok);
  }

  const Answer answer = Ask("GAMMA");
  ASSERT_EQ(answer.bytes.size(), 32u);
  EXPECT_EQ(answer.bytes[0], 1);
  EXPECT_TRUE(answer.present());
  EXPECT_EQ(answer.opcode(), c->base);
  EXPECT_EQ(answer.firstEvent(), c->eventBase);
  EXPECT_EQ(answer.firstError(), c->errorBase);
  EXPECT_EQ(answer.sequence(), 7);
  // No masks registered: no request count, no length, nothing after.
  EXPECT_EQ(answer.numReqs(), 0);
  EXPECT_EQ(answer.length(), 0u);
  for (size_t i = 12; i < 32; i++) EXPECT_EQ(answer.bytes[i], 0) << i;
}

TEST_F(LbxRegistry, NamesMatchWholeWithAliasesAndUnknownOnesAreAbsent) {
  ExtensionRecord* a = Add("ALPHA");
  ExtensionRecord* b = Add("BETA");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(AddExtensionAlias("B-ONE", b));
  ASSERT_TRUE(AddExtensionAlias("B-TWO", b));
  // An alias that repeats an earlier extension's name: the earlier entry
  // is found first.
  ASSERT_TRUE(AddExtensionAlias("ALPHA", b));
  EXPECT_EQ(lbx_extensions[b->index]->num_aliases, 3);

  struct Case {
    std::string name;
    int index;
  } cases[] = {
      {"ALPHA", a->index}, {"BETA", b->index}, {"B-ONE", b->index}, {"B-TWO", b->index},
      {"BET", -1},         {"BETAX", -1},      {"beta", -1},        {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(Find(c.name), c.index) << c.name;

  // The given length decides, not a terminator: one byte short of the
  // name does not match.
  EXPECT_EQ(LbxFindExtension("BETA", 3), -1);
  EXPECT_EQ(LbxFindExtension("BETA", 4), b->index);

  const Answer byAlias = Ask("B-TWO");
  EXPECT_TRUE(byAlias.present());
  EXPECT_EQ(byAlias.opcode(), b->base);

  const Answer unknown = Ask("BET");
  ASSERT_EQ(unknown.bytes.size(), 32u);
  EXPECT_FALSE(unknown.present());
  for (size_t i = 9; i < 32; i++) EXPECT_EQ(unknown.bytes[i], 0) << i;
}

TEST_F(LbxRegistry, UntrustedClientsSeeOnlyExtensionsDeclaredSafe) {
  ExtensionRecord* safe = Add("SAFE", 1, 1);
  ExtensionRecord* unsafe = Add("UNSAFE", 1, 1);
  ExtensionRecord* revoked = Add("REVOKED");
  ASSERT_TRUE(safe && unsafe && revoked);
  ASSERT_TRUE(AddExtensionAlias("SAFE-ALIAS", safe));
  DeclareExtensionSecurity("SAFE", true);
  DeclareExtensionSecurity("REVOKED", true);
  DeclareExtensionSecurity("REVOKED", false);
  // Declaring by an alias or a name nobody registered changes nothing.
  EXPECT_FALSE(LbxDeclareExtensionSecurity("UNKNOWN", true));

  struct Case {
    const char* name;
    bool untrusted;
    bool present;
  } cases[] = {
      {"SAFE", false, true},    {"SAFE", true, true},     {"SAFE-ALIAS", true, true},
      {"UNSAFE", false, true},  {"UNSAFE", true, false},  {"REVOKED", false, true},
      {"REVOKED", true, false}, {"UNKNOWN", false, false},
  };
  for (const Case& c : cases) {
    const Answer answer = Ask(c.name, c.untrusted);
    EXPECT_EQ(answer.present(), c.present) << c.name << " untrusted " << c.untrusted;
    if (!c.present) {
      EXPECT_EQ(answer.opcode(), 0) << c.name;
      EXPECT_EQ(answer.firstEvent(), 0) << c.name;
      EXPECT_EQ(answer.firstError(), 0) << c.name;
    }
  }
}

TEST_F(LbxRegistry, RegisteredMasksFollowTheAnswerPaddedToWords) {
  ExtensionRecord* a = Add("ALPHA");
  ExtensionRecord* b = Add("BETA");
  ASSERT_TRUE(a && b);
  // Ten requests: two mask bytes each, padded to one word.
  uint8_t reply[2] = {};
  uint8_t events[2] = {};
  for (int r : {0, 3, 9}) LbxSetReqMask(reply, r, true);
  LbxSetReqMask(reply, 3, false);
  LbxSetReqMask(events, 8, true);
  EXPECT_EQ(reply[0], 0x01);
  EXPECT_EQ(reply[1], 0x02);
  ASSERT_TRUE(LbxRegisterExtensionGenerationMasks(b->index, 10, reply, events));
  EXPECT_FALSE(LbxRegisterExtensionGenerationMasks(b->index + 1, 10, reply, events));

  for (const bool swapped : {false, true}) {
    const Answer answer = Ask("BETA", false, swapped, 0x0102);
    ASSERT_EQ(answer.bytes.size(), 40u);
    EXPECT_EQ(answer.numReqs(), 10);
    EXPECT_EQ(answer.length(), swapped ? 0x02000000u : 2u);
    EXPECT_EQ(answer.sequence(), swapped ? 0x0201 : 0x0102);
    const std::vector<uint8_t> masks(answer.bytes.begin() + 32, answer.bytes.end());
    EXPECT_EQ(masks, (std::vector<uint8_t>{0x01, 0x02, 0, 0, 0x00, 0x01, 0, 0}));
  }
  // Seventeen requests: three bytes each, still one word.
  uint8_t wide[3] = {0xFF, 0xFF, 0x01};
  ASSERT_TRUE(LbxRegisterExtensionGenerationMasks(a->index, 17, wide, wide));
  const Answer answer = Ask("ALPHA");
  ASSERT_EQ(answer.bytes.size(), 40u);
  EXPECT_EQ(answer.length(), 2u);
  EXPECT_EQ(answer.bytes[34], 0x01);
  EXPECT_EQ(answer.bytes[35], 0);
}

TEST_F(LbxRegistry, CloseDownEmptiesTheTableForTheNextGeneration) {
  for (int generation = 0; generation < 3; generation++) {
    ExtensionRecord* a = Add("ALPHA", 1, 0);
    ExtensionRecord* b = Add("BETA", 0, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(AddExtensionAlias("B", b));
    uint8_t mask[1] = {0x01};
    ASSERT_TRUE(LbxRegisterExtensionGenerationMasks(a->index, 1, mask, mask));
    DeclareExtensionSecurity("BETA", true);
    ASSERT_EQ(num_exts, 2);
    EXPECT_EQ(Find("B"), 1);
    EXPECT_EQ(Ask("ALPHA").bytes.size(), 40u);

    CloseDownExtensions();
    EXPECT_EQ(num_exts, 0);
    EXPECT_EQ(lbx_extensions, nullptr);
    EXPECT_EQ(Find("ALPHA"), -1);
    EXPECT_EQ(Find("B"), -1);
    EXPECT_FALSE(Ask("BETA").present());
    InitProcVectors();
  }
}

// Allocation n fails: the entry is not made and nothing it allocated stays
// behind (the leak checker would say so).
int allocationsLeft = 0;
bool FailAfterCount(long) { return allocationsLeft-- <= 0; }

TEST_F(LbxRegistry, RunningOutOfMemoryLeavesTheTableAsItWas) {
  ASSERT_TRUE(LbxAddExtensionEntry("FIRST", 130, 0, 0));
  for (int n = 0; n < 3; n++) {
    allocationsLeft = n;
    SetAllocFailHookForTesting(FailAfterCount);
    EXPECT_FALSE(LbxAddExtensionEntry("SECOND", 131, 0, 0)) << n;
    SetAllocFailHookForTesting(nullptr);
    EXPECT_EQ(num_exts, 1) << n;
    EXPECT_EQ(Find("SECOND"), -1) << n;
  }
  allocationsLeft = 0;
  SetAllocFailHookForTesting(FailAfterCount);
  EXPECT_FALSE(LbxAddExtensionAlias(0, "F"));
  uint8_t mask[1] = {};
  EXPECT_FALSE(LbxRegisterExtensionGenerationMasks(0, 1, mask, mask));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(Find("F"), -1);
  EXPECT_EQ(Ask("FIRST").bytes.size(), 32u);
  LbxCloseDownExtensions();
}

// The request handler: the name's length must fit the request.
TEST_F(LbxRegistry, QueryExtensionRequestsWhoseNameDoesNotFitAreBadLength) {
  ASSERT_TRUE(Add("ALPHA"));
  struct Case {
    uint32_t words;
    uint32_t nameLength;
  } cases[] = {{1, 0}, {2, 1}, {3, 5}, {3, 1000}, {3, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    std::vector<uint8_t> request(c.words * 4, 0);
    request[1] = X_LbxQueryExtension;
    if (request.size() >= 8) std::memcpy(request.data() + 4, &c.nameLength, 4);
    if (request.size() >= 13) std::memcpy(request.data() + 8, "ALPHA", 5);
    ClientRecord client{};
    client.requestBuffer = request.data();
    client.requestLength = c.words;
    EXPECT_EQ(ProcLbxQueryExtension(&client), BadLength) << c.words << " " << c.nameLength;
  }
}

}  // namespace
