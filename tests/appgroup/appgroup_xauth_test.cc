// An application group as a user meets it: a manager creates a
// single-screen group with a colormap and pixels of its own, `xauth
// generate ... group <id>` makes an authorization that names the group, and
// a stock client connecting with that authorization is shown the group's
// screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

class AppGroupXauth : public OwnServerTest {};

TEST_F(AppGroupXauth, AClientOfTheGroupsAuthorizationSeesTheGroupsScreen) {
  RawClient manager;
  SetupInfo setup;
  Connect(manager, &setup);
  ASSERT_FALSE(setup.roots.empty());
  const uint32_t root = setup.roots[0].root;
  const std::string name = "XC-APPGROUP";
  Packet ext = manager.readReplyOrError(static_cast<uint16_t>(
      manager.send(manager.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name)
                       .pad())));
  ASSERT_TRUE(ext.isReply());
  ASSERT_EQ(ext.card8(8), 1) << "no " << name;
  const uint8_t major = ext.card8(9);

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

  conn_test::TempDir dir;
  const std::string authority = dir.path() + "/authority";
  CommandOptions options;
  options.env = {"XAUTHORITY=" + authority};
  CommandResult generated =
      server_.run({"xauth", "-f", authority, "generate", server_.displayName(), ".", "trusted", "group", Hex(group)},
                  options);
  ASSERT_EQ(generated.exitCode(), 0) << generated.describe() << "\n" << generated.out << generated.err;

  CommandResult info = server_.run({"xdpyinfo"}, options);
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

}  // namespace
}  // namespace hwtest
