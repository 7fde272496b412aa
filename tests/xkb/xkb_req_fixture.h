// A small server for the tests of XKB request handlers: real client
// connections in either byte order, a hand-made core keyboard (state and
// LED records as tests/xkb/state_keyboard.h makes them), atoms, and the
// rows under test registered as an extension, so that each request runs
// as the dispatcher runs it: length checked, fixed part swapped for a
// client of the other byte order, reply swapped by its row.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "dix/atom.h"
#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/resource.h"
#include "extensions/input/xkb/xkbevents.h"
#include "extensions/input/xkb/xkbrequests.h"
#include "os/output.h"
#include "support/conn_server.h"
#include "tests/xkb/state_keyboard.h"

namespace xkbreq {

inline constexpr uint8_t kEventBase = 90;
inline constexpr uint8_t kKeyboardId = 3;
inline constexpr uint8_t kKeyboardFeedbackId = 5;

// A request or its data in one byte order.
class Wire {
 public:
  explicit Wire(bool bigEndian) : big_(bigEndian) {}
  Wire& u8(unsigned v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Wire& u16(unsigned v) { return big_ ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
  Wire& u32(uint32_t v) { return big_ ? u16(v >> 16).u16(v & 0xffff) : u16(v & 0xffff).u16(v >> 16); }
  Wire& text(const std::string& s) {
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  Wire& pad() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    return *this;
  }
  size_t size() const { return bytes_.size(); }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  bool big_;
  std::vector<uint8_t> bytes_;
};

// A reply read back: the fixed 32 bytes and the data, read in the client's order.
struct Reply {
  std::vector<uint8_t> bytes;
  bool big = false;
  unsigned u8(size_t at) const { return bytes.at(at); }
  unsigned u16(size_t at) const { return big ? u8(at) << 8 | u8(at + 1) : u8(at + 1) << 8 | u8(at); }
  uint32_t u32(size_t at) const {
    return big ? uint32_t{u16(at)} << 16 | u16(at + 2) : uint32_t{u16(at + 2)} << 16 | u16(at);
  }
};

class XkbRequestTest : public conn_test::ConnServerTest {
 protected:
  struct Peer {
    ClientPtr client = nullptr;
    int fd = -1;
    bool big = false;
  };

  // rows: the handlers under test, in increasing minor opcode.
  template <size_t N>
  void Register(const RequestRow (&rows)[N]) {
    ExtensionRecord* ext = AddExtension("XKB-UNDER-TEST", 1, 1, rows, [](ExtensionRecord*) {});
    ASSERT_NE(ext, nullptr);
    major_ = static_cast<uint8_t>(ext->base);
    XkbReqCode = major_;
    XkbErrorBase = XkbKeyboardErrorCode = static_cast<uint8_t>(ext->errorBase);
  }

  void SetUp() override {
    ConnServerTest::SetUp();
    InitAtoms();
    XkbEventBase = kEventBase;
    RT_XKBCLIENT = CreateNewResourceType(XkbClientGone);
    kb.device.id = kKeyboardId;
    kb.feedback.ctrl.id = kKeyboardFeedbackId;
  }
  void TearDown() override {
    XkbFreeDeviceInterest(&kb.device);
    // What the requests allocated in the hand-made keymap.
    SrvXkbFreeNames(&kb.keymap, XkbAllNamesMask, false);
    Xfree(kb.compat.symInterpret);
    for (const Peer& peer : peers_) close(peer.fd);
    ConnServerTest::TearDown();
    CloseDownExtensions();
    FreeAllAtoms();
  }

  // A set-up, XKB-aware client ('l' or 'B').
  Peer NewPeer(char byteOrder = 'l', bool aware = true) {
    Peer peer;
    peer.fd = Connect(&peer.client, byteOrder);
    peer.big = byteOrder == 'B';
    peer.client->xkbFlags = aware ? XkbClientAwareFlag : 0;
    peers_.push_back(peer);
    return peer;
  }
  // A selection record for every detail of every kind on the keyboard.
  void SelectAll(const Peer& peer) {
    const XID id = FakeClientID(peer.client->index);
    XkbClientInterest* in = XkbAddClientResource(&kb.device, peer.client, id);
    ASSERT_TRUE(in && AddResource(id, RT_XKBCLIENT, &kb.device));
    in->extDevNotifyMask = in->stateNotifyMask = in->namesNotifyMask = in->accessXNotifyMask = 0xffff;
    in->ctrlsNotifyMask = in->iStateNotifyMask = in->iMapNotifyMask = 0xffffffff;
    in->compatNotifyMask = in->bellNotifyMask = in->actionMessageMask = 0xff;
  }

  // The fields of a request after its 4-byte header, in the peer's order.
  static Wire Fields(const Peer& peer) { return Wire(peer.big); }

  // Runs one request as the dispatcher would; its result, and its error
  // value in *value.
  int Call(const Peer& peer, uint8_t minor, Wire fields, uint32_t* value = nullptr) {
    fields.pad();
    Wire head(peer.big);
    head.u8(major_).u8(minor).u16(static_cast<unsigned>((fields.size() + 4) / 4));
    std::vector<uint8_t> bytes = head.bytes();
    bytes.insert(bytes.end(), fields.bytes().begin(), fields.bytes().end());
    std::vector<uint32_t> buffer(bytes.size() / 4);
    std::memcpy(buffer.data(), bytes.data(), bytes.size());
    ClientPtr client = peer.client;
    client->requestBuffer = reinterpret_cast<uint8_t*>(buffer.data());
    client->requestLength = static_cast<uint32_t>(buffer.size());
    client->sequence++;
    client->errorValue = 0;
    const int result = client->requestVector[major_](client);
    client->requestBuffer = nullptr;
    if (value) *value = client->errorValue;
    return result;
  }

  // Everything sent to the peer since the last call, as 32-byte records
  // and the data that follows replies.
  std::vector<Reply> Received(const Peer& peer) {
    uint8_t marker[32];
    std::memset(marker, 0xee, sizeof marker);
    WriteToClient(peer.client, 32, marker);
    FlushAllOutput();
    std::vector<Reply> out;
    for (;;) {
      Reply r{ReceiveServing(peer.fd, 32), peer.big};
      if (r.bytes.size() != 32) {
        ADD_FAILURE() << "the marker did not arrive";
        return out;
      }
      if (std::memcmp(r.bytes.data(), marker, 32) == 0) return out;
      if (r.u8(0) == X_Reply && r.u32(4)) {
        const std::vector<uint8_t> data = ReceiveServing(peer.fd, size_t{r.u32(4)} * 4);
        r.bytes.insert(r.bytes.end(), data.begin(), data.end());
      }
      out.push_back(r);
    }
  }
  // The one reply the last request wrote.
  Reply OneReply(const Peer& peer) {
    std::vector<Reply> got = Received(peer);
    EXPECT_EQ(got.size(), 1u);
    if (got.empty()) return Reply{std::vector<uint8_t>(32), peer.big};
    EXPECT_EQ(got[0].u8(0), X_Reply);
    EXPECT_EQ(got[0].u16(2), peer.client->sequence & 0xffff);
    return got[0];
  }
  // The XKB events of one kind among records received.
  static std::vector<Reply> EventsOf(const std::vector<Reply>& got, uint8_t kind) {
    std::vector<Reply> out;
    for (const Reply& r : got)
      if (r.u8(0) == kEventBase && r.u8(1) == kind) out.push_back(r);
    return out;
  }

  static uint32_t Atom(const char* name) { return MakeAtom(name, static_cast<unsigned>(strlen(name)), true); }

  HandKeyboard kb{8, 255, kKeyboardId};
  ScopedDevices devices{{&kb.device}};
  uint8_t major_ = 0;

 private:
  std::vector<Peer> peers_;
};

// Both byte orders, as test parameters.
inline const char kOrders[] = {'l', 'B'};
inline std::string OrderName(const testing::TestParamInfo<char>& info) {
  return info.param == 'l' ? "LSBFirst" : "MSBFirst";
}

}  // namespace xkbreq
