// SECURITY as users meet it, with stock clients: xauth makes an untrusted
// cookie, and the programs that connect with it see only the safe
// extensions and the properties the policy file allows; the cookie expires
// once unused; a launcher revokes its authorization and its client goes.
// The server runs with an authority file, so only cookies let clients in.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/os_test_support.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

// The trusted cookie of these tests' servers, and its hex form for xauth.
const std::string kCookie = "hw-sec-trusted!!";
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

class SecurityClients : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RunCommand({"xauth", "-f", serverAuth_, "add", ":0", ".", Hex(kCookie)}).exited());
    ServerOptions options;
    options.args = {"-audit", "4", "-sp", HW_SOURCE_DIR "/tests/data/security/policy"};
    options.keepXauthority = true;
    options.env = {"XAUTHORITY=" + serverAuth_};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    const CommandResult added = RunCommand({"xauth", "-f", trustedAuth_, "add", server_->displayName(), ".", Hex(kCookie)});
    ASSERT_EQ(added.exitCode(), 0) << added.describe() << added.err;
    // Held open for the whole test: the server resets, and forgets every
    // authorization, when its last client leaves.
    ASSERT_TRUE(keeper_.connectDisplay(server_->display())) << keeper_.error();
    ASSERT_TRUE(keeper_.handshake(&setup_, "MIT-MAGIC-COOKIE-1", kCookie));
    root_ = setup_.roots[0].root;
    next_ = setup_.ridBase;
  }

  CommandResult Trusted(const std::vector<std::string>& argv) {
    CommandOptions options;
    options.env = {"XAUTHORITY=" + trustedAuth_};
    return server_->run(argv, options);
  }
  CommandResult Untrusted(const std::vector<std::string>& argv) {
    CommandOptions options;
    options.env = {"XAUTHORITY=" + untrustedAuth_};
    return server_->run(argv, options);
  }
  void GenerateUntrusted(int timeout) {
    const CommandResult made = Trusted({"xauth", "-f", untrustedAuth_, "generate", server_->displayName(), ".",
                                        "untrusted", "timeout", std::to_string(timeout)});
    ASSERT_EQ(made.exitCode(), 0) << made.describe() << made.err;
  }
  // Waits until the server has written the text; generous, as machines
  // under load are slow.
  bool WaitForOutput(const std::string& text, int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (server_->serverOutput().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline || !server_->running()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  uint32_t Atom(const std::string& name) {
    const int seq = keeper_.send(keeper_.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0)
                                     .putString(name).pad());
    Packet p = keeper_.readReplyOrError(static_cast<uint16_t>(seq));
    return p.isReply() ? p.card32(8) : 0;
  }
  void SetProperty(uint32_t window, uint32_t property, const std::string& value) {
    Request r = keeper_.request(X_ChangeProperty, 0).put32(window).put32(property).put32(XA_STRING);
    r.put8(8).put8(0).put16(0).put32(static_cast<uint32_t>(value.size())).putString(value).pad();
    ASSERT_EQ(keeper_.errorOf(r.encode()), Success);
  }

  TempDir dir_;
  const std::string serverAuth_ = dir_ / "server.auth";
  const std::string trustedAuth_ = dir_ / "trusted.auth";
  const std::string untrustedAuth_ = dir_ / "untrusted.auth";
  std::unique_ptr<ServerHarness> server_;
  RawClient keeper_;
  SetupInfo setup_;
  uint32_t root_ = 0, next_ = 0;
};

TEST_F(SecurityClients, XauthMakesACookieWhoseClientsSeeOnlyTheSafeExtensions) {
  GenerateUntrusted(60);
  const CommandResult list = RunCommand({"xauth", "-f", untrustedAuth_, "list"});
  ASSERT_NE(list.out.find("MIT-MAGIC-COOKIE-1"), std::string::npos) << list.out;

  const CommandResult untrusted = Untrusted({"xdpyinfo", "-queryExtensions"});
  ASSERT_EQ(untrusted.exitCode(), 0) << untrusted.describe() << untrusted.err;
  EXPECT_NE(untrusted.out.find("number of extensions:    3\n"), std::string::npos) << untrusted.out;
  EXPECT_NE(untrusted.out.find("BIG-REQUESTS"), std::string::npos);
  EXPECT_NE(untrusted.out.find("LBX"), std::string::npos);
  EXPECT_NE(untrusted.out.find("XC-MISC"), std::string::npos);
  EXPECT_EQ(untrusted.out.find("SHAPE"), std::string::npos);

  const CommandResult trusted = Trusted({"xdpyinfo", "-queryExtensions"});
  ASSERT_EQ(trusted.exitCode(), 0) << trusted.err;
  EXPECT_NE(trusted.out.find("SHAPE"), std::string::npos);
  EXPECT_NE(trusted.out.find("SECURITY"), std::string::npos);

  // The audit trail tells of the authorization, never of its cookie.
  const std::string output = server_->serverOutput();
  EXPECT_NE(output.find("AUDIT: "), std::string::npos);
  EXPECT_NE(output.find("generated authorization"), std::string::npos) << output;
  EXPECT_NE(output.find(" trust 1 timeout 60 group 0 events 0\n"), std::string::npos) << output;
  const std::string cookie = list.out.substr(list.out.rfind(' ') + 1, 32);
  ASSERT_EQ(cookie.size(), 32u);
  EXPECT_EQ(output.find(cookie), std::string::npos);
}

TEST_F(SecurityClients, XpropAndXlsclientsSeeWhatThePolicyAllows) {
  const uint32_t w = next_++;
  Request create = keeper_.request(X_CreateWindow, 0).put32(w).put32(root_).put16(0).put16(0).put16(50).put16(50);
  create.put16(0).put16(InputOutput).put32(0).put32(0);
  ASSERT_EQ(keeper_.errorOf(create.encode()), Success);
  SetProperty(w, XA_WM_NAME, "hw trusted window");
  SetProperty(w, XA_WM_COMMAND, std::string("hw-probe-command\0", 17));
  SetProperty(w, XA_WM_CLIENT_MACHINE, "hwhost");
  SetProperty(root_, Atom("HW_SECRET"), "kept from untrusted clients");
  GenerateUntrusted(60);
  char id[16];
  std::snprintf(id, sizeof id, "0x%x", w);

  const CommandResult name = Untrusted({"xprop", "-id", id, "WM_NAME"});
  EXPECT_EQ(name.exitCode(), 0) << name.err;
  EXPECT_NE(name.out.find("\"hw trusted window\""), std::string::npos) << name.out;
  const CommandResult rules = Untrusted({"xprop", "-root", "_XKB_RULES_NAMES"});
  EXPECT_EQ(rules.exitCode(), 0) << rules.err;
  EXPECT_NE(rules.out.find("_XKB_RULES_NAMES(STRING) = "), std::string::npos) << rules.out;

  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"xprop", "-root", "HW_SECRET"}, std::vector<std::string>{"xprop", "-root"}}) {
    const CommandResult r = Untrusted(refused);
    EXPECT_NE(r.exitCode(), 0) << r.out;
    EXPECT_NE(r.err.find("BadAtom"), std::string::npos) << r.err;
  }
  const CommandResult secret = Trusted({"xprop", "-root", "HW_SECRET"});
  EXPECT_NE(secret.out.find("\"kept from untrusted clients\""), std::string::npos) << secret.out << secret.err;

  const CommandResult clientsSeen = Untrusted({"xlsclients"});
  EXPECT_EQ(clientsSeen.exitCode(), 0) << clientsSeen.err;
  EXPECT_NE(clientsSeen.out.find("hwhost  hw-probe-command"), std::string::npos) << clientsSeen.out;

  // The refusal is in the audit trail.
  EXPECT_TRUE(WaitForOutput("property HW_SECRET (atom 0x")) << server_->serverOutput();
  EXPECT_NE(server_->serverOutput().find("of client 0, error\n"), std::string::npos);
}

TEST_F(SecurityClients, AnUnusedCookieExpiresAndTrustedClientsCarryOn) {
  GenerateUntrusted(5);
  const CommandResult before = Untrusted({"xdpyinfo", "-queryExtensions"});
  ASSERT_EQ(before.exitCode(), 0) << before.err;
  // Unused again from here; after 5 s the server drops it.
  ASSERT_TRUE(WaitForOutput("revoked authorization ID")) << server_->serverOutput();
  const CommandResult after = Untrusted({"xdpyinfo"});
  EXPECT_NE(after.exitCode(), 0) << after.out;
  EXPECT_NE(after.err.find("unable to open display"), std::string::npos) << after.err;
  const CommandResult trusted = Trusted({"xdpyinfo"});
  EXPECT_EQ(trusted.exitCode(), 0) << trusted.err;
}

TEST_F(SecurityClients, ALauncherRevokesItsAuthorizationAndItsClientGoes) {
  const CommandResult probe = Trusted({HW_SECURITY_PROBE});
  EXPECT_EQ(probe.exitCode(), 0) << probe.describe() << probe.out << probe.err;
  const size_t at = probe.out.find("generated ");
  ASSERT_NE(at, std::string::npos) << probe.out;
  const std::string id = probe.out.substr(at + 10, probe.out.find('\n', at) - at - 10);
  EXPECT_TRUE(HasInOrder(probe.out, {"generated " + id + "\n", "untrusted extensions BIG-REQUESTS XC-MISC LBX\n",
                                     "revoked " + id + "\n", "untrusted client closed\n"}))
      << probe.out;
  EXPECT_TRUE(WaitForOutput("revoked authorization ID " + id + "\n")) << server_->serverOutput();
}

}  // namespace
}  // namespace hwtest
