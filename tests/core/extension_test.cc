#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dix/client.h"
#include "os/connection.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "dix/request.h"
#include "dix/swap.h"
#include "support/rawclient.h"

namespace {

int MainA(ClientPtr) { return Success; }
int SwappedA(ClientPtr) { return BadValue; }
std::vector<std::string> closed;
void Close(ExtensionRecord* ext) { closed.push_back(ext->name); }

ExtensionRecord* Add(const char* name, int events = 0, int errors = 0) {
  return AddExtension(name, events, errors, MainA, SwappedA, Close, StandardMinorOpcode);
}

class Registry : public testing::Test {
 protected:
  void SetUp() override { InitProcVectors(); }
  void TearDown() override {
    CloseDownExtensions();
    closed.clear();
  }
};

TEST_F(Registry, OpcodesEventsAndErrorsAreHandedOutInOrder) {
  ExtensionRecord* a = Add("A", 2, 0);
  ExtensionRecord* b = Add("B", 0, 3);
  ExtensionRecord* c = Add("C", 1, 1);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(a->base, 128);
  EXPECT_EQ(b->base, 129);
  EXPECT_EQ(c->base, 130);
  EXPECT_EQ(a->eventBase, 64);
  EXPECT_EQ(a->eventLast, 66);
  EXPECT_EQ(a->errorBase, 0);
  EXPECT_EQ(a->errorLast, 0);
  EXPECT_EQ(b->eventBase, 0);
  EXPECT_EQ(b->errorBase, 128);
  EXPECT_EQ(b->errorLast, 131);
  EXPECT_EQ(c->eventBase, 66);
  EXPECT_EQ(c->errorBase, 131);
  EXPECT_EQ(lastEvent, 67);
  EXPECT_EQ(lastError, 132);
  EXPECT_EQ(NumExtensions, 3);
  EXPECT_EQ(ProcVector[129], MainA);
  EXPECT_EQ(SwappedProcVector[129], SwappedA);
  EXPECT_FALSE(a->secure);
}

TEST_F(Registry, RefusesWhatDoesNotFit) {
  EXPECT_EQ(AddExtension("X", 0, 0, nullptr, SwappedA, Close, StandardMinorOpcode), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, MainA, nullptr, Close, StandardMinorOpcode), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, MainA, SwappedA, nullptr, StandardMinorOpcode), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, MainA, SwappedA, Close, nullptr), nullptr);
  // Events end at 127: with 120 taken, 9 more do not fit and 8 do.
  ASSERT_NE(Add("E1", 56), nullptr);
  EXPECT_EQ(lastEvent, 120);
  EXPECT_EQ(Add("E2", 9), nullptr);
  ExtensionRecord* e3 = Add("E3", 8);
  ASSERT_NE(e3, nullptr);
  EXPECT_EQ(e3->eventBase, 120);
  EXPECT_EQ(e3->eventLast, 128);
  // Errors end at 254 (255 is the limit).
  ASSERT_NE(Add("R1", 0, 127), nullptr);
  EXPECT_EQ(Add("R2", 0, 1), nullptr);
  EXPECT_EQ(NumExtensions, 3);
}

TEST_F(Registry, AtMost128Extensions) {
  for (int i = 0; i < 128; i++) ASSERT_NE(Add(("N" + std::to_string(i)).c_str()), nullptr) << i;
  EXPECT_EQ(extensions[127]->base, 255);
  EXPECT_EQ(Add("ONE-TOO-MANY"), nullptr);
}

TEST_F(Registry, AllocationFailureRegistersNothing) {
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Add("A"), nullptr);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(NumExtensions, 0);
  ExtensionRecord* a = Add("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->base, 128);
}

TEST_F(Registry, NamesAndAliasesAreFoundExactly) {
  ExtensionRecord* shape = Add("SHAPE");
  ExtensionRecord* other = Add("OTHER");
  ASSERT_TRUE(AddExtensionAlias("SHAPE-ALIAS", shape));
  EXPECT_EQ(CheckExtension("SHAPE"), shape);
  EXPECT_EQ(CheckExtension("SHAPE-ALIAS"), shape);
  EXPECT_EQ(CheckExtension("OTHER"), other);
  EXPECT_EQ(CheckExtension("shape"), nullptr);
  EXPECT_EQ(CheckExtension("SHAP"), nullptr);
  EXPECT_EQ(CheckExtension("SHAPES"), nullptr);
  EXPECT_EQ(shape->num_aliases, 1);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_FALSE(AddExtensionAlias("MORE", shape));
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(CheckExtension("MORE"), nullptr);
}

TEST_F(Registry, SecurityDeclarationFillsTheUntrustedVectors) {
  ExtensionRecord* a = Add("A");
  EXPECT_TRUE(DeclareExtensionSecurity("A", true));
  EXPECT_TRUE(a->secure);
  EXPECT_EQ(UntrustedProcVector[a->base], MainA);
  EXPECT_EQ(SwappedUntrustedProcVector[a->base], SwappedA);
  DeclareExtensionSecurity("A", false);
  EXPECT_FALSE(a->secure);
  EXPECT_EQ(UntrustedProcVector[a->base], ProcBadRequest);
  EXPECT_EQ(SwappedUntrustedProcVector[a->base], ProcBadRequest);
}

TEST_F(Registry, CloseDownRunsNewestFirstAndStartsAgain) {
  Add("A", 1, 1);
  Add("B", 2, 2);
  CloseDownExtensions();
  EXPECT_EQ(closed, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(NumExtensions, 0);
  EXPECT_EQ(extensions, nullptr);
  EXPECT_EQ(lastEvent, 64);
  EXPECT_EQ(lastError, 128);
  // Their opcodes answer BadRequest until someone registers them again.
  EXPECT_EQ(ProcVector[128], ProcBadRequest);
  EXPECT_EQ(ProcVector[129], ProcBadRequest);
  ExtensionRecord* again = Add("B");
  EXPECT_EQ(again->base, 128);
}

TEST_F(Registry, StandardMinorOpcodeIsByteOne) {
  uint8_t request[4] = {130, 7, 1, 0};
  ClientRecord client{};
  client.requestBuffer = request;
  EXPECT_EQ(StandardMinorOpcode(&client), 7);
}

TEST_F(Registry, NamedScreenProcedures) {
  ScreenRecord s0{}, s1{};
  s1.myNum = 1;
  auto p = reinterpret_cast<ExtensionLookupProc>(+[] {});
  auto q = reinterpret_cast<ExtensionLookupProc>(NoopDDA);
  EXPECT_TRUE(RegisterScreenProc("Wrap", &s0, p));
  EXPECT_EQ(LookupScreenProc("Wrap", &s0), p);
  EXPECT_EQ(LookupScreenProc("Wrap", &s1), nullptr);
  EXPECT_EQ(LookupScreenProc("wrap", &s0), nullptr);
  EXPECT_TRUE(RegisterScreenProc("Wrap", &s0, q));
  EXPECT_EQ(LookupScreenProc("Wrap", &s0), q);
  CloseDownExtensions();
  EXPECT_EQ(LookupScreenProc("Wrap", &s0), nullptr);
}

TEST(Switches, DefaultsAndToggles) {
  EXPECT_TRUE(noCompositeExtension);
  EXPECT_TRUE(noXevieExtension);
  EXPECT_TRUE(noPanoramiXExtension);
  EXPECT_FALSE(noBigReqExtension);
  EXPECT_FALSE(noXkbExtension);

  EXPECT_TRUE(EnableDisableExtension("XEVIE", true));
  EXPECT_FALSE(noXevieExtension);
  EXPECT_TRUE(EnableDisableExtension("XEVIE", false));
  EXPECT_TRUE(noXevieExtension);
  EXPECT_FALSE(EnableDisableExtension("xevie", true));
  EXPECT_FALSE(EnableDisableExtension("DEC-XTRAP", false));
  EXPECT_TRUE(noXevieExtension);
}

TEST(Switches, ErrorListsEveryName) {
  testing::internal::CaptureStderr();
  EnableDisableExtensionError("Nope", false);
  std::string err = testing::internal::GetCapturedStderr();
  std::string expected = "Extension \"Nope\" is not recognized\nOnly the following extensions can be run-time disabled:\n";
  for (int i = 0; i < ExtensionToggleCount; i++) expected += std::string("    ") + ExtensionToggleList[i].name + "\n";
  EXPECT_EQ(err, expected);
}

// A client whose replies stay in its output buffer for the test to read.
struct CapturedClient {
  CapturedClient() {
    connection.fd = 200;
    client.connection = &connection;
    client.requestBuffer = request;
    client.sequence = 7;
    client.state = ClientStateRunning;
  }
  ~CapturedClient() { FreeOsBuffers(&connection); }

  // Puts a request in the buffer; its length is in 4-byte units.
  void Request(std::vector<uint8_t> bytes) {
    std::memcpy(request, bytes.data(), bytes.size());
    client.requestLength = static_cast<uint32_t>((bytes.size() + 3) / 4);
  }
  std::vector<uint8_t> Output() {
    if (!connection.output) return {};
    std::vector<uint8_t> out(connection.output->buf, connection.output->buf + connection.output->count);
    connection.output->count = 0;
    return out;
  }

  ClientConnection connection{};
  ClientRecord client{};
  uint8_t request[256] = {};
};

std::vector<uint8_t> QueryRequest(const std::string& name, int nbytes = -1) {
  std::vector<uint8_t> r = {X_QueryExtension, 0, 0, 0};
  uint16_t n = static_cast<uint16_t>(nbytes < 0 ? name.size() : nbytes);
  r.push_back(static_cast<uint8_t>(n));
  r.push_back(static_cast<uint8_t>(n >> 8));
  r.push_back(0);
  r.push_back(0);
  r.insert(r.end(), name.begin(), name.end());
  while (r.size() % 4) r.push_back(0);
  return r;
}

TEST_F(Registry, QueryFindsNamesAndAliasesExactly) {
  ExtensionRecord* a = Add("ALPHA", 2, 3);
  Add("BETA");
  AddExtensionAlias("ALPHA-OLD", a);
  struct Case {
    std::string name;
    bool present;
  };
  for (const Case& c : {Case{"ALPHA", true}, Case{"ALPHA-OLD", true}, Case{"alpha", false}, Case{"ALPH", false},
                        Case{"ALPHA-OLDER", false}, Case{"", false}}) {
    CapturedClient cc;
    cc.Request(QueryRequest(c.name));
    ASSERT_EQ(ProcQueryExtension(&cc.client), Success) << c.name;
    std::vector<uint8_t> out = cc.Output();
    ASSERT_EQ(out.size(), 32u) << c.name;
    xQueryExtensionReply reply;
    std::memcpy(&reply, out.data(), 32);
    EXPECT_EQ(reply.type, X_Reply);
    EXPECT_EQ(reply.sequenceNumber, 7);
    EXPECT_EQ(reply.length, 0u);
    EXPECT_EQ(reply.present, c.present) << c.name;
    EXPECT_EQ(reply.majorOpcode, c.present ? 128 : 0) << c.name;
    EXPECT_EQ(reply.firstEvent, c.present ? 64 : 0) << c.name;
    EXPECT_EQ(reply.firstError, c.present ? 128 : 0) << c.name;
  }
}

// ---- Extensions described by a request table ------------------------------------------

struct [[gnu::packed]] xPingReq {
  uint8_t reqType;
  uint8_t minor;
  uint16_t length;
  uint32_t value;
};
struct [[gnu::packed]] xPingReply {
  uint8_t type;
  uint8_t pad0;
  uint16_t sequenceNumber;
  uint32_t length;
  uint32_t value;
  uint16_t low;
  uint8_t pad[18];
};
static_assert(sizeof(xPingReq) == 8 && sizeof(xPingReply) == 32);

int pingCalls;

// Answers the value it was sent, and its low half.
int ProcPing(ClientPtr client) {
  auto* stuff = RequestExact<xPingReq>(client);
  if (!stuff) return BadLength;
  pingCalls++;
  xPingReply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.value = stuff->value;
  reply.low = static_cast<uint16_t>(stuff->value);
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

// A request whose row says it has no reply, but that writes one.
int ProcStray(ClientPtr client) {
  xPingReply reply{};
  reply.type = X_Reply;
  WriteReplyToClient(client, sizeof(reply), &reply);
  return client->closeException;
}

constexpr RequestRow pingRequests[] = {
    {1, ProcPing, ExactRequest<xPingReq>("l"), ReplyLayout<xPingReply>("l s 18b")},
    {4, ProcStray, ExactRequest<xPingReq>("l"), NoReply},
};

TEST_F(Registry, ATableExtensionRunsItsRowsInBothByteOrders) {
  ExtensionRecord* ext = AddExtension("PING", 0, 0, pingRequests, Close);
  ASSERT_NE(ext, nullptr);
  const hwtest::ByteOrder server = ServerIsLSBFirst ? hwtest::ByteOrder::LSBFirst : hwtest::ByteOrder::MSBFirst;
  const hwtest::ByteOrder other = ServerIsLSBFirst ? hwtest::ByteOrder::MSBFirst : hwtest::ByteOrder::LSBFirst;
  for (bool swapped : {false, true}) {
    SCOPED_TRACE(swapped ? "swapped" : "server order");
    const hwtest::ByteOrder order = swapped ? other : server;
    const ProcFunc* vector = swapped ? SwappedProcVector : ProcVector;
    auto run = [&](CapturedClient& cc, uint8_t minor, uint16_t units) {
      hwtest::WireWriter w(order);
      w.put8(static_cast<uint8_t>(ext->base)).put8(minor).put16(units);
      for (int i = 1; i < units; i++) w.put32(i == 1 ? 0x01020304 : 0);
      cc.client.swapped = swapped;
      cc.Request(w.take());
      return vector[ext->base](&cc.client);
    };

    CapturedClient cc;
    pingCalls = 0;
    ASSERT_EQ(run(cc, 1, 2), Success);
    EXPECT_EQ(pingCalls, 1);
    hwtest::WireWriter want(order);
    want.put8(X_Reply).put8(0).put16(7).put32(0).put32(0x01020304).put16(0x0304);
    for (int i = 0; i < 18; i++) want.put8(0);
    EXPECT_EQ(cc.Output(), want.bytes());

    // Minors not in the table, and wrong lengths: the handler never runs.
    for (uint8_t minor : {0, 2, 3, 5, 200, 255}) {
      CapturedClient unknown;
      EXPECT_EQ(run(unknown, minor, 2), BadRequest) << int(minor);
      EXPECT_EQ(MinorOpcodeOfRequest(&unknown.client), minor);
    }
    for (uint16_t units : {1, 3}) {
      CapturedClient wrong;
      EXPECT_EQ(run(wrong, 1, units), BadLength) << units;
    }
    EXPECT_EQ(pingCalls, 1);

    // A reply that its row does not describe is never sent in the wrong
    // order: the swapped client is closed instead.
    CapturedClient stray;
    run(stray, 4, 2);
    EXPECT_EQ(stray.Output().size(), swapped ? 0u : 32u);
    EXPECT_EQ(stray.client.closeException != 0, swapped);
  }
}

TEST_F(Registry, RefusesATableItCannotDispatch) {
  constexpr RequestRow unsorted[] = {
      {2, ProcPing, ExactRequest<xPingReq>("l"), NoReply},
      {1, ProcPing, ExactRequest<xPingReq>("l"), NoReply},
  };
  constexpr RequestRow repeated[] = {
      {1, ProcPing, ExactRequest<xPingReq>("l"), NoReply},
      {1, ProcStray, ExactRequest<xPingReq>("l"), NoReply},
  };
  constexpr RequestRow noHandler[] = {
      {1, nullptr, ExactRequest<xPingReq>("l"), NoReply},
  };
  EXPECT_EQ(AddExtension("X", 0, 0, unsorted, Close), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, repeated, Close), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, noHandler, Close), nullptr);
  EXPECT_EQ(AddExtension("X", 0, 0, pingRequests, 0, Close), nullptr);
  EXPECT_EQ(NumExtensions, 0);
}

TEST_F(Registry, QueryChecksItsLength) {
  Add("ALPHA");
  CapturedClient cc;
  cc.Request(QueryRequest("ALPHA", 9));  // the name would run past the request
  EXPECT_EQ(ProcQueryExtension(&cc.client), BadLength);
  cc.Request(QueryRequest("ALPHA", 1));  // the request is longer than the name
  EXPECT_EQ(ProcQueryExtension(&cc.client), BadLength);
  cc.Request({X_QueryExtension, 0, 1, 0});
  EXPECT_EQ(ProcQueryExtension(&cc.client), BadLength);
  cc.Request({X_ListExtensions, 0, 2, 0, 0, 0, 0, 0});
  EXPECT_EQ(ProcListExtensions(&cc.client), BadLength);
  EXPECT_TRUE(cc.Output().empty());
}

std::vector<std::string> ListedNames(CapturedClient& cc) {
  cc.Request({X_ListExtensions, 0, 1, 0});
  EXPECT_EQ(ProcListExtensions(&cc.client), Success);
  std::vector<uint8_t> out = cc.Output();
  EXPECT_GE(out.size(), 32u);
  xListExtensionsReply reply;
  std::memcpy(&reply, out.data(), 32);
  EXPECT_EQ(out.size(), 32 + 4 * size_t{reply.length});
  std::vector<std::string> names;
  size_t at = 32;
  for (int i = 0; i < reply.nExtensions && at < out.size(); i++) {
    size_t len = out[at];
    names.emplace_back(reinterpret_cast<const char*>(&out[at + 1]), len);
    at += 1 + len;
  }
  EXPECT_EQ(names.size(), reply.nExtensions);
  return names;
}

TEST_F(Registry, ListGivesNamesThenAliasesNewestFirst) {
  CapturedClient cc;
  EXPECT_TRUE(ListedNames(cc).empty());
  ExtensionRecord* a = Add("ALPHA");
  Add("BETA");
  AddExtensionAlias("ALPHA-1", a);
  AddExtensionAlias("ALPHA-2", a);
  EXPECT_EQ(ListedNames(cc), (std::vector<std::string>{"ALPHA", "ALPHA-2", "ALPHA-1", "BETA"}));
}

// The count on the wire has 8 bits: 128 extensions with an alias each list
// their first 255 names.
TEST_F(Registry, ListStopsAt255Names) {
  for (int i = 0; i < 128; i++) {
    ExtensionRecord* ext = Add(("E" + std::to_string(i)).c_str());
    ASSERT_TRUE(AddExtensionAlias(("A" + std::to_string(i)).c_str(), ext));
  }
  CapturedClient cc;
  std::vector<std::string> names = ListedNames(cc);
  ASSERT_EQ(names.size(), 255u);
  EXPECT_EQ(names[253], "A126");
  EXPECT_EQ(names[254], "E127");  // its alias is left out
}

// Untrusted clients see only the extensions declared secure.
TEST_F(Registry, UntrustedClientsSeeOnlySecureExtensions) {
  ExtensionRecord* a = Add("ALPHA");
  Add("BETA");
  AddExtensionAlias("ALPHA-1", a);
  DeclareExtensionSecurity("ALPHA", true);
  CapturedClient cc;
  cc.client.trustLevel = XSecurityClientUntrusted;
  EXPECT_EQ(ListedNames(cc), (std::vector<std::string>{"ALPHA", "ALPHA-1"}));
  cc.Request(QueryRequest("BETA"));
  ASSERT_EQ(ProcQueryExtension(&cc.client), Success);
  EXPECT_EQ(cc.Output()[8], 0);  // not present
  cc.Request(QueryRequest("ALPHA-1"));
  ASSERT_EQ(ProcQueryExtension(&cc.client), Success);
  EXPECT_EQ(cc.Output()[8], 1);
  cc.client.trustLevel = XSecurityClientTrusted;
  EXPECT_EQ(ListedNames(cc).size(), 3u);
}

TEST_F(Registry, ListWithoutMemoryGivesBadAlloc) {
  Add("ALPHA");
  CapturedClient cc;
  cc.Request({X_ListExtensions, 0, 1, 0});
  SetAllocFailHookForTesting([](long size) { return size == 6 || size == 8; });  // the 6-byte list
  EXPECT_EQ(ProcListExtensions(&cc.client), BadAlloc);
  SetAllocFailHookForTesting(nullptr);
}

// The start-up list: only the extensions built so far register, in order,
// and a disabled one gives its opcode to the next.
TEST(StartUp, RegistersInOrderUnlessDisabled) {
  InitProcVectors();
  InitExtensions(0, nullptr);
  ExtensionRecord* bigreq = CheckExtension("BIG-REQUESTS");
  ExtensionRecord* xcmisc = CheckExtension("XC-MISC");
  ASSERT_TRUE(bigreq && xcmisc);
  EXPECT_LT(bigreq->base, xcmisc->base);
  EXPECT_TRUE(bigreq->secure);
  EXPECT_TRUE(xcmisc->secure);
  int xcmiscBase = xcmisc->base;
  CloseDownExtensions();

  noBigReqExtension = true;
  InitExtensions(0, nullptr);
  EXPECT_EQ(CheckExtension("BIG-REQUESTS"), nullptr);
  ASSERT_NE(CheckExtension("XC-MISC"), nullptr);
  EXPECT_EQ(CheckExtension("XC-MISC")->base, xcmiscBase - 1);
  CloseDownExtensions();
  noBigReqExtension = false;

  // A second generation gives the same numbers.
  InitExtensions(0, nullptr);
  EXPECT_EQ(CheckExtension("XC-MISC")->base, xcmiscBase);
  CloseDownExtensions();
}

}  // namespace
