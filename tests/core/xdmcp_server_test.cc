// The built server as an XDMCP display: started with "-query" against a
// fake display manager on the loopback interface, it asks for a session,
// takes the manager's authorization, treats its first authorized client as
// the session, and resets (or with "-once" terminates) when that client
// leaves.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/rawclient.h"
#include "support/server_harness.h"
#include "xdmcp_fake_manager.h"

namespace {

using namespace xdmcptest;

constexpr uint32_t kSession = 0x5E5510;
const std::string kCookieName = "MIT-MAGIC-COOKIE-1";
const std::string kCookie = "fedcba9876543210";
constexpr uint8_t kGetInputFocus = 43;

class XdmcpServer : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager_.ok()); }
  void TearDown() override {
    if (server_ && server_->running()) server_->stop();
  }

  void Launch(std::vector<std::string> extra = {}) {
    hwtest::ServerOptions options;
    options.args = {"-port", std::to_string(manager_.port()), "-query", "127.0.0.1"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<hwtest::ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
  }

  Packet Expect(uint16_t opcode) {
    std::optional<Packet> p = manager_.receive(10000);
    EXPECT_TRUE(p.has_value()) << "no packet of opcode " << opcode << "\n" << server_->serverOutput();
    if (!p) return Packet{};
    EXPECT_EQ(p->opcode, opcode);
    return *p;
  }

  // Query, Willing, Request, Accept with a cookie, Manage.
  void ManageDisplay() {
    Packet query = Expect(kQuery);
    display_ = query.from;
    manager_.sendTo(display_, PacketWriter().array8("").array8("fake-manager").array8("ok").packet(kWilling));
    Packet request = Expect(kRequest);
    EXPECT_EQ(PacketReader(request.body).card16(), server_->display());
    manager_.sendTo(display_, PacketWriter()
                                  .card32(kSession)
                                  .array8("")
                                  .array8("")
                                  .array8(kCookieName)
                                  .array8(kCookie)
                                  .packet(kAccept));
    Packet manage = Expect(kManage);
    EXPECT_EQ(PacketReader(manage.body).card32(), kSession);
  }

  // A client that holds the manager's cookie, with one round trip done.
  void ConnectSession(hwtest::RawClient& client) {
    ASSERT_TRUE(client.connectDisplay(server_->display())) << client.error();
    ASSERT_TRUE(client.handshake(nullptr, kCookieName, kCookie));
    int sequence = client.send(client.request(kGetInputFocus));
    ASSERT_TRUE(client.readReplyOrError(static_cast<uint16_t>(sequence)).isReply());
  }

  bool WaitForExit(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
      if (!server_->running()) return true;
      usleep(20000);
    }
    return !server_->running();
  }

  FakeManager manager_;
  std::unique_ptr<hwtest::ServerHarness> server_;
  sockaddr_in display_{};
};

TEST_F(XdmcpServer, TheSessionsClientLeavingResetsTheServerWhichAsksAgain) {
  Launch();
  ManageDisplay();
  {
    // Under XDMCP only the manager's authorization admits a client; a
    // refused client is not the session.
    hwtest::RawClient stranger;
    ASSERT_TRUE(stranger.connectDisplay(server_->display())) << stranger.error();
    EXPECT_FALSE(stranger.handshake());
  }
  {
    hwtest::RawClient session;
    ConnectSession(session);
  }
  Packet query = Expect(kQuery);
  EXPECT_EQ(query.from.sin_port, display_.sin_port) << "the same UDP socket across the reset";
  EXPECT_TRUE(server_->running());
}

TEST_F(XdmcpServer, WithOnceTheSessionsEndEndsTheServer) {
  Launch({"-once"});
  ManageDisplay();
  {
    hwtest::RawClient session;
    ConnectSession(session);
  }
  ASSERT_TRUE(WaitForExit(10000)) << server_->serverOutput();
  int status = server_->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << hwtest::DescribeWaitStatus(status);
}

TEST_F(XdmcpServer, AnswersThatTurnTheDisplayAwayLeaveTheServerRunning) {
  Launch();
  Packet query = Expect(kQuery);
  display_ = query.from;
  manager_.sendTo(display_, PacketWriter().array8("fake-manager").array8("busy").packet(kUnwilling));
  manager_.sendTo(display_, PacketWriter().card8(0).card32(0).packet(kAlive));
  manager_.sendTo(display_, PacketWriter().raw(std::string_view("\x00\x01\x00\x05\xff\xff", 6)).packet(kWilling));
  manager_.sendTo(display_, PacketWriter().array8("").array8("fake-manager").array8("ok").packet(kWilling));
  Expect(kRequest);
  manager_.sendTo(display_, PacketWriter().array8("declined").array8("").array8("").packet(kDecline));
  // The display asks again at its next time-out.
  Expect(kQuery);
  EXPECT_TRUE(server_->running());
  EXPECT_NE(server_->serverOutput().find("XDMCP warning: Session declined declined"), std::string::npos)
      << server_->serverOutput();
}

}  // namespace
