// A raw client of XKEYBOARD in either byte order: the extension's numbers,
// the version handshake, and requests by minor opcode. Shared by the tests
// of every XKB request family.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {

class XkbWireClient {
 public:
  static constexpr uint16_t kCoreKeyboard = 0x100;
  static constexpr uint16_t kCorePointer = 0x200;

  // Connects and looks the extension up; with `use`, also makes the
  // client XKB-aware (UseExtension 1.0).
  XkbWireClient(int display, ByteOrder order, bool use = true) : c_(order) {
    ok_ = c_.connectDisplay(display) && c_.handshake(&setup_);
    if (!ok_) return;
    Packet ext = Ask(c_.request(X_QueryExtension).put16(9).put16(0).putString("XKEYBOARD").pad());
    ok_ = ext.isReply() && ext.card8(8) == 1;
    if (!ok_) return;
    major_ = ext.card8(9);
    event_ = ext.card8(10);
    error_ = ext.card8(11);
    if (use) {
      Packet r = Ask(Xkb(0).put16(1).put16(0));
      ok_ = r.isReply() && r.card8(1) == 1;
    }
  }
  bool ok() const { return ok_; }
  RawClient& c() { return c_; }
  const SetupInfo& setup() const { return setup_; }
  uint8_t major() const { return major_; }
  uint8_t eventBase() const { return event_; }
  uint8_t keyboardError() const { return error_; }
  uint32_t root() const { return setup_.roots.at(0).root; }

  // A request of the extension with its minor opcode; the caller puts the
  // fields that follow the 4-byte header.
  Request Xkb(uint8_t minor) { return c_.request(major_, minor); }
  Packet Ask(const Request& r) {
    return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r)), kDefaultTimeoutMs, &events_);
  }
  // The request's error code (its error value into *value), or Success.
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return c_.errorOf(r.encode(), value, 1, &events_); }
  // Events that arrived while waiting for replies, oldest first.
  std::vector<Packet>& events() { return events_; }

 private:
  RawClient c_;
  SetupInfo setup_;
  bool ok_ = false;
  uint8_t major_ = 0, event_ = 0, error_ = 0;
  std::vector<Packet> events_;
};

// One server for the suite; each test runs in both byte orders with an
// XKB-aware client of its order.
class XkbWireSuite : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override {
    x_ = std::make_unique<XkbWireClient>(server_->display(), GetParam());
    ASSERT_TRUE(x_->ok()) << "XKEYBOARD is present";
  }
  XkbWireClient& x() { return *x_; }
  std::unique_ptr<XkbWireClient> x_;
};

}  // namespace hwtest
