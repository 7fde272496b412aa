// The input extension on the wire, from clients of either byte order and
// from stock clients: the version, the two core devices in the device
// list, which no request may name, one error for an unknown request (a
// newer client's version query among them), and the client library's
// fallback from that query to the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t {
  GetExtensionVersion = 1,
  ListInputDevices = 2,
  OpenDevice = 3,
  QueryDeviceState = 30,
  QueryVersion2 = 47,  // the version query of clients of the extension's next major version
};

class XInputWire : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override {
    c_ = std::make_unique<RawClient>(GetParam());
    ASSERT_TRUE(c_->connectDisplay(server_->display()) && c_->handshake());
    Packet ext = Ask(c_->request(X_QueryExtension).put16(15).put16(0).putString("XInputExtension").pad());
    ASSERT_TRUE(ext.isReply() && ext.card8(8) == 1) << "XInputExtension is present";
    major_ = ext.card8(9);
    error_ = ext.card8(11);
  }
  Packet Ask(const Request& r) { return c_->readReplyOrError(static_cast<uint16_t>(c_->send(r))); }
  Request XI(uint8_t minor) { return c_->request(major_, minor); }

  std::unique_ptr<RawClient> c_;
  uint8_t major_ = 0, error_ = 0;
};

TEST_P(XInputWire, VersionAndTheCoreDevices) {
  Packet v = Ask(XI(GetExtensionVersion).put16(15).put16(0).putString("XInputExtension").pad());
  ASSERT_TRUE(v.isReply());
  EXPECT_EQ(v.card8(1), GetExtensionVersion);
  EXPECT_EQ(v.card16(8), 1);
  EXPECT_EQ(v.card16(10), 3);
  EXPECT_EQ(v.card8(12), 1);

  Packet list = Ask(XI(ListInputDevices));
  ASSERT_TRUE(list.isReply());
  ASSERT_EQ(list.card8(8), 2);
  // Two device records, then the classes: the pointer's buttons and axes
  // and the keyboard's keys, in either order.
  int pointers = 0, keyboards = 0;
  for (int i = 0; i < 2; i++) {
    const uint8_t use = list.card8(32 + 8 * i + 6);
    pointers += use == 0;
    keyboards += use == 1;
  }
  EXPECT_EQ(pointers, 1);
  EXPECT_EQ(keyboards, 1);
  EXPECT_EQ(list.bytes.size(), 32 + 4 * list.replyLength());
}

TEST_P(XInputWire, NoRequestNamesACoreDevice) {
  for (int id : {0, 1, 2, 19}) {
    SCOPED_TRACE(id);
    for (uint8_t minor : {OpenDevice, QueryDeviceState}) {
      uint32_t value = 0;
      EXPECT_EQ(c_->errorOf(XI(minor).put8(static_cast<uint8_t>(id)).put8(0).put16(0).encode(), &value), error_);
      EXPECT_EQ(value, static_cast<uint32_t>(id));
    }
  }
  // A name length unlike the request's length.
  EXPECT_EQ(c_->errorOf(XI(GetExtensionVersion).put16(40).put16(0).encode()), BadLength);
}

// Minor opcodes outside the table, a newer client's version query among
// them (47, asking for version 2.0 before it falls back to the old query):
// each gets one BadRequest naming it, and no reply or second error.
TEST_P(XInputWire, AnUnknownRequestGetsOneErrorAndNothingElse) {
  const std::vector<Request> requests = {XI(0), XI(36), XI(QueryVersion2).put16(2).put16(0), XI(255)};
  for (const Request& r : requests) {
    const uint8_t minor = r.encode()[1];
    SCOPED_TRACE(int{minor});
    const int sequence = c_->send(r);
    // The next request's reply comes next, with nothing but the error
    // before it.
    std::vector<Packet> before;
    Packet v = c_->readReplyOrError(static_cast<uint16_t>(c_->send(XI(GetExtensionVersion).put16(0).put16(0))),
                                    kDefaultTimeoutMs, &before);
    ASSERT_TRUE(v.isReply());
    EXPECT_EQ(v.sequence(), static_cast<uint16_t>(sequence + 1));
    EXPECT_EQ(v.card16(10), 3) << "still version 1.3";
    ASSERT_EQ(before.size(), 1u);
    const Packet& e = before[0];
    ASSERT_TRUE(e.isError());
    EXPECT_EQ(e.errorCode(), BadRequest);
    EXPECT_EQ(e.sequence(), static_cast<uint16_t>(sequence));
    EXPECT_EQ(e.majorOpcode(), major_);
    EXPECT_EQ(e.minorOpcode(), minor);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XInputWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSB") : std::string("MSB");
                         });

class XInputStock : public SharedServerSuite {};

TEST_F(XInputStock, TheStockClientListsTheCoreDevices) {
  CommandResult r = server_->run({"xinput", "--version"}, {});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  EXPECT_NE(r.out.find("XI version on server: 1.3"), std::string::npos) << r.out;
  r = server_->run({"xinput", "list", "--short"}, {});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  EXPECT_NE(r.out.find("[XPointer]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("[XKeyboard]"), std::string::npos) << r.out;
  r = server_->run({"xdpyinfo", "-ext", "XInputExtension"}, {});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.err;
  EXPECT_NE(r.out.find("XInputExtension version 1.3 opcode:"), std::string::npos) << r.out;
}

// Under version 1.3 the core devices are no extension devices: a client
// cannot open them, so xinput finds no device to query, and says so.
TEST_F(XInputStock, QueryStateOfACoreDeviceFindsNone) {
  for (const char* device : {"pointer", "keyboard"}) {
    const CommandResult r = server_->run({"xinput", "query-state", device}, {});
    ASSERT_TRUE(r.exited()) << r.describe();
    EXPECT_NE(r.err.find(std::string("unable to find device '") + device + "'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("ButtonClass"), std::string::npos) << r.out;
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// An application of the extension's next major version asks for it first
// and, told BadRequest, falls back to the old version query and the device
// list. The library finds version 1.3 through the old query and answers
// the new one itself without sending it; were it sent, the one error it may
// draw is the BadRequest of its minor opcode.
TEST_F(XInputStock, ANewerClientFallsBackToTheOldVersionAndTheCoreDevices) {
  const CommandResult r = server_->run({HW_XI_PROBE}, {});
  ASSERT_TRUE(r.exited() && r.exitCode() == 0) << r.describe() << "\n" << r.out << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_FALSE(lines.empty());
  ASSERT_TRUE(StartsWith(lines[0], "opcode ")) << r.out;
  const std::string badRequest = "error code 1 major " + lines[0].substr(7) + " minor 47";
  int errors = 0;
  std::vector<std::string> devices;
  for (const std::string& line : lines) {
    if (StartsWith(line, "error ")) {
      EXPECT_EQ(line, badRequest);
      errors++;
    }
    if (StartsWith(line, "device ")) devices.push_back(line);
  }
  EXPECT_LE(errors, 1) << r.out;
  EXPECT_NE(r.out.find("\nquery-version status 1 version 1.3\n"), std::string::npos) << "BadRequest\n" << r.out;
  EXPECT_NE(r.out.find("\nextension-version present 1 version 1.3\n"), std::string::npos) << r.out;
  // The core pair and nothing else: the pointer (use 0) with its buttons and
  // axes, the keyboard (use 1) with its keys.
  ASSERT_EQ(devices.size(), 2u) << r.out;
  for (const char* device : {" use 0 name pointer classes 1,2", " use 1 name keyboard classes 0"}) {
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(),
                            [&](const std::string& line) { return line.ends_with(device); }),
              1)
        << device << "\n" << r.out;
  }
  EXPECT_NE(r.out.find("\nbutton-class buttons 5\nvaluator-class axes 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nkey-class min 8 max 255 keys 248\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace hwtest
