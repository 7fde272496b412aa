// SECURITY on the wire, from clients of either byte order: the requests and
// their errors, authorizations that untrusted clients connect with, what
// untrusted clients may touch of others' resources, properties, the
// keyboard and window contents, and revocation.
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum Minor : uint8_t { QueryVersion, GenerateAuthorization, RevokeAuthorization };
constexpr uint32_t kTimeout = 1, kTrustLevel = 2, kGroup = 4, kEventMask = 8;
constexpr uint32_t kTrusted = 0, kUntrusted = 1;
constexpr char kCookieName[] = "MIT-MAGIC-COOKIE-1";
constexpr uint8_t kKey = 38;

struct Auth {
  uint32_t id = 0;
  std::string cookie;
};

class SecurityWire : public RawWireSuite {
 protected:
  SecurityWire() : RawWireSuite("SECURITY") {}

  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-audit", "4", "-sp", HW_SOURCE_DIR "/tests/data/security/policy"};
    StartSharedServer(options);
  }

  Request Security(uint8_t minor) { return c().request(ext_.major, minor); }
  Request Generate(const std::string& proto, const std::string& data, uint32_t mask,
                   const std::vector<uint32_t>& values) {
    Request r = Security(GenerateAuthorization).put16(static_cast<uint16_t>(proto.size()));
    r.put16(static_cast<uint16_t>(data.size())).put32(mask).putString(proto).pad().putString(data).pad();
    for (uint32_t v : values) r.put32(v);
    return r;
  }
  // A new authorization of the test client's; its cookie is 16 bytes.
  Auth MakeAuth(uint32_t mask = kTimeout | kTrustLevel, const std::vector<uint32_t>& values = {0, kUntrusted}) {
    Packet p = Ask(Generate(kCookieName, "", mask, values));
    Auth auth;
    EXPECT_TRUE(p.isReply()) << "error " << int(p.errorCode());
    if (!p.isReply()) return auth;
    EXPECT_EQ(p.replyLength(), 4u);
    EXPECT_EQ(p.card16(12), 16u);
    auth.id = p.card32(8);
    auth.cookie = p.reader().string(32, p.card16(12));
    return auth;
  }
  // A client that connected with the cookie; null when it was refused.
  std::unique_ptr<RawClient> ConnectWith(const std::string& cookie, SetupInfo* setup = nullptr) {
    auto client = std::make_unique<RawClient>(GetParam());
    SetupInfo local;
    if (!client->connectDisplay(server_->display()) || !client->handshake(setup ? setup : &local, kCookieName, cookie))
      return nullptr;
    return client;
  }
  std::unique_ptr<RawClient> Untrusted(SetupInfo* setup) {
    Auth auth = MakeAuth();
    return ConnectWith(auth.cookie, setup);
  }
  ExtensionCodes ExtensionOf(RawClient& client, const std::string& name) {
    Packet p = AskOf(client, client.request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0)
                                 .putString(name).pad());
    ExtensionCodes codes;
    if (p.isReply() && p.card8(8)) codes = {p.card8(9), p.card8(10), p.card8(11)};
    return codes;
  }
  uint32_t Window(RawClient& client, uint32_t id, uint32_t parent, int16_t x, int16_t y, uint32_t mask = 0,
                  const std::vector<uint32_t>& values = {}) {
    Request r = client.request(X_CreateWindow, 0).put32(id).put32(parent).put16(static_cast<uint16_t>(x));
    r.put16(static_cast<uint16_t>(y)).put16(100).put16(100).put16(0).put16(InputOutput).put32(0).put32(mask);
    for (uint32_t v : values) r.put32(v);
    EXPECT_EQ(ErrorOn(client, r.encode()), Success);
    return id;
  }
  Request ChangeProperty(RawClient& client, uint32_t window, uint32_t property, const std::string& value) {
    Request r = client.request(X_ChangeProperty, 0).put32(window).put32(property).put32(XA_STRING);
    r.put8(8).put8(0).put16(0).put32(static_cast<uint32_t>(value.size())).putString(value).pad();
    return r;
  }
  Request GetProperty(RawClient& client, uint32_t window, uint32_t property) {
    return client.request(X_GetProperty, 0).put32(window).put32(property).put32(0).put32(0).put32(100);
  }
  // The value of a property as the client reads it, or the error code.
  std::string ValueOf(RawClient& client, uint32_t window, uint32_t property, int* error = nullptr) {
    Packet p = AskOf(client, GetProperty(client, window, property));
    if (error) *error = p.isError() ? p.errorCode() : static_cast<int>(Success);
    if (!p.isReply()) return {};
    return p.reader().string(32, p.card32(16));
  }
  uint32_t Atom(const std::string& name) {
    Packet p = Ask(c().request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name)
                       .pad());
    return p.isReply() ? p.card32(8) : 0;
  }
  // The keys the client sees down.
  std::vector<uint8_t> Keymap(RawClient& client) {
    Packet p = AskOf(client, client.request(X_QueryKeymap));
    EXPECT_TRUE(p.isReply());
    if (!p.isReply()) return {};
    return std::vector<uint8_t>(p.bytes.begin() + 8, p.bytes.begin() + 40);
  }
  void FakeKey(uint8_t type) {
    const ExtensionCodes xtest = Extension("XTEST");
    ASSERT_TRUE(xtest.present());
    Request r = c().request(xtest.major, 2).put8(type).put8(kKey).put16(0).put32(0).put32(0).put32(0).put32(0);
    r.put16(0).put16(0).put32(0).put32(0);
    ASSERT_EQ(ErrorOf(r), Success);
  }
};

TEST_P(SecurityWire, QueryVersionAnswersOneZero) {
  Packet p = Ask(Security(QueryVersion).put16(9).put16(9));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card16(8), 1u);
  EXPECT_EQ(p.card16(10), 0u);
  EXPECT_EQ(p.replyLength(), 0u);
}

TEST_P(SecurityWire, MalformedRequestsAreRefused) {
  const uint8_t base = ext_.firstError;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
    uint32_t value;
  };
  const std::vector<Case> cases = {
      {"QueryVersion too long", Security(QueryVersion).put32(0).put32(0).encode(), BadLength, 0},
      {"QueryVersion too short", Security(QueryVersion).encode(), BadLength, 0},
      {"Generate shorter than its fixed part", Security(GenerateAuthorization).put32(0).encode(), BadLength, 0},
      {"Generate with a value more than its mask", Generate(kCookieName, "", kTimeout, {60, 1}).encode(), BadLength,
       0},
      {"Generate with a value less than its mask", Generate(kCookieName, "", kTimeout | kGroup, {60}).encode(),
       BadLength, 0},
      {"Generate whose data runs past the request",
       Security(GenerateAuthorization).put16(18).put16(60000).put32(kTimeout).putString(kCookieName).pad().put32(1)
           .encode(),
       BadLength, 0},
      {"Generate whose name runs past the request",
       Security(GenerateAuthorization).put16(65535).put16(0).put32(0).put32(0x01020304).encode(), BadLength, 0},
      {"an attribute bit past the event mask", Generate(kCookieName, "", 0x10, {0}).encode(), BadValue, 0x10},
      {"trust level 2", Generate(kCookieName, "", kTrustLevel, {2}).encode(), BadValue, 2},
      {"an event mask bit past revocation", Generate(kCookieName, "", kEventMask, {3}).encode(), BadValue, 3},
      {"a protocol that cannot be generated", Generate("HW-NO-SUCH-PROTOCOL", "", 0, {}).encode(), base + 1, 0},
      {"a protocol of the right length but another name", Generate("MIT-MAGIC-COOKIE-2", "", 0, {}).encode(),
       base + 1, 0},
      {"Revoke of no authorization", Security(RevokeAuthorization).put32(0x12345).encode(), base + 0, 0x12345},
      {"Revoke too long", Security(RevokeAuthorization).put32(1).put32(1).encode(), BadLength, 0},
      {"an unknown minor opcode", Security(3).encode(), BadRequest, 0},
  };
  for (const Case& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.bytes, &value), k.error) << k.what;
    if (k.error == BadValue || k.error == base + 0) {
      EXPECT_EQ(value, k.value) << k.what;
    }
  }
  // Still answering.
  EXPECT_TRUE(Ask(Security(QueryVersion).put32(0)).isReply());
}

TEST_P(SecurityWire, GeneratedCookiesDifferAndMixInTheData) {
  Packet a = Ask(Generate(kCookieName, "seed bytes", 0, {}));
  Packet b = Ask(Generate(kCookieName, "seed bytes", kTimeout | kGroup, {0, 0}));
  ASSERT_TRUE(a.isReply() && b.isReply());
  EXPECT_NE(a.card32(8), 0u);
  EXPECT_NE(a.card32(8), b.card32(8));
  EXPECT_NE(a.reader().string(32, 16), b.reader().string(32, 16));
}

TEST_P(SecurityWire, AnUntrustedClientSeesOnlyTheSafeExtensions) {
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  EXPECT_TRUE(ExtensionOf(*u, "BIG-REQUESTS").present());
  EXPECT_TRUE(ExtensionOf(*u, "XC-MISC").present());
  for (const char* hidden : {"SECURITY", "SHAPE", "RENDER", "XTEST", "DAMAGE"})
    EXPECT_FALSE(ExtensionOf(*u, hidden).present()) << hidden;

  // The hidden ones refuse its requests, whether registered before or after
  // SECURITY; the safe ones answer.
  for (const char* name : {"SECURITY", "SHAPE", "XTEST", "RENDER", "DAMAGE", "XFIXES"}) {
    const ExtensionCodes codes = Extension(name);
    ASSERT_TRUE(codes.present()) << name;
    EXPECT_EQ(ErrorOn(*u, u->request(codes.major, 0).put32(0).encode()), BadRequest) << name;
  }
  const ExtensionCodes xcmisc = Extension("XC-MISC");
  EXPECT_TRUE(AskOf(*u, u->request(xcmisc.major, 0).put16(1).put16(1)).isReply());
  // The trusted client is unaffected.
  EXPECT_TRUE(Extension("SHAPE").present());
  EXPECT_TRUE(Ask(Security(QueryVersion).put32(0)).isReply());
}

TEST_P(SecurityWire, ATrustedAuthorizationLeavesItsClientsTrusted) {
  Auth auth = MakeAuth(kTrustLevel, {kTrusted});
  auto t = ConnectWith(auth.cookie);
  ASSERT_TRUE(t);
  EXPECT_TRUE(ExtensionOf(*t, "SHAPE").present());
  EXPECT_TRUE(AskOf(*t, t->request(ext_.major, QueryVersion).put32(0)).isReply());
}

TEST_P(SecurityWire, ResourcesOfTrustedClientsAreInvisible) {
  const uint32_t mine = Window(c(), NewId(), root_, 0, 0);
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  uint32_t next = setup.ridBase;
  const uint32_t own = Window(*u, next++, root_, 10, 10);

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int error;
  };
  Request clientMessage = u->request(X_SendEvent, 0).put32(root_).put32(StructureNotifyMask);
  clientMessage.put8(ClientMessage).put8(32).put16(0).put32(own).put32(1);
  for (int i = 0; i < 5; i++) clientMessage.put32(0);
  Request keyMessage = u->request(X_SendEvent, 0).put32(root_).put32(KeyPressMask);
  keyMessage.put8(ClientMessage).put8(32).put16(0).put32(own).put32(1);
  for (int i = 0; i < 5; i++) keyMessage.put32(0);
  const std::vector<Case> cases = {
      {"select property and structure changes on the root",
       u->request(X_ChangeWindowAttributes).put32(root_).put32(CWEventMask).put32(PropertyChangeMask | StructureNotifyMask)
           .encode(),
       Success},
      {"select key presses on the root",
       u->request(X_ChangeWindowAttributes).put32(root_).put32(CWEventMask).put32(StructureNotifyMask | KeyPressMask)
           .encode(),
       BadWindow},
      {"change the root's background",
       u->request(X_ChangeWindowAttributes).put32(root_).put32(CWBackPixel).put32(0).encode(), BadWindow},
      {"send a client message to the root", clientMessage.encode(), Success},
      {"send a client message to the root's key listeners", keyMessage.encode(), BadWindow},
      {"read the root's attributes", u->request(X_GetWindowAttributes).put32(root_).encode(), Success},
      {"query the tree of a trusted window", u->request(X_QueryTree).put32(mine).encode(), Success},
      {"read a trusted window's attributes", u->request(X_GetWindowAttributes).put32(mine).encode(), BadWindow},
      {"map a trusted window", u->request(X_MapWindow).put32(mine).encode(), BadWindow},
      {"destroy a trusted window", u->request(X_DestroyWindow).put32(mine).encode(), BadWindow},
      {"map its own window", u->request(X_MapWindow).put32(own).encode(), Success},
      {"use the default colormap",
       u->request(X_AllocColor).put32(setup.roots[0].defaultColormap).put16(0).put16(0).put16(0).put16(0).encode(),
       Success},
  };
  for (const Case& k : cases) EXPECT_EQ(ErrorOn(*u, k.bytes), k.error) << k.what;

  // The trusted client reaches the untrusted one's windows.
  EXPECT_EQ(ErrorOf(c().request(X_MapWindow).put32(own)), Success);
}

TEST_P(SecurityWire, SelectionsOfTrustedOwnersAreRefusedAndOthersConverted) {
  const uint32_t trustedOwner = Window(c(), NewId(), root_, 0, 0);
  const uint32_t selection = Atom("HW_SEC_TRUSTED_SELECTION");
  ASSERT_EQ(ErrorOf(c().request(X_SetSelectionOwner).put32(trustedOwner).put32(selection).put32(0)), Success);

  SetupInfo ownerSetup, askerSetup;
  auto owner = Untrusted(&ownerSetup);
  auto asker = Untrusted(&askerSetup);
  ASSERT_TRUE(owner && asker);
  const uint32_t ownerWindow = Window(*owner, ownerSetup.ridBase, root_, 0, 0);
  const uint32_t askerWindow = Window(*asker, askerSetup.ridBase, root_, 0, 0);
  const uint32_t untrustedSelection = Atom("HW_SEC_UNTRUSTED_SELECTION");
  ASSERT_EQ(ErrorOn(*owner, owner->request(X_SetSelectionOwner).put32(ownerWindow).put32(untrustedSelection).put32(0)
                              .encode()),
            Success);

  auto convert = [&](uint32_t which) {
    return asker->request(X_ConvertSelection).put32(askerWindow).put32(which).put32(XA_STRING).put32(XA_STRING)
        .put32(0);
  };
  // A trusted owner's selection: the asker is told at once there is nothing.
  std::vector<Packet> events;
  ASSERT_EQ(asker->errorOf(convert(selection).encode(), nullptr, 1, &events), Success);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventCode(), SelectionNotify);
  EXPECT_EQ(events[0].card32(20), 0u);  // property None

  // An untrusted owner's: the owner is asked.
  ASSERT_EQ(ErrorOn(*asker, convert(untrustedSelection).encode()), Success);
  Packet request = owner->readPacket();
  ASSERT_TRUE(request.isEvent());
  EXPECT_EQ(request.eventCode(), SelectionRequest);
  EXPECT_EQ(request.card32(12), askerWindow);
}

TEST_P(SecurityWire, PropertiesOfTrustedWindowsFollowThePolicy) {
  const uint32_t w = Window(c(), NewId(), root_, 0, 0);
  const uint32_t secret = Atom("HW_SECRET"), rootThenAny = Atom("HW_ROOT_THEN_ANY");
  const uint32_t iconName = XA_WM_ICON_NAME, tag = Atom("_HW_TAG");
  ASSERT_EQ(ErrorOf(ChangeProperty(c(), w, XA_WM_NAME, "trusted name")), Success);
  ASSERT_EQ(ErrorOf(ChangeProperty(c(), w, secret, "hidden")), Success);
  ASSERT_EQ(ErrorOf(ChangeProperty(c(), w, rootThenAny, "on a window")), Success);
  ASSERT_EQ(ErrorOf(ChangeProperty(c(), root_, rootThenAny, "on the root")), Success);
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);

  int error = -1;
  EXPECT_EQ(ValueOf(*u, w, XA_WM_NAME, &error), "trusted name");
  EXPECT_EQ(error, Success);
  ValueOf(*u, w, secret, &error);
  EXPECT_EQ(error, BadAtom);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOn(*u, ChangeProperty(*u, w, XA_WM_NAME, "forged").encode(), &value), BadAtom);
  EXPECT_EQ(value, uint32_t{XA_WM_NAME});
  EXPECT_EQ(ErrorOn(*u, u->request(X_DeleteProperty).put32(w).put32(XA_WM_NAME).encode()), BadAtom);
  EXPECT_EQ(ValueOf(c(), w, XA_WM_NAME), "trusted name");

  // Two rules for one atom: on the root the first (root) decides, elsewhere
  // the second (any), which ignores writes.
  EXPECT_EQ(ValueOf(*u, root_, rootThenAny, &error), "on the root");
  EXPECT_EQ(ErrorOn(*u, ChangeProperty(*u, root_, rootThenAny, "x").encode()), BadAtom);
  EXPECT_EQ(ValueOf(*u, w, rootThenAny, &error), "on a window");
  EXPECT_EQ(ErrorOn(*u, ChangeProperty(*u, w, rootThenAny, "x").encode()), Success);
  EXPECT_EQ(ValueOf(c(), w, rootThenAny), "on a window");

  // A rule that needs a tag property holding a matching string.
  struct TagCase {
    const char* what;
    std::string tagValue;  // empty: no tag
    int error;
  };
  const TagCase tags[] = {
      {"no tag", "", BadAtom},
      {"a tag that does not match", "other", BadAtom},
      {"a tag whose second string matches", std::string("xyz\0application", 15), Success},
      {"a tag whose last string has no terminator", std::string("x\0app", 5), Success},
      {"a tag of exactly the prefix", "app", Success},
  };
  uint32_t next = NewId();
  for (const TagCase& k : tags) {
    const uint32_t tagged = Window(c(), next++, root_, 0, 0);
    ASSERT_EQ(ErrorOf(ChangeProperty(c(), tagged, iconName, "icon")), Success);
    if (!k.tagValue.empty()) {
      ASSERT_EQ(ErrorOf(ChangeProperty(c(), tagged, tag, k.tagValue)), Success);
    }
    ValueOf(*u, tagged, iconName, &error);
    EXPECT_EQ(error, k.error) << k.what;
  }
  next_ = next;

  // Its own windows' properties are its own.
  const uint32_t own = Window(*u, setup.ridBase, root_, 0, 0);
  EXPECT_EQ(ErrorOn(*u, ChangeProperty(*u, own, secret, "mine").encode()), Success);
  EXPECT_EQ(ValueOf(*u, own, secret), "mine");
}

TEST_P(SecurityWire, TheKeyboardIsKeptFromUntrustedClientsWhileOthersType) {
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  const uint32_t uWindow = Window(*u, setup.ridBase, root_, 0, 0, CWEventMask, {KeyPressMask});
  ASSERT_EQ(ErrorOn(*u, u->request(X_MapWindow).put32(uWindow).encode()), Success);
  const uint32_t tWindow = Window(c(), NewId(), root_, 200, 200, CWEventMask, {KeyPressMask});
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(tWindow)), Success);
  ASSERT_EQ(ErrorOf(c().request(X_SetInputFocus, RevertToParent).put32(tWindow).put32(0)), Success);

  FakeKey(KeyPress);
  const std::vector<uint8_t> zeros(32, 0);
  const std::vector<uint8_t> real = Keymap(c());
  EXPECT_TRUE(real[kKey / 8] & (1 << (kKey % 8)));
  EXPECT_EQ(Keymap(*u), zeros);

  // It can neither change the keyboard nor take it.
  EXPECT_EQ(ErrorOn(*u, u->request(X_ChangeKeyboardControl).put32(0).encode()), BadAccess);
  EXPECT_EQ(ErrorOn(*u, u->request(X_SetModifierMapping, 0).encode()), BadAccess);
  Packet grab = AskOf(*u, u->request(X_GrabKeyboard, 0).put32(uWindow).put32(0).put8(1).put8(1).put16(0));
  ASSERT_TRUE(grab.isReply());
  EXPECT_EQ(grab.data1(), AlreadyGrabbed);
  // Moving the focus succeeds and changes nothing.
  EXPECT_EQ(ErrorOn(*u, u->request(X_SetInputFocus, RevertToParent).put32(uWindow).put32(0).encode()), Success);
  Packet focus = Ask(c().request(X_GetInputFocus));
  ASSERT_TRUE(focus.isReply());
  EXPECT_EQ(focus.card32(8), tWindow);

  // With the focus on its own window, which selects key presses, it sees the
  // keys.
  ASSERT_EQ(ErrorOf(c().request(X_SetInputFocus, RevertToParent).put32(uWindow).put32(0)), Success);
  EXPECT_EQ(Keymap(*u), real);
  FakeKey(KeyRelease);
  ASSERT_EQ(ErrorOf(c().request(X_SetInputFocus, RevertToParent).put32(PointerRoot).put32(0)), Success);
}

TEST_P(SecurityWire, GetImageBlanksWhatTrustedWindowsCover) {
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  const uint32_t green = 0x00ff00, red = 0xff0000;
  const uint32_t uWindow = Window(*u, setup.ridBase, root_, 0, 0, CWBackPixel, {green});
  ASSERT_EQ(ErrorOn(*u, u->request(X_MapWindow).put32(uWindow).encode()), Success);
  // A trusted window over the right half of it.
  const uint32_t tWindow = Window(c(), NewId(), root_, 50, 0, CWBackPixel, {red});
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(tWindow)), Success);

  // From x = 40: ten visible pixels, then twenty covered ones.
  Packet image = AskOf(*u, u->request(X_GetImage, ZPixmap).put32(uWindow).put16(40).put16(5).put16(30).put16(1)
                               .put32(0xffffffff));
  ASSERT_TRUE(image.isReply()) << int(image.errorCode());
  ASSERT_EQ(setup.roots[0].rootDepth, 24);
  // Pixels come in the server's image byte order.
  const ByteOrder imageOrder = setup.imageByteOrder == 0 ? ByteOrder::LSBFirst : ByteOrder::MSBFirst;
  auto pixelAt = [&](const Packet& p, int i) {
    return WireReader(imageOrder, p.bytes.data(), p.bytes.size()).card32(32 + 4 * static_cast<size_t>(i)) & 0xffffff;
  };
  for (int i = 0; i < 30; i++) {
    const uint32_t pixel = pixelAt(image, i);
    EXPECT_EQ(pixel, i < 10 ? green : 0u) << "pixel " << 40 + i;
  }
  // The trusted client sees what the screen shows.
  Packet trusted = Ask(c().request(X_GetImage, ZPixmap).put32(uWindow).put16(40).put16(5).put16(30).put16(1)
                           .put32(0xffffffff));
  ASSERT_TRUE(trusted.isReply());
  EXPECT_EQ(pixelAt(trusted, 0), green);
  EXPECT_EQ(pixelAt(trusted, 20), red);
}

TEST_P(SecurityWire, RevocationTellsTheAskerAndClosesItsClients) {
  Auth auth = MakeAuth(kTimeout | kTrustLevel | kEventMask, {0, kUntrusted, 1});
  ASSERT_NE(auth.id, 0u);
  auto first = ConnectWith(auth.cookie);
  auto second = ConnectWith(auth.cookie);
  ASSERT_TRUE(first && second);
  events_.clear();
  ASSERT_EQ(ErrorOf(Security(RevokeAuthorization).put32(auth.id)), Success);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].type(), ext_.firstEvent);
  EXPECT_EQ(events_[0].card32(4), auth.id);
  EXPECT_EQ(events_[0].sequence(), static_cast<uint16_t>(c().sequence() - 1));
  EXPECT_TRUE(first->waitForClose());
  EXPECT_TRUE(second->waitForClose());
  // The cookie names nothing now: this server lets local clients in by
  // the host list, and such a client is trusted.
  auto later = ConnectWith(auth.cookie);
  ASSERT_TRUE(later);
  EXPECT_TRUE(ExtensionOf(*later, "SHAPE").present());
  // Gone: a second revocation names nothing.
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Security(RevokeAuthorization).put32(auth.id), &value), ext_.firstError + 0);
  EXPECT_EQ(value, auth.id);
}

TEST_P(SecurityWire, AnAuthorizationOfAClientThatLeftIsRevokedWithoutEvent) {
  auto asker = Connect();
  ASSERT_TRUE(asker);
  Packet p = AskOf(*asker, asker->request(ext_.major, GenerateAuthorization).put16(18).put16(0)
                               .put32(kTimeout | kEventMask).putString(kCookieName).pad().put32(0).put32(1));
  ASSERT_TRUE(p.isReply());
  const uint32_t id = p.card32(8);
  const std::string cookie = p.reader().string(32, 16);
  asker.reset();
  auto user = ConnectWith(cookie);
  ASSERT_TRUE(user);
  ASSERT_EQ(ErrorOf(Security(RevokeAuthorization).put32(id)), Success);
  EXPECT_TRUE(user->waitForClose());
}

TEST_P(SecurityWire, AClientRevokingTheAuthorizationItCameWithGoesAndNothingItSentAfterIsServed) {
  Auth auth = MakeAuth(kTimeout | kTrustLevel, {0, kTrusted});
  ASSERT_NE(auth.id, 0u);
  auto self = ConnectWith(auth.cookie);
  ASSERT_TRUE(self);
  // The revocation and requests behind it in one write: the loop that
  // serves the client must not read on once the client is closed.
  std::vector<uint8_t> bytes = self->request(ext_.major, RevokeAuthorization).put32(auth.id).encode();
  for (int i = 0; i < 8; i++) {
    const std::vector<uint8_t> more = self->request(X_GetInputFocus).encode();
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  ASSERT_TRUE(self->sendRaw(bytes, 9));
  EXPECT_TRUE(self->waitForClose());
  // The server is whole, and the authorization went.
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Security(RevokeAuthorization).put32(auth.id), &value), ext_.firstError + 0);
  EXPECT_EQ(value, auth.id);
  EXPECT_TRUE(Connect());
}

TEST_P(SecurityWire, AnUntrustedClientHalfwayThroughABigRequestGetsItsCrossingAndKeymap) {
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  const uint32_t window = Window(*u, setup.ridBase, root_, 0, 0, CWEventMask, {EnterWindowMask | KeymapStateMask});
  ASSERT_EQ(ErrorOn(*u, u->request(X_MapWindow).put32(window).encode()), Success);
  const ExtensionCodes big = ExtensionOf(*u, "BIG-REQUESTS");
  ASSERT_TRUE(big.present());
  ASSERT_TRUE(AskOf(*u, u->request(big.major, 0)).isReply());

  // A 256 KiB ChangeProperty in the big form, of which only a part is sent:
  // the server grows the client's input buffer under the request while it
  // waits for the rest.
  constexpr uint32_t kUnits = 65536;
  constexpr uint32_t kValueBytes = 4 * kUnits - 28;
  Request r = u->request(X_ChangeProperty, PropModeReplace).put32(window).put32(XA_WM_NAME).put32(XA_STRING);
  r.put8(8).put8(0).put16(0).put32(kValueBytes);
  std::vector<uint8_t> head = r.encode();  // the 16-bit form, 24 bytes
  std::vector<uint8_t> whole(head.begin(), head.begin() + 4);
  whole[2] = whole[3] = 0;
  const std::vector<uint8_t> length = Request(GetParam(), 0, 0).put32(kUnits).encode();
  whole.insert(whole.end(), length.begin() + 4, length.begin() + 8);
  whole.insert(whole.end(), head.begin() + 4, head.end());
  whole.resize(4 * kUnits, 'k');
  const std::vector<uint8_t> first(whole.begin(), whole.begin() + 150000);
  ASSERT_TRUE(u->sendRaw(first));
  // Until the server has taken every byte sent.
  for (int i = 0; i < 1000; i++) {
    int unread = 0;
    ASSERT_EQ(ioctl(u->fd(), SIOCOUTQ, &unread), 0);
    if (unread == 0) break;
    usleep(2000);
  }

  // The pointer leaves the window and comes back: the crossing and the
  // keymap that follows it are made for the untrusted client outside any
  // request of its own.
  const ExtensionCodes xtest = Extension("XTEST");
  ASSERT_TRUE(xtest.present());
  for (const int16_t at : {500, 50}) {
    Request motion = c().request(xtest.major, 2).put8(MotionNotify).put8(0).put16(0).put32(0).put32(root_);
    motion.put32(0).put32(0).put16(static_cast<uint16_t>(at)).put16(static_cast<uint16_t>(at)).put32(0).put32(0);
    ASSERT_EQ(ErrorOf(motion), Success);
  }

  ASSERT_TRUE(u->sendRaw(std::vector<uint8_t>(whole.begin() + 150000, whole.end()), 1));
  std::vector<Packet> events;
  Packet p = u->readReplyOrError(
      static_cast<uint16_t>(u->send(u->request(X_GetProperty, 0).put32(window).put32(XA_WM_NAME).put32(0).put32(0)
                                        .put32(0))),
      kDefaultTimeoutMs, &events);
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(12), kValueBytes);  // bytes after the offset
  bool entered = false, keymap = false;
  for (const Packet& e : events) {
    entered |= (e.type() & 0x7f) == EnterNotify;
    keymap |= (e.type() & 0x7f) == KeymapNotify;
  }
  EXPECT_TRUE(entered);
  EXPECT_TRUE(keymap);
}

TEST_P(SecurityWire, UntrustedClientsMayNotUseTheExtension) {
  SetupInfo setup;
  auto u = Untrusted(&setup);
  ASSERT_TRUE(u);
  for (uint8_t minor : {QueryVersion, GenerateAuthorization, RevokeAuthorization})
    EXPECT_EQ(ErrorOn(*u, u->request(ext_.major, minor).put32(0).encode()), BadRequest) << int(minor);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, SecurityWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
