// The display side of XDMCP driven in-process against a fake display
// manager on the loopback interface: the display's block and wakeup handlers
// are called by the test, the clock is the test's, and the manager's socket
// sees exactly what the display sends.
// The DES helpers of the library play the manager's part of
// XDM-AUTHENTICATION-1.
#define HASXDMAUTH 1
#include <X11/Xdmcp.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/auth.h"
#include "dix/dispatch.h"
#include "os/os.h"
#include "os/waitfor.h"
#include "os/xdmcp.h"
#include "os_test_support.h"
#include "dix/dixutils.h"
#include "xdmcp_fake_manager.h"

namespace {

using xdmcptest::FakeManager;
using xdmcptest::Packet;
using xdmcptest::PacketReader;
using xdmcptest::PacketWriter;
using namespace xdmcptest;

uint32_t fakeNow = 0;
uint32_t FakeClock() { return fakeNow; }

struct FatalCalled {
  std::string message;
};
[[noreturn]] void ThrowOnFatal(const char* message) { throw FatalCalled{message}; }

constexpr uint32_t kSession = 0xCAFEF00D;
constexpr int kSessionFd = 42;
const std::string kCookie = "0123456789abcdef";

std::vector<uint8_t> WillingPacket(const std::string& authentication = "") {
  return PacketWriter().array8(authentication).array8("manager-host").array8("willing").packet(kWilling);
}
std::vector<uint8_t> UnwillingPacket() {
  return PacketWriter().array8("manager-host").array8("no sessions").packet(kUnwilling);
}
std::vector<uint8_t> AcceptPacket(uint32_t session = kSession, const std::string& authName = "",
                                  const std::string& authData = "") {
  return PacketWriter()
      .card32(session)
      .array8(authName)
      .array8(authData)
      .array8("MIT-MAGIC-COOKIE-1")
      .array8(kCookie)
      .packet(kAccept);
}
std::vector<uint8_t> DeclinePacket(const std::string& authName = "", const std::string& authData = "") {
  return PacketWriter().array8("go away").array8(authName).array8(authData).packet(kDecline);
}
std::vector<uint8_t> RefusePacket(uint32_t session) { return PacketWriter().card32(session).packet(kRefuse); }
std::vector<uint8_t> FailedPacket(uint32_t session) {
  return PacketWriter().card32(session).array8("cannot open display").packet(kFailed);
}
std::vector<uint8_t> AlivePacket(uint8_t running, uint32_t session) {
  return PacketWriter().card8(running).card32(session).packet(kAlive);
}

// Where the exchange has got to; each stage is reached through the ones
// before it.
enum class Stage { CollectQuery, AwaitRequestResponse, AwaitManageResponse, RunSession, AwaitAliveResponse };

class XdmcpDisplay : public testing::Test {
 protected:
  void SetUp() override {
    XdmcpResetForTesting();
    fakeNow = 1000000;
    SetTimeSourceForTesting(FakeClock);
    SetFatalHookForTesting(ThrowOnFatal);
    display = displayName_;
    dispatchException = 0;
    isItTimeToYield = false;
    lastDeviceEventTime.milliseconds = fakeNow;
    ASSERT_TRUE(manager_.ok());
  }
  void TearDown() override {
    XdmcpResetForTesting();
    FdSetClear(EnabledDevices);
    FdSetClear(AllClients);
    SetTimeSourceForTesting(nullptr);
    SetFatalHookForTesting(nullptr);
  }

  // Reads "-port <manager's port> -query 127.0.0.1" and the further
  // options, then starts XDMCP.
  void StartWith(std::vector<std::string> options) {
    ParseOptions(options);
    XdmcpInit();
    socket_ = DisplaySocket();
  }
  void Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> options = {"-port", std::to_string(manager_.port()), "-query", "127.0.0.1"};
    options.insert(options.end(), extra.begin(), extra.end());
    StartWith(options);
  }
  // The module keeps pointers into argv, as into a process's arguments:
  // the words live as long as the fixture.
  void ParseOptions(const std::vector<std::string>& options) {
    std::vector<char*> argv;
    for (const std::string& o : options) argv.push_back(words_.emplace_back(o).data());
    int argc = static_cast<int>(argv.size());
    for (int i = 0; i < argc;) {
      int next = XdmcpOptions(argc, argv.data(), i);
      ASSERT_GT(next, i) << argv[i];
      i = next;
    }
  }

  // The descriptor the display's block handler asks select to read.
  static int DisplaySocket() {
    FdSet mask{};
    timeval* wait = nullptr;
    XdmcpBlockHandler(nullptr, &wait, &mask);
    int fd = -1;
    ForEachFd(mask, [&](int f) { fd = f; });
    return fd;
  }
  // The wait the block handler asks for, in ms; -1 for none.
  static long WaitMs(timeval* start = nullptr) {
    FdSet mask{};
    timeval* wait = start;
    XdmcpBlockHandler(nullptr, &wait, &mask);
    if (!wait) return -1;
    return wait->tv_sec * 1000L + wait->tv_usec / 1000;
  }

  // The next packet the manager receives; it must be of this opcode.
  Packet Expect(uint16_t opcode, FakeManager* at = nullptr) {
    std::optional<Packet> p = (at ? *at : manager_).receive();
    EXPECT_TRUE(p.has_value()) << "no packet of opcode " << opcode;
    if (!p) return Packet{};
    EXPECT_EQ(p->version, 1);
    EXPECT_EQ(p->opcode, opcode);
    EXPECT_EQ(p->length, p->body.size());
    if (!haveDisplayAddress_) {
      displayAddress_ = p->from;
      haveDisplayAddress_ = true;
    }
    return *p;
  }

  // Lets the display read the datagram that `from` sends it.
  void Send(const std::vector<uint8_t>& bytes, FakeManager& from) {
    ASSERT_TRUE(haveDisplayAddress_);
    ASSERT_TRUE(from.sendTo(displayAddress_, bytes));
    pollfd p{socket_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1) << "the datagram did not arrive";
    FdSet ready{};
    FdSetAdd(ready, socket_);
    XdmcpWakeupHandler(nullptr, 1, &ready);
    EXPECT_FALSE(FdSetHas(ready, socket_)) << "the UDP socket stays out of the ready set";
  }
  void Answer(const std::vector<uint8_t>& bytes) { Send(bytes, manager_); }

  // Moves the clock on and ends a wait that saw no input.
  static void Wake(uint32_t advanceMs) {
    fakeNow += advanceMs;
    FdSet none{};
    XdmcpWakeupHandler(nullptr, 0, &none);
  }

  void Reach(Stage stage, std::vector<std::string> extra = {}) {
    Start(extra);
    Expect(kQuery);
    if (stage == Stage::CollectQuery) return;
    Answer(WillingPacket());
    Expect(kRequest);
    if (stage == Stage::AwaitRequestResponse) return;
    Answer(AcceptPacket());
    Expect(kManage);
    if (stage == Stage::AwaitManageResponse) return;
    XdmcpOpenDisplay(kSessionFd);
    if (stage == Stage::RunSession) return;
    Wake(2000);  // the time-out set when Manage went out
    Expect(kKeepAlive);
  }

  std::deque<std::string> words_;
  FakeManager manager_;
  int socket_ = -1;
  sockaddr_in displayAddress_{};
  bool haveDisplayAddress_ = false;
  char displayName_[4] = "5";
};

// ---- The whole exchange -------------------------------------------------------

TEST_F(XdmcpDisplay, QueryWillingRequestAcceptManageSessionAndItsEnd) {
  Start({"-class", "test-class", "-displayID", "vendor-7"});
  ASSERT_GE(socket_, 0);

  Packet query = Expect(kQuery);
  PacketReader q(query.body);
  EXPECT_TRUE(q.arrayOfArray8().empty()) << "no authentication without -cookie";
  EXPECT_TRUE(q.atEnd());
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
  EXPECT_EQ(WaitMs(), 2000);

  XdmcpRegisterAuthorization("TEST-AUTHZ-1", 12);
  Answer(WillingPacket());
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  EXPECT_EQ(r.card16(), 5) << "display number";
  EXPECT_TRUE(r.array16().empty()) << "no network connections on this system";
  EXPECT_TRUE(r.arrayOfArray8().empty());
  EXPECT_EQ(r.array8(), "") << "authentication name";
  EXPECT_EQ(r.array8(), "") << "authentication data";
  std::vector<std::string> authorizations = r.arrayOfArray8();
  ASSERT_FALSE(authorizations.empty());
  EXPECT_EQ(authorizations.back(), "TEST-AUTHZ-1") << "the authorization names in their order";
  EXPECT_EQ(r.array8(), "vendor-7");
  EXPECT_TRUE(r.atEnd());
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitRequestResponse);

  Answer(AcceptPacket());
  Packet manage = Expect(kManage);
  PacketReader m(manage.body);
  EXPECT_EQ(m.card32(), kSession);
  EXPECT_EQ(m.card16(), 5);
  EXPECT_EQ(m.array8(), "test-class");
  EXPECT_TRUE(m.atEnd());
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitManageResponse);
  EXPECT_NE(AuthorizationToID(18, "MIT-MAGIC-COOKIE-1", 16, kCookie.data()), AuthNoMatch)
      << "the manager's authorization is installed";

  XdmcpOpenDisplay(kSessionFd);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpRunSession);
  XdmcpOpenDisplay(kSessionFd + 1);  // later clients are not the session

  Wake(2000);
  Packet keepAlive = Expect(kKeepAlive);
  PacketReader k(keepAlive.body);
  EXPECT_EQ(k.card16(), 5);
  EXPECT_EQ(k.card32(), kSession);
  EXPECT_TRUE(k.atEnd());
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitAliveResponse);

  Answer(AlivePacket(1, kSession));
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpRunSession);

  XdmcpCloseDisplay(kSessionFd + 1);
  EXPECT_EQ(dispatchException, 0) << "only the session's client ends it";
  XdmcpCloseDisplay(kSessionFd);
  EXPECT_EQ(dispatchException, DE_RESET);
  EXPECT_TRUE(isItTimeToYield);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpSendQuery);
  EXPECT_TRUE(manager_.idle());

  // The server resets and asks again.
  XdmcpReset();
  Expect(kQuery);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
}

TEST_F(XdmcpDisplay, OneSessionTerminatesWhenTheSessionEnds) {
  Reach(Stage::AwaitAliveResponse, {"-once"});
  XdmcpCloseDisplay(kSessionFd);  // also while a KeepAlive is outstanding
  EXPECT_EQ(dispatchException, DE_TERMINATE);
  EXPECT_TRUE(isItTimeToYield);
}

TEST_F(XdmcpDisplay, WithoutAnOptionXdmcpStaysOff) {
  XdmcpInit();
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpOff);
  EXPECT_EQ(DisplaySocket(), -1) << "nothing for select";
  EXPECT_EQ(WaitMs(), -1);
  Wake(1000000);
  XdmcpOpenDisplay(3);
  XdmcpCloseDisplay(3);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpOff);
  EXPECT_EQ(dispatchException, 0);
}

TEST_F(XdmcpDisplay, IndirectAndBroadcastQueries) {
  StartWith({"-port", std::to_string(manager_.port()), "-indirect", "127.0.0.1"});
  Expect(kIndirectQuery);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectIndirect);
  Answer(WillingPacket());
  Expect(kRequest);
  XdmcpResetForTesting();

  // Broadcast addresses take the port in force when they are registered.
  ParseOptions({"-port", std::to_string(manager_.port()), "-broadcast"});
  sockaddr_in loopback = LoopbackAddress("127.0.0.1", 9);
  XdmcpRegisterBroadcastAddress(&loopback);
  XdmcpInit();
  socket_ = DisplaySocket();
  haveDisplayAddress_ = false;
  Expect(kBroadcastQuery);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectBroadcast);
  Answer(WillingPacket());
  Expect(kRequest);
}

TEST_F(XdmcpDisplay, BroadcastWithNoAddressSendsNothing) {
  StartWith({"-broadcast"});
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectBroadcast);
  EXPECT_EQ(WaitMs(), 2000);
  EXPECT_TRUE(manager_.idle());
}

TEST_F(XdmcpDisplay, PortGivenAfterTheHostDoesNotMoveIt) {
  FakeManager other;
  ASSERT_TRUE(other.ok());
  StartWith({"-port", std::to_string(manager_.port()), "-query", "127.0.0.1", "-port", std::to_string(other.port())});
  Expect(kQuery);
  EXPECT_TRUE(other.idle());
}

TEST_F(XdmcpDisplay, FromAddressIsTheSource) {
  StartWith({"-from", "127.0.0.2", "-port", std::to_string(manager_.port()), "-query", "127.0.0.1"});
  Packet query = Expect(kQuery);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &query.from.sin_addr, text, sizeof text);
  EXPECT_STREQ(text, "127.0.0.2") << "not the address the route would pick";
  Answer(WillingPacket());
  Expect(kRequest);
}

// ---- Retransmission ------------------------------------------------------------

TEST_F(XdmcpDisplay, QueriesBackOffThenTheSessionIsDeclaredDead) {
  Start();
  Expect(kQuery);
  // Query again after 2, 4, 8, 16, 32 and 32 seconds.
  for (uint32_t interval : {2000u, 4000u, 8000u, 16000u, 32000u, 32000u}) {
    EXPECT_EQ(WaitMs(), interval);
    Wake(interval - 1);
    EXPECT_TRUE(manager_.idle()) << "early at interval " << interval;
    Wake(1);
    Expect(kQuery);
    EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
  }
  EXPECT_EQ(dispatchException, 0);

  StderrCapture err;
  Wake(32000 - 1);
  EXPECT_TRUE(manager_.idle());
  Wake(1);
  EXPECT_EQ(err.Take(), "XDM: too many retransmissions, declaring session dead\n");
  EXPECT_EQ(dispatchException, DE_RESET);
  EXPECT_TRUE(isItTimeToYield);
  Expect(kQuery);  // a new query starts at once
  EXPECT_EQ(WaitMs(), 2000) << "with the count back at 0";
}

TEST_F(XdmcpDisplay, OneSessionTerminatesAfterTooManyRetransmissions) {
  Start({"-once"});
  Expect(kQuery);
  for (uint32_t interval : {2000u, 4000u, 8000u, 16000u, 32000u, 32000u}) {
    Wake(interval);
    Expect(kQuery);
  }
  StderrCapture err;
  Wake(32000);
  EXPECT_EQ(err.Take(), "XDM: too many retransmissions\n");
  EXPECT_EQ(dispatchException, DE_TERMINATE);
  EXPECT_TRUE(manager_.idle());
}

struct ResendCase {
  Stage stage;
  uint16_t resent;
};

TEST_F(XdmcpDisplay, TimeOutsResendTheCurrentStep) {
  for (ResendCase c : {ResendCase{Stage::AwaitRequestResponse, kRequest}, ResendCase{Stage::AwaitManageResponse, kManage},
                       ResendCase{Stage::AwaitAliveResponse, kKeepAlive}}) {
    SCOPED_TRACE(c.resent);
    haveDisplayAddress_ = false;
    Reach(c.stage);
    Wake(2000);
    Expect(c.resent);
    Wake(4000);
    Expect(c.resent);
    EXPECT_EQ(dispatchException, 0);
    XdmcpResetForTesting();
  }
}

TEST_F(XdmcpDisplay, KeepAlivesGiveUpSoonerThanTheRest) {
  Reach(Stage::AwaitAliveResponse);
  for (uint32_t interval : {2000u, 4000u, 8000u}) {
    Wake(interval);
    Expect(kKeepAlive);
  }
  StderrCapture err;
  Wake(16000);
  EXPECT_EQ(err.Take(), "XDM: too many keepalive retransmissions, declaring session dead\n");
  EXPECT_EQ(dispatchException, DE_RESET);
  Expect(kQuery);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
}

TEST_F(XdmcpDisplay, ADatagramFromTheManagerRestartsTheBackOff) {
  Start();
  Expect(kQuery);
  Wake(2000);
  Expect(kQuery);
  Wake(4000);
  Expect(kQuery);
  EXPECT_EQ(WaitMs(), 8000);
  StderrCapture err;
  Answer(UnwillingPacket());
  err.Take();
  Wake(8000);
  Expect(kQuery);
  EXPECT_EQ(WaitMs(), 4000) << "one time-out since the datagram";
}

TEST_F(XdmcpDisplay, BlockHandlerShortensTheWaitToTheTimeOut) {
  Start();
  Expect(kQuery);
  timeval longer{5, 0};
  EXPECT_EQ(WaitMs(&longer), 2000);
  timeval shorter{0, 500000};
  EXPECT_EQ(WaitMs(&shorter), 500);
  fakeNow += 1500;
  EXPECT_EQ(WaitMs(), 500);
  fakeNow += 1000;
  EXPECT_EQ(WaitMs(), 0) << "a passed time-out does not wait";
}

// ---- Who may talk to the display ----------------------------------------------------

struct ForgedCase {
  const char* name;
  Stage stage;
  std::vector<uint8_t> packet;
  XdmcpDisplayState state;  // unchanged by the forgery
};

TEST_F(XdmcpDisplay, DatagramsFromAnyOtherAddressAreIgnored) {
  const ForgedCase cases[] = {
      {"Willing", Stage::CollectQuery, WillingPacket(), XdmcpCollectQuery},
      {"Unwilling", Stage::CollectQuery, UnwillingPacket(), XdmcpCollectQuery},
      {"Accept", Stage::AwaitRequestResponse, AcceptPacket(), XdmcpAwaitRequestResponse},
      {"Decline", Stage::AwaitRequestResponse, DeclinePacket(), XdmcpAwaitRequestResponse},
      {"Refuse", Stage::AwaitManageResponse, RefusePacket(kSession), XdmcpAwaitManageResponse},
      {"Failed", Stage::AwaitManageResponse, FailedPacket(kSession), XdmcpAwaitManageResponse},
      {"Alive", Stage::AwaitAliveResponse, AlivePacket(0, kSession), XdmcpAwaitAliveResponse},
  };
  for (const ForgedCase& c : cases) {
    SCOPED_TRACE(c.name);
    haveDisplayAddress_ = false;
    Reach(c.stage);
    // Another host at the manager's port, and the manager's host at another
    // port.
    FakeManager otherHost("127.0.0.2", manager_.port());
    FakeManager otherPort("127.0.0.1");
    ASSERT_TRUE(otherHost.ok());
    ASSERT_TRUE(otherPort.ok());
    StderrCapture err;
    Send(c.packet, otherHost);
    Send(c.packet, otherPort);
    EXPECT_EQ(err.Take(), "");
    EXPECT_EQ(XdmcpStateForTesting(), c.state);
    EXPECT_EQ(dispatchException, 0);
    EXPECT_TRUE(manager_.idle());
    EXPECT_TRUE(otherHost.idle());
    EXPECT_TRUE(otherPort.idle());
    XdmcpResetForTesting();
  }
}

TEST_F(XdmcpDisplay, ForgedDatagramsDoNotRestartTheBackOff) {
  Start();
  Expect(kQuery);
  Wake(2000);
  Expect(kQuery);
  FakeManager otherHost("127.0.0.2", manager_.port());
  ASSERT_TRUE(otherHost.ok());
  Send(UnwillingPacket(), otherHost);
  Wake(4000);
  Expect(kQuery);
  EXPECT_EQ(WaitMs(), 8000);
}

// ---- Answers that turn the display away ------------------------------------------------

TEST_F(XdmcpDisplay, RefuseWithTheSessionIDAsksAgain) {
  Reach(Stage::AwaitManageResponse);
  Answer(RefusePacket(kSession + 1));
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitManageResponse);
  EXPECT_TRUE(manager_.idle());

  Answer(RefusePacket(kSession));
  Expect(kRequest);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitRequestResponse);
}

TEST_F(XdmcpDisplay, FailedDeclaresTheSessionDeadWithoutEndingTheServer) {
  Reach(Stage::AwaitManageResponse);
  Answer(FailedPacket(kSession + 1));
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitManageResponse);
  EXPECT_TRUE(manager_.idle());

  StderrCapture err;
  Answer(FailedPacket(kSession));  // a FatalError would throw out of here
  EXPECT_EQ(err.Take(),
            "XDMCP warning: Session failed cannot open display\n"
            "XDM: session failed to start, declaring session dead\n");
  EXPECT_EQ(dispatchException, DE_RESET);
  Expect(kQuery);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
}

TEST_F(XdmcpDisplay, DeclineSendsTheDisplayBackToQuerying) {
  Reach(Stage::AwaitRequestResponse);
  StderrCapture err;
  Answer(DeclinePacket());
  EXPECT_EQ(err.Take(), "XDMCP warning: Session declined go away\n");
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpSendQuery);
  EXPECT_EQ(dispatchException, 0);
  EXPECT_TRUE(manager_.idle()) << "not at once";
  Wake(2000);
  Expect(kQuery);
}

TEST_F(XdmcpDisplay, UnwillingIsReportedAndTheQueryRepeated) {
  Reach(Stage::CollectQuery);
  StderrCapture err;
  Answer(UnwillingPacket());
  EXPECT_EQ(err.Take(), "XDMCP warning: Manager unwilling no sessions\n");
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
  Wake(2000);
  Expect(kQuery);
}

struct OutOfTurnCase {
  const char* name;
  Stage stage;
  std::vector<uint8_t> packet;
  XdmcpDisplayState state;
};

TEST_F(XdmcpDisplay, AnswersOutOfTurnAreIgnored) {
  const OutOfTurnCase cases[] = {
      {"Willing while requesting", Stage::AwaitRequestResponse, WillingPacket(), XdmcpAwaitRequestResponse},
      {"Unwilling while requesting", Stage::AwaitRequestResponse, UnwillingPacket(), XdmcpAwaitRequestResponse},
      {"Accept while querying", Stage::CollectQuery, AcceptPacket(), XdmcpCollectQuery},
      {"Accept while managing", Stage::AwaitManageResponse, AcceptPacket(), XdmcpAwaitManageResponse},
      {"Decline while managing", Stage::AwaitManageResponse, DeclinePacket(), XdmcpAwaitManageResponse},
      {"Decline in the session", Stage::RunSession, DeclinePacket(), XdmcpRunSession},
      {"Refuse while requesting", Stage::AwaitRequestResponse, RefusePacket(0), XdmcpAwaitRequestResponse},
      {"Failed in the session", Stage::RunSession, FailedPacket(kSession), XdmcpRunSession},
      {"Alive in the session", Stage::RunSession, AlivePacket(0, kSession), XdmcpRunSession},
  };
  for (const OutOfTurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    haveDisplayAddress_ = false;
    Reach(c.stage);
    StderrCapture err;
    Answer(c.packet);
    EXPECT_EQ(err.Take(), "");
    EXPECT_EQ(XdmcpStateForTesting(), c.state);
    EXPECT_EQ(dispatchException, 0);
    EXPECT_TRUE(manager_.idle());
    XdmcpResetForTesting();
  }
}

// ---- Malformed packets -----------------------------------------------------------

struct MalformedCase {
  const char* name;
  std::vector<uint8_t> bytes;
};

TEST_F(XdmcpDisplay, MalformedPacketsAreIgnored) {
  PacketWriter willing;
  willing.array8("").array8("manager-host").array8("willing");
  const uint16_t size = 6 + 12 + 7;
  PacketWriter extra = willing;
  extra.card8(0);
  const MalformedCase cases[] = {
      {"version 2", willing.packet(kWilling, size, 2)},
      {"header longer than the datagram", willing.packet(kWilling, size + 1)},
      {"header shorter than the datagram", extra.packet(kWilling, size)},
      {"fields shorter than the body", extra.packet(kWilling)},
      {"array past the end", PacketWriter().card16(0).card16(0).card16(200).raw("abc").packet(kWilling)},
      {"missing field", PacketWriter().array8("").array8("manager-host").packet(kWilling)},
      {"no body", PacketWriter().packet(kWilling)},
      {"short header", {0, 1, 0}},
      {"unknown opcode", PacketWriter().array8("").packet(99)},
      {"a query to the display", PacketWriter().card8(0).packet(kQuery)},
  };
  Reach(Stage::CollectQuery);
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Send(c.bytes, manager_);
    EXPECT_EQ(XdmcpStateForTesting(), XdmcpCollectQuery);
    EXPECT_TRUE(manager_.idle());
  }
  Answer(WillingPacket());
  Expect(kRequest);
}

TEST_F(XdmcpDisplay, MalformedAnswersInLaterStepsAreIgnored) {
  Reach(Stage::AwaitAliveResponse);
  Answer(PacketWriter().card8(0).card32(kSession).card8(0).packet(kAlive));
  Answer(PacketWriter().card8(0).card16(0).packet(kAlive));
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitAliveResponse);
  EXPECT_EQ(dispatchException, 0);
  XdmcpResetForTesting();

  haveDisplayAddress_ = false;
  Reach(Stage::AwaitManageResponse);
  Answer(PacketWriter().card32(kSession).card8(0).packet(kRefuse));
  Answer(PacketWriter().card32(kSession).array8("x").card8(0).packet(kFailed));
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitManageResponse);
  EXPECT_EQ(dispatchException, 0);
  EXPECT_TRUE(manager_.idle());
}

TEST_F(XdmcpDisplay, APacketTooBigForADatagramIsNotSent) {
  Reach(Stage::AwaitRequestResponse, {"-class", std::string(9000, 'c')});
  Answer(AcceptPacket());
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpSendManage);
  EXPECT_TRUE(manager_.idle());
  Wake(2000);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpSendManage);
  EXPECT_TRUE(manager_.idle());
}

// ---- The running session ------------------------------------------------------------

TEST_F(XdmcpDisplay, AliveThatSaysTheSessionIsOverDeclaresItDead) {
  struct Case {
    uint8_t running;
    uint32_t session;
  };
  for (Case c : {Case{0, kSession}, Case{1, kSession + 1}}) {
    SCOPED_TRACE(c.session);
    haveDisplayAddress_ = false;
    Reach(Stage::AwaitAliveResponse);
    StderrCapture err;
    Answer(AlivePacket(c.running, c.session));
    EXPECT_EQ(err.Take(), "XDM: Alive respose indicates session dead, declaring session dead\n");
    EXPECT_EQ(dispatchException, DE_RESET);
    EXPECT_TRUE(isItTimeToYield);
    Expect(kQuery);
    XdmcpResetForTesting();
    dispatchException = 0;
    isItTimeToYield = false;
  }
}

TEST_F(XdmcpDisplay, DormancyDoublesWhileNobodyIsAtTheDisplay) {
  Reach(Stage::AwaitAliveResponse);
  lastDeviceEventTime.milliseconds = fakeNow - 3600 * 1000;
  uint32_t expected = 360;
  for (int round = 0; round < 11; round++) {
    SCOPED_TRACE(round);
    Answer(AlivePacket(1, kSession));
    EXPECT_EQ(WaitMs(), expected * 1000L);
    Wake(expected * 1000 - 1);
    EXPECT_TRUE(manager_.idle());
    Wake(1);
    Expect(kKeepAlive);
    lastDeviceEventTime.milliseconds = fakeNow - 100000 * 1000;
    expected = std::min(expected * 2, 86400u);
  }
}

TEST_F(XdmcpDisplay, InputBringsDormancyBackAndClientsPostponeKeepAlives) {
  Reach(Stage::AwaitAliveResponse);
  lastDeviceEventTime.milliseconds = fakeNow - 3600 * 1000;
  Answer(AlivePacket(1, kSession));
  EXPECT_EQ(WaitMs(), 360000);

  // A device is ready: the dormancy is back at three minutes, the time-out
  // stays.
  const int deviceFd = 200, clientFd = 201;
  FdSetAdd(EnabledDevices, deviceFd);
  FdSetAdd(AllClients, clientFd);
  FdSet ready{};
  FdSetAdd(ready, deviceFd);
  fakeNow += 10000;
  XdmcpWakeupHandler(nullptr, 1, &ready);
  EXPECT_EQ(WaitMs(), 350000);

  // A client is ready: the next KeepAlive is a dormancy away.
  FdSet clientReady{};
  FdSetAdd(clientReady, clientFd);
  XdmcpWakeupHandler(nullptr, 1, &clientReady);
  EXPECT_EQ(WaitMs(), 180000);

  Wake(180000);
  Expect(kKeepAlive);
  lastDeviceEventTime.milliseconds = fakeNow - 1000;
  Answer(AlivePacket(1, kSession));
  EXPECT_EQ(WaitMs(), 180000) << "recent input keeps the dormancy";
}

// ---- Authentication -------------------------------------------------------------------

struct AuthCalls {
  int validated = 0;
  int lastPacketType = 0;
  std::string added;
} authCalls;

bool TestValidator(_ARRAY8* privateData, _ARRAY8* incoming, int packetType) {
  authCalls.validated++;
  authCalls.lastPacketType = packetType;
  std::string expected(reinterpret_cast<char*>(privateData->data), privateData->length);
  return std::string(reinterpret_cast<char*>(incoming->data), incoming->length) == "ok:" + expected;
}

bool TestGenerator(_ARRAY8* privateData, _ARRAY8* outgoing, int packetType) {
  std::string text = "gen" + std::to_string(packetType) + ":" +
                     std::string(reinterpret_cast<char*>(privateData->data), privateData->length);
  if (!XdmcpAllocARRAY8(outgoing, static_cast<int>(text.size()))) return false;
  std::memcpy(outgoing->data, text.data(), text.size());
  return true;
}

bool TestAddAuth(int nameLength, const char* name, int dataLength, char* data) {
  authCalls.added = std::string(name, nameLength) + "=" + std::string(data, dataLength);
  return true;
}

TEST_F(XdmcpDisplay, TheAuthenticationTheManagerNamesIsUsed) {
  authCalls = AuthCalls{};
  XdmcpRegisterAuthentication("TEST-AUTH-1", 11, "secret", 6, TestValidator, TestGenerator, TestAddAuth);
  Start();
  Packet query = Expect(kQuery);
  PacketReader q(query.body);
  EXPECT_EQ(q.arrayOfArray8(), std::vector<std::string>{"TEST-AUTH-1"});

  Answer(WillingPacket("TEST-AUTH-1"));
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  r.card16();
  r.array16();
  r.arrayOfArray8();
  EXPECT_EQ(r.array8(), "TEST-AUTH-1");
  EXPECT_EQ(r.array8(), "gen7:secret");

  // An Accept that does not prove itself is reported and dropped; the
  // Request goes out again at the time-out.
  StderrCapture err;
  Answer(AcceptPacket(kSession, "OTHER-AUTH", "ok:secret"));
  Answer(AcceptPacket(kSession, "TEST-AUTH-1", "ok:wrong"));
  EXPECT_EQ(err.Take(),
            "XDMCP warning: Authentication Failure OTHER-AUTH\n"
            "XDMCP warning: Authentication Failure TEST-AUTH-1\n");
  EXPECT_EQ(authCalls.validated, 1) << "another name is not even validated";
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitRequestResponse);
  EXPECT_TRUE(manager_.idle());
  EXPECT_EQ(authCalls.added, "");

  // A Decline must prove itself as well.
  Answer(DeclinePacket("TEST-AUTH-1", "ok:wrong"));
  EXPECT_EQ(authCalls.lastPacketType, XdmcpPacketDecline);
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitRequestResponse);

  Answer(AcceptPacket(kSession, "TEST-AUTH-1", "ok:secret"));
  EXPECT_EQ(authCalls.lastPacketType, XdmcpPacketAccept);
  EXPECT_EQ(authCalls.added, "MIT-MAGIC-COOKIE-1=" + kCookie) << "through the authentication's own procedure";
  Expect(kManage);
}

TEST_F(XdmcpDisplay, AnUnknownAuthenticationNameLeavesNone) {
  XdmcpRegisterAuthentication("TEST-AUTH-1", 11, "secret", 6, TestValidator, TestGenerator, TestAddAuth);
  Start();
  Expect(kQuery);
  Answer(WillingPacket("NOT-REGISTERED"));
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  r.card16();
  r.array16();
  r.arrayOfArray8();
  EXPECT_EQ(r.array8(), "");
  EXPECT_EQ(r.array8(), "");
}

// ---- XDM-AUTHENTICATION-1 ------------------------------------------------------

// The manager's side of XDM-AUTHENTICATION-1, with the shared key of
// "-cookie 0x0102030405060708".
constexpr unsigned char kSharedKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};

std::string Wrapped(std::string plain) {
  std::string out(plain.size(), '\0');
  XdmcpWrap(reinterpret_cast<unsigned char*>(plain.data()), const_cast<unsigned char*>(kSharedKey),
            reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(plain.size()));
  return out;
}
std::string Unwrapped(std::string wrapped) {
  std::string out(wrapped.size(), '\0');
  XdmcpUnwrap(reinterpret_cast<unsigned char*>(wrapped.data()), const_cast<unsigned char*>(kSharedKey),
              reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(wrapped.size()));
  return out;
}

TEST_F(XdmcpDisplay, XdmAuthenticationWithTheCookieKey) {
  const std::string kName = "XDM-AUTHENTICATION-1";
  Start({"-cookie", "0x0102030405060708"});
  Packet query = Expect(kQuery);
  EXPECT_EQ(PacketReader(query.body).arrayOfArray8(), std::vector<std::string>{kName});

  Answer(WillingPacket(kName));
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  r.card16();
  r.array16();
  r.arrayOfArray8();
  EXPECT_EQ(r.array8(), kName);
  const std::string authenticator = r.array8();
  ASSERT_EQ(authenticator.size(), 8u);
  // The display's random value, which the manager proves it can read by
  // sending it back plus one.
  std::string rho = Unwrapped(authenticator);
  XdmcpIncrementKey(reinterpret_cast<XdmAuthKeyPtr>(rho.data()));

  // With the wrong answer the Accept is dropped.
  std::string wrong = rho;
  wrong[7] ^= 1;
  StderrCapture err;
  Answer(PacketWriter()
             .card32(kSession)
             .array8(kName)
             .array8(Wrapped(wrong))
             .array8("XDM-AUTHORIZATION-1")
             .array8(Wrapped(std::string(16, '\x11')))
             .packet(kAccept));
  // A Decline never proves itself under this authentication.
  Answer(DeclinePacket(kName, Wrapped(rho)));
  EXPECT_EQ(err.Take(), "XDMCP warning: Authentication Failure XDM-AUTHENTICATION-1\n");
  EXPECT_EQ(XdmcpStateForTesting(), XdmcpAwaitRequestResponse);
  EXPECT_TRUE(manager_.idle());

  // The right answer: the XDM-AUTHORIZATION-1 key the manager hands over
  // arrives encrypted with the shared key and is installed decrypted.
  const std::string key("\x00\x21\x22\x23\x24\x25\x26\x27", 8);
  Answer(PacketWriter()
             .card32(kSession)
             .array8(kName)
             .array8(Wrapped(rho))
             .array8("XDM-AUTHORIZATION-1")
             .array8(Wrapped(key + std::string(8, '\0')))
             .packet(kAccept));
  Expect(kManage);
  EXPECT_EQ(RemoveAuthorization(19, "XDM-AUTHORIZATION-1", 8, key.data()), 1)
      << "the key, under the display's own rho";
}

// ---- Connections -------------------------------------------------------------------

TEST_F(XdmcpDisplay, RequestListsConnectionsOfTheManagersFamilyFirst) {
  const std::string a("\x7f\x00\x00\x01", 4), b("\x0a\x00\x00\x02", 4);
  XdmcpRegisterConnection(256, "local", 5);
  XdmcpReset();  // a new generation starts the lists again
  XdmcpRegisterConnection(256, "here", 4);
  XdmcpRegisterConnection(0, a.data(), 4);
  XdmcpRegisterConnection(0, b.data(), 4);
  Reach(Stage::AwaitRequestResponse);
  // Reach has already taken the Request; ask for it again.
  Wake(2000);
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  r.card16();
  EXPECT_EQ(r.array16(), (std::vector<uint16_t>{0, 0, 256}));
  EXPECT_EQ(r.arrayOfArray8(), (std::vector<std::string>{a, b, "here"}));
}

TEST_F(XdmcpDisplay, WithAFromAddressOnlyItsConnectionsAreRegistered) {
  const std::string a("\x7f\x00\x00\x01", 4), b("\x0a\x00\x00\x02", 4);
  ParseOptions({"-from", "127.0.0.1"});
  XdmcpRegisterConnection(0, b.data(), 4);
  XdmcpRegisterConnection(0, a.data(), 4);
  XdmcpRegisterConnection(256, "here", 4);  // four bytes: compared as well
  XdmcpRegisterConnection(256, "local", 5);
  Reach(Stage::AwaitRequestResponse);
  Wake(2000);
  Packet request = Expect(kRequest);
  PacketReader r(request.body);
  r.card16();
  EXPECT_EQ(r.array16(), (std::vector<uint16_t>{0, 256}));
  EXPECT_EQ(r.arrayOfArray8(), (std::vector<std::string>{a, "local"}));
}

}  // namespace
