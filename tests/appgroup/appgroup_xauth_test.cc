// An application group as a user meets it: a manager creates a group,
// `xauth generate ... group <id>` makes an authorization that names it, and
// the clients connecting with that authorization are its members: a stock
// client is shown the group's screen, colormap and pixels, and a member's
// top-level window is handed to the group's leader when it is mapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t { XagCreate = 1 };

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", v);
  return text;
}

class AppGroupXauth : public OwnServerTest {
 protected:
  uint8_t AppGroupMajor(RawClient& c) {
    const std::string name = "XC-APPGROUP";
    Packet ext = c.readReplyOrError(static_cast<uint16_t>(
        c.send(c.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad())));
    EXPECT_TRUE(ext.isReply());
    EXPECT_EQ(ext.card8(8), 1) << "no " << name;
    return ext.card8(9);
  }
  // Generates an authorization naming the group into a file of dir_ (xauth
  // reads the group in decimal only);
  // false (with the failure reported) when xauth could not.
  bool Generate(uint32_t group) {
    options_.env = {"XAUTHORITY=" + authority_};
    CommandResult r = server_.run(
        {"xauth", "-f", authority_, "generate", server_.displayName(), ".", "trusted", "group", std::to_string(group)}, options_);
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.out << r.err;
    return r.exitCode() == 0;
  }
  // The cookie xauth stored, as bytes.
  std::string Cookie() {
    CommandResult r = server_.run({"xauth", "-f", authority_, "list"}, options_);
    std::istringstream lines(r.out);
    std::string display, protocol, hex;
    lines >> display >> protocol >> hex;
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
  }

  conn_test::TempDir dir_;
  std::string authority_ = dir_.path() + "/authority";
  CommandOptions options_;
};

TEST_F(AppGroupXauth, AClientOfTheGroupsAuthorizationSeesTheGroupsScreen) {
  RawClient manager;
  SetupInfo setup;
  Connect(manager, &setup);
  ASSERT_FALSE(setup.roots.empty());
  const uint32_t root = setup.roots[0].root;
  const uint8_t major = AppGroupMajor(manager);
  ASSERT_NE(major, 0);

  const uint32_t colormap = setup.ridBase | 2;
  const uint32_t group = setup.ridBase | 1;
  constexpr uint32_t kBlack = 0x000011, kWhite = 0x00EE00;
  ASSERT_EQ(manager.errorOf(manager.request(X_CreateColormap, 0).put32(colormap).put32(root)
                                .put32(setup.roots[0].rootVisual).encode()),
            Success);
  // Single screen, its default root, colormap, black and white pixels.
  ASSERT_EQ(manager.errorOf(manager.request(major, XagCreate).put32(group).put32(1 | 2 | 8 | 16 | 32).put32(1)
                                .put32(root).put32(colormap).put32(kBlack).put32(kWhite).encode()),
            Success);

  ASSERT_TRUE(Generate(group));

  CommandResult info = server_.run({"xdpyinfo"}, options_);
  ASSERT_EQ(info.exitCode(), 0) << info.describe() << "\n" << info.err;
  EXPECT_TRUE(HasInOrder(info.out, {"number of screens:    1", "default colormap:    " + Hex(colormap),
                                    "preallocated pixels:    black " + std::to_string(kBlack) + ", white " +
                                        std::to_string(kWhite)}))
      << info.out;

  // A client without that authorization still sees the server's own screen.
  CommandResult plain = server_.run({"xdpyinfo"});
  ASSERT_EQ(plain.exitCode(), 0) << plain.err;
  EXPECT_TRUE(HasInOrder(plain.out, {"default colormap:    " + Hex(setup.roots[0].defaultColormap)})) << plain.out;
}

TEST_F(AppGroupXauth, AMembersTopLevelMapGoesToTheLeader) {
  RawClient leader;
  SetupInfo setup;
  Connect(leader, &setup);
  ASSERT_FALSE(setup.roots.empty());
  const uint32_t root = setup.roots[0].root;
  const uint8_t major = AppGroupMajor(leader);
  ASSERT_NE(major, 0);
  const uint32_t group = setup.ridBase | 1;
  // The default root, and the requester as the leader.
  ASSERT_EQ(leader.errorOf(leader.request(major, XagCreate).put32(group).put32(2 | 64).put32(root).put32(0).encode()),
            Success);
  ASSERT_TRUE(Generate(group));

  RawClient member;
  ASSERT_TRUE(member.connectDisplay(server_.display())) << member.error();
  SetupInfo memberSetup;
  ASSERT_TRUE(member.handshake(&memberSetup, "MIT-MAGIC-COOKIE-1", Cookie())) << memberSetup.reason;
  const uint32_t window = memberSetup.ridBase | 1;
  ASSERT_EQ(member.errorOf(member.request(X_CreateWindow, 0).put32(window).put32(root).put16(0).put16(0).put16(20)
                               .put16(20).put16(0).put16(1).put32(0).put32(0).encode()),
            Success);
  ASSERT_EQ(member.errorOf(member.request(X_MapWindow).put32(window).encode()), Success);

  Packet event;
  do {
    event = leader.readPacket(10000);
  } while (event.ok() && event.eventCode() != MapRequest);
  ASSERT_TRUE(event.ok()) << ReadStatusName(event.status);
  EXPECT_EQ(event.card32(4), group);  // the parent field names the group
  EXPECT_EQ(event.card32(8), window);
  // The window waits for the leader.
  Packet attributes = member.readReplyOrError(
      static_cast<uint16_t>(member.send(member.request(X_GetWindowAttributes).put32(window))));
  ASSERT_TRUE(attributes.isReply());
  EXPECT_EQ(attributes.card8(26), 0);  // map state: unmapped
}

}  // namespace
}  // namespace hwtest
