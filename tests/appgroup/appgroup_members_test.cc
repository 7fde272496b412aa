// Application groups inside one server generation: members joining and
// leaving, a leader's group closing its members when it goes, the leader
// taking its members' top-level map and configure requests, the set-up
// block a single-screen group shows its members, and the group's colormap
// standing in for CopyFromParent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "appgroup/appgroup_codes.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/hooks.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/extinit.h"
#include "extensions/protocol/appgroup.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/input/sprite.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

std::vector<ClientPtr> Members(const AppGroupRec* group) {
  return std::vector<ClientPtr>(group->clients, group->clients + group->nclients);
}

// The events among a client's output, by type.
std::vector<std::vector<uint8_t>> EventsOfType(const std::vector<uint8_t>& out, uint8_t type) {
  std::vector<std::vector<uint8_t>> found;
  for (size_t at = 0; at + 32 <= out.size();) {
    uint32_t extra = 0;
    if (out[at] == 1) std::memcpy(&extra, &out[at + 4], 4);
    if ((out[at] & 0x7F) == type) found.emplace_back(out.begin() + at, out.begin() + at + 32);
    at += 32 + size_t{extra} * 4;
  }
  return found;
}

uint32_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, &bytes[at], 4);
  return v;
}

class AppGroups : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    if (HasFatalFailure()) return;
    InitEvents();
    DefineInitialRootWindow(root());
    XagExtensionInit();
    ExtensionRecord* extension = CheckExtension("XC-APPGROUP");
    ASSERT_NE(extension, nullptr);
    major_ = static_cast<uint8_t>(extension->base);
    ASSERT_TRUE(CreateConnectionBlock());
    leader_ = NewClient();
  }
  void TearDown() override {
    ScreenFixture::TearDown();
    CloseDownExtensions();
    CloseDownEvents();
  }

  static Request Core(uint8_t opcode, uint8_t data = 0) { return Request(ByteOrder::LSBFirst, opcode, data); }
  Request Ext(uint8_t minor) const { return Request(ByteOrder::LSBFirst, major_, minor); }
  static XID Id(ClientPtr client, int n) { return client->resourceBase | static_cast<XID>(n); }

  // A group of the leader client with the attributes (in bit order after
  // the default root).
  AppGroupPtr MakeGroup(uint32_t mask, const std::vector<uint32_t>& after = {}) {
    Request r = Ext(Create).put32(Id(leader_, 1)).put32(mask | DefaultRoot);
    std::vector<uint32_t> values = after;
    // The default root is the value of bit 1: after single-screen's, if any.
    values.insert(values.begin() + ((mask & SingleScreen) ? 1 : 0), root()->drawable.id);
    for (uint32_t v : values) r.put32(v);
    EXPECT_EQ(Call(leader_, r.encode()), Success);
    return static_cast<AppGroupPtr>(LookupIDByType(Id(leader_, 1), RT_APPGROUP));
  }
  ClientPtr Member(AppGroupPtr group) {
    ClientPtr client = NewClient();
    EXPECT_TRUE(XagJoinGroup(group, client));
    return client;
  }
  WindowPtr TopLevel(ClientPtr client, int n) {
    EXPECT_EQ(Call(client, Core(X_CreateWindow, 0).put32(Id(client, n)).put32(root()->drawable.id).put16(10)
                                .put16(20).put16(30).put16(40).put16(0).put16(1).put32(0).put32(0).encode()),
              Success);
    return static_cast<WindowPtr>(LookupIDByType(Id(client, n), RT_WINDOW));
  }
  bool Alive(ClientPtr client, int index) const { return clients[index] == client; }

  uint8_t major_ = 0;
  ClientPtr leader_ = nullptr;
};

TEST_F(AppGroups, MembersLeaveInOrderAndQueryFindsTheirGroup) {
  AppGroupPtr group = MakeGroup(0);
  ASSERT_NE(group, nullptr);
  ClientPtr a = Member(group), b = Member(group), c = Member(group);
  EXPECT_TRUE(XagJoinGroup(group, b));  // already a member: nothing changes
  EXPECT_EQ(Members(group), (std::vector<ClientPtr>{a, b, c}));
  EXPECT_EQ(XagId(b), group->appgroupId);

  CloseDownClient(b);
  EXPECT_EQ(Members(group), (std::vector<ClientPtr>{a, c}));
  EXPECT_EQ(a->appGroup, group);
  EXPECT_EQ(c->appGroup, group);

  // Any resource of a member names its group; the leader is in none.
  ASSERT_NE(TopLevel(c, 7), nullptr);
  ASSERT_NE(TopLevel(leader_, 7), nullptr);
  Output(leader_);
  ASSERT_EQ(Call(leader_, Ext(Query).put32(Id(c, 7)).encode()), Success);
  std::vector<uint8_t> reply = Output(leader_);
  ASSERT_EQ(reply.size(), 32u);
  EXPECT_EQ(Word(reply, 8), group->appgroupId);
  EXPECT_EQ(Call(leader_, Ext(Query).put32(Id(leader_, 7)).encode()), BadMatch);
}

TEST_F(AppGroups, DestroyingAGroupClosesItsMembersOnlyWhenItHasALeader) {
  AppGroupPtr led = MakeGroup(Leader, {0});
  ASSERT_NE(led, nullptr);
  ASSERT_EQ(led->leader, leader_);
  ClientPtr a = Member(led), b = Member(led);
  const int ia = a->index, ib = b->index;
  ASSERT_EQ(Call(leader_, Ext(Destroy).put32(led->appgroupId).encode()), Success);
  EXPECT_FALSE(Alive(a, ia));
  EXPECT_FALSE(Alive(b, ib));
  EXPECT_TRUE(Alive(leader_, leader_->index));
  EXPECT_EQ(appGrpList, nullptr);

  AppGroupPtr plain = MakeGroup(0);
  ASSERT_NE(plain, nullptr);
  ClientPtr c = Member(plain);
  ASSERT_EQ(Call(leader_, Ext(Destroy).put32(plain->appgroupId).encode()), Success);
  EXPECT_TRUE(Alive(c, c->index));
  EXPECT_EQ(c->appGroup, nullptr);
}

TEST_F(AppGroups, TheLeaderTakesItsMembersTopLevelMapAndConfigureRequests) {
  AppGroupPtr group = MakeGroup(Leader, {0});
  ASSERT_NE(group, nullptr);
  ClientPtr member = Member(group);
  ClientPtr outsider = NewClient();
  WindowPtr window = TopLevel(member, 1);
  ASSERT_NE(window, nullptr);
  Output(leader_);

  ASSERT_EQ(Call(member, Core(X_MapWindow).put32(window->drawable.id).encode()), Success);
  EXPECT_FALSE(window->mapped);
  auto requests = EventsOfType(Output(leader_), MapRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Word(requests[0], 4), group->appgroupId);  // the parent field
  EXPECT_EQ(Word(requests[0], 8), window->drawable.id);

  ASSERT_EQ(Call(member, Core(X_ConfigureWindow).put32(window->drawable.id).put16(CWX | CWY).put16(0).put32(50)
                             .put32(60).encode()),
            Success);
  EXPECT_EQ(window->origin.x, 10);
  requests = EventsOfType(Output(leader_), ConfigureRequest);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(Word(requests[0], 4), group->appgroupId);
  EXPECT_EQ(Word(requests[0], 8), window->drawable.id);
  int16_t x, y;
  std::memcpy(&x, &requests[0][16], 2);
  std::memcpy(&y, &requests[0][18], 2);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);

  // The leader itself maps the window as any client would, and the windows
  // of clients in no group are not redirected.
  ASSERT_EQ(Call(leader_, Core(X_MapWindow).put32(window->drawable.id).encode()), Success);
  EXPECT_TRUE(window->mapped);
  WindowPtr other = TopLevel(outsider, 1);
  ASSERT_EQ(Call(outsider, Core(X_MapWindow).put32(other->drawable.id).encode()), Success);
  EXPECT_TRUE(other->mapped);
  EXPECT_TRUE(EventsOfType(Output(leader_), MapRequest).empty());
}

TEST_F(AppGroups, SingleScreenMembersAreShownTheGroupsScreen) {
  const XID colormap = Id(leader_, 2);
  ASSERT_EQ(Call(leader_, Core(X_CreateColormap, 0).put32(colormap).put32(root()->drawable.id)
                              .put32(screen()->rootVisual).encode()),
            Success);
  AppGroupPtr group = MakeGroup(SingleScreen | RootVisual | DefaultColormap | BlackPixel | WhitePixel,
                                {1, screen()->rootVisual, colormap, 0x05, 0x06});
  ASSERT_NE(group, nullptr);
  ASSERT_NE(group->setupBlock, nullptr);

  // The group's block is the server's one screen with the group's
  // colormap, pixels and visual written into its root.
  const size_t size = size_t{group->setupPrefix.length} * 4;
  ASSERT_EQ(group->setupPrefix.length, connSetupPrefix.length);
  std::vector<uint8_t> expected(ConnectionInfo, ConnectionInfo + size);
  const size_t rootAt = static_cast<size_t>(connBlockScreenStart);
  for (auto [offset, value] : {std::pair<size_t, uint32_t>{4, colormap}, {8, 0x06}, {12, 0x05},
                               {32, screen()->rootVisual}})
    std::memcpy(&expected[rootAt + offset], &value, 4);
  EXPECT_EQ(std::vector<uint8_t>(group->setupBlock, group->setupBlock + size), expected);
  EXPECT_EQ(group->setupBlock[20], 1);  // number of roots

  // What a member and an outsider are sent at set-up.
  for (bool inGroup : {true, false}) {
    ClientPtr client = inGroup ? Member(group) : NewClient();
    Output(client);
    ASSERT_EQ(SendConnSetup(client, nullptr), Success);
    SetupInfo setup;
    ASSERT_TRUE(ParseSetup(ByteOrder::LSBFirst, Output(client), &setup));
    ASSERT_EQ(setup.roots.size(), 1u);
    EXPECT_EQ(setup.ridBase, client->resourceBase);
    EXPECT_EQ(setup.roots[0].root, root()->drawable.id);
    EXPECT_EQ(setup.roots[0].defaultColormap, inGroup ? colormap : screen()->defColormap);
    EXPECT_EQ(setup.roots[0].blackPixel, inGroup ? 0x05u : screen()->blackPixel);
    EXPECT_EQ(setup.roots[0].whitePixel, inGroup ? 0x06u : screen()->whitePixel);
  }

  uint32_t delta[5] = {};
  XagGetDeltaInfo(group->clients[0], delta);
  EXPECT_EQ((std::vector<uint32_t>(delta, delta + 5)),
            (std::vector<uint32_t>{root()->drawable.id, screen()->rootVisual, colormap, 0x05, 0x06}));
}

TEST_F(AppGroups, CopyFromParentGivesMembersTheGroupsColormap) {
  const XID colormap = Id(leader_, 2);
  ASSERT_EQ(Call(leader_, Core(X_CreateColormap, 0).put32(colormap).put32(root()->drawable.id)
                              .put32(screen()->rootVisual).encode()),
            Success);
  AppGroupPtr group = MakeGroup(DefaultColormap, {colormap});
  ASSERT_NE(group, nullptr);
  for (bool inGroup : {true, false}) {
    ClientPtr client = inGroup ? Member(group) : NewClient();
    WindowPtr window = TopLevel(client, 1);
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(Call(client, Core(X_ChangeWindowAttributes).put32(window->drawable.id).put32(CWColormap)
                               .put32(0 /* CopyFromParent */).encode()),
              Success);
    EXPECT_EQ(wColormap(window), inGroup ? colormap : screen()->defColormap) << inGroup;
  }
}

}  // namespace
}  // namespace hwtest
