// X Input's device control, window, grab, focus, sending, feedback,
// mapping, bell and core device requests on the wire, from raw clients of
// either byte order: the server exposes no device beside its core pair,
// which the extension never lets a request name, so every request naming a
// device answers BadDevice (with the id and the request's opcodes in the
// error), class lists answer BadClass, and the window requests with empty
// lists succeed with empty answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum : uint8_t {
  CloseDevice = 4,
  SetDeviceMode = 5,
  SelectExtensionEvent = 6,
  GetSelectedExtensionEvents = 7,
  ChangeDeviceDontPropagateList = 8,
  GetDeviceDontPropagateList = 9,
  GetDeviceMotionEvents = 10,
  ChangeKeyboardDevice = 11,
  ChangePointerDevice = 12,
  GrabDevice = 13,
  UngrabDevice = 14,
  GrabDeviceKey = 15,
  UngrabDeviceKey = 16,
  GrabDeviceButton = 17,
  UngrabDeviceButton = 18,
  AllowDeviceEvents = 19,
  GetDeviceFocus = 20,
  SetDeviceFocus = 21,
  GetFeedbackControl = 22,
  ChangeFeedbackControl = 23,
  GetDeviceKeyMapping = 24,
  ChangeDeviceKeyMapping = 25,
  GetDeviceModifierMapping = 26,
  SetDeviceModifierMapping = 27,
  GetDeviceButtonMapping = 28,
  SetDeviceButtonMapping = 29,
  SendExtensionEvent = 31,
  DeviceBell = 32,
  SetDeviceValuators = 33,
  GetDeviceControl = 34,
  ChangeDeviceControl = 35,
};

class XInputWire : public RawWireSuite {
 protected:
  XInputWire() : RawWireSuite("XInputExtension") {}

  Request XI(uint8_t minor) { return c().request(ext_.major, minor); }
  uint32_t Root() const { return setup_.roots[0].root; }
  int BadDevice() const { return ext_.firstError; }
  int BadMode() const { return ext_.firstError + 2; }
  int BadClass() const { return ext_.firstError + 4; }

  // Checks an error's code, value and opcodes.
  void ExpectError(const Packet& p, int code, uint32_t value, uint8_t minor) {
    ASSERT_TRUE(p.isError()) << "minor " << int{minor};
    EXPECT_EQ(p.errorCode(), code) << "minor " << int{minor};
    EXPECT_EQ(p.badValue(), value) << "minor " << int{minor};
    EXPECT_EQ(p.majorOpcode(), ext_.major);
    EXPECT_EQ(p.minorOpcode(), minor);
  }
};

TEST_P(XInputWire, EveryRequestNamingACoreDeviceAnswersBadDevice) {
  const uint32_t root = Root();
  for (uint8_t d : {uint8_t{0}, uint8_t{1}, uint8_t{7}}) {
    SCOPED_TRACE(int{d});
    // Each well formed but for the device: one valuator from the first,
    // the resolution control (1) with one resolution, motion from time 0
    // to now.
    const std::vector<Request> requests = {
        XI(CloseDevice).put8(d).put8(0).put16(0),
        XI(SetDeviceMode).put8(d).put8(1).put16(0),
        XI(GetDeviceMotionEvents).put32(0).put32(0).put8(d).put8(0).put16(0),
        XI(SetDeviceValuators).put8(d).put8(0).put8(1).put8(0).put32(0),
        XI(GetDeviceControl).put16(1).put8(d).put8(0),
        XI(ChangeDeviceControl).put16(1).put8(d).put8(0).put16(1).put16(12).put8(0).put8(1).put16(0).put32(1),
        XI(GrabDevice).put32(root).put32(0).put16(0).put8(1).put8(1).put8(0).put8(d).put16(0),
        XI(UngrabDevice).put32(0).put8(d).put8(0).put16(0),
        XI(GrabDeviceKey).put32(root).put16(0).put16(0).put8(255).put8(d).put8(0).put8(1).put8(1).put8(0).put16(0),
        XI(UngrabDeviceKey).put32(root).put16(0).put8(255).put8(0).put8(d).put8(0).put16(0),
        XI(GrabDeviceButton).put32(root).put8(d).put8(255).put16(0).put16(0).put8(1).put8(1).put8(0).put8(0).put16(0),
        XI(UngrabDeviceButton).put32(root).put16(0).put8(255).put8(0).put8(d).put8(0).put16(0),
        XI(AllowDeviceEvents).put32(0).put8(0).put8(d).put16(0),
        XI(GetDeviceFocus).put8(d).put8(0).put16(0),
        XI(SetDeviceFocus).put32(0).put32(0).put8(0).put8(d).put16(0),
        XI(GetFeedbackControl).put8(d).put8(0).put16(0),
        XI(ChangeFeedbackControl).put32(0).put8(d).put8(3).put16(0).put8(3).put8(0).put16(2).put32(0),
        XI(GetDeviceKeyMapping).put8(d).put8(8).put8(1).put8(0),
        XI(ChangeDeviceKeyMapping).put8(d).put8(8).put8(1).put8(1).put32(0x61),
        XI(GetDeviceModifierMapping).put8(d).put8(0).put16(0),
        XI(SetDeviceModifierMapping).put8(d).put8(0).put16(0),
        XI(GetDeviceButtonMapping).put8(d).put8(0).put16(0),
        XI(SetDeviceButtonMapping).put8(d).put8(1).put16(0).put8(1).put8(0).put16(0),
        XI(DeviceBell).put8(d).put8(0).put8(0).put8(0),
        XI(ChangeKeyboardDevice).put8(d).put8(0).put16(0),
        XI(ChangePointerDevice).put8(0).put8(1).put8(d).put8(0),
        XI(SendExtensionEvent).put32(root).put8(d).put8(0).put16(0).put8(1).put8(0).put16(0)
            .put8(static_cast<uint8_t>(ext_.firstEvent + 1)).put8(0).put16(0).put32(0).put32(0).put32(0).put32(0)
            .put32(0).put32(0).put32(0),
    };
    for (const Request& r : requests) {
      const std::vector<uint8_t> bytes = r.encode();
      ExpectError(Ask(r), BadDevice(), d, bytes[1]);
    }
  }
}

TEST_P(XInputWire, WindowRequestsWithEmptyListsSucceedAndAnyClassIsBadClass) {
  const uint32_t root = Root();
  EXPECT_EQ(ErrorOf(XI(SelectExtensionEvent).put32(root).put16(0).put16(0).encode()), Success);
  EXPECT_EQ(ErrorOf(XI(ChangeDeviceDontPropagateList).put32(root).put16(0).put8(0).put8(0).encode()), Success);
  // The core keyboard's key presses, then a class above 0xFFFF.
  const uint32_t keyboardClass = 1u << 8 | static_cast<uint8_t>(ext_.firstEvent + 1);
  for (uint32_t eventClass : {keyboardClass, 0x10000u | keyboardClass}) {
    ExpectError(Ask(XI(SelectExtensionEvent).put32(root).put16(1).put16(0).put32(eventClass)), BadClass(), eventClass,
                SelectExtensionEvent);
    ExpectError(Ask(XI(ChangeDeviceDontPropagateList).put32(root).put16(1).put8(0).put8(0).put32(eventClass)),
                BadClass(), eventClass, ChangeDeviceDontPropagateList);
  }
  // The window is checked before the mode, the mode before the classes.
  ExpectError(Ask(XI(ChangeDeviceDontPropagateList).put32(0x7654321).put16(1).put8(2).put8(0).put32(keyboardClass)),
              BadWindow, 0x7654321, ChangeDeviceDontPropagateList);
  ExpectError(Ask(XI(ChangeDeviceDontPropagateList).put32(root).put16(1).put8(2).put8(0).put32(keyboardClass)),
              BadMode(), 2, ChangeDeviceDontPropagateList);

  Packet selected = Ask(XI(GetSelectedExtensionEvents).put32(root));
  ASSERT_TRUE(selected.isReply());
  EXPECT_EQ(selected.data1(), GetSelectedExtensionEvents);
  EXPECT_EQ(selected.replyLength(), 0u);
  EXPECT_EQ(selected.card16(8), 0);
  EXPECT_EQ(selected.card16(10), 0);
  Packet dontPropagate = Ask(XI(GetDeviceDontPropagateList).put32(root));
  ASSERT_TRUE(dontPropagate.isReply());
  EXPECT_EQ(dontPropagate.data1(), GetDeviceDontPropagateList);
  EXPECT_EQ(dontPropagate.card16(8), 0);
  ExpectError(Ask(XI(GetDeviceDontPropagateList).put32(0x7654321)), BadWindow, 0x7654321, GetDeviceDontPropagateList);
}

TEST_P(XInputWire, ShortAndInconsistentLengthsAnswerBadLength) {
  const uint32_t root = Root();
  // A class announced and not sent; a request shorter than its fixed part.
  const std::vector<std::vector<uint8_t>> requests = {
      XI(SelectExtensionEvent).put32(root).put16(1).put16(0).encode(),
      XI(GrabDevice).put32(root).put32(0).put16(0).put8(1).put8(1).encode(),
      XI(GetDeviceFocus).put8(0).put8(0).put16(0).put32(0).encode(),
  };
  for (const auto& bytes : requests) EXPECT_EQ(ErrorOf(bytes), BadLength) << "minor " << int{bytes[1]};
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XInputWire, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
