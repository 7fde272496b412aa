// XFree86-VidModeExtension on the wire, from raw clients of either byte
// order and from xgamma, xvidtune and a Win32 program under wine: the
// version, permissions, gamma (which reaches the virtual Mac's main display,
// read back through its control socket), the one fixed mode of each screen
// (its size at the display's refresh rate), the value every error names, and
// the length and screen checks of every request.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vmac/control.h"
#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t {
  QueryVersion = 0,
  GetModeLine = 1,
  ModModeLine = 2,
  ZoomViewport = 3,
  GetMonitor = 4,
  LockZoom = 5,
  GetAllModeLines = 6,
  AddModeLine = 7,
  DeleteModeLine = 8,
  ValidateModeLine = 9,
  SwitchToMode = 10,
  GetViewPort = 11,
  SetViewPort = 12,
  GetDotClocks = 13,
  SetClientVersion = 14,
  SetGamma = 15,
  GetGamma = 16,
  GetGammaRamp = 17,
  SetGammaRamp = 18,
  GetGammaRampSize = 19,
  GetPermissions = 20,
};
enum : int { BadHTimings = 1 };
constexpr int kRefreshHz = 60;  // the virtual displays' rate
constexpr uint16_t kRampSize = 256;  // the virtual displays' table capacity

// A mode line as the newer layout carries it.
struct Mode {
  uint32_t clock = 0;
  uint16_t timing[9] = {};  // hdisplay, hsyncstart, hsyncend, htotal, hskew, vdisplay .. vtotal
  uint32_t flags = 0;
  uint16_t& htotal() { return timing[3]; }
};

std::string ControlPath() { return "/tmp/hw-vidmode-control-" + std::to_string(getpid()); }

class VidMode : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.env = {"HW_VMAC_CONTROL=" + ControlPath()};
    StartSharedServer(options);
  }

  void SetUp() override {
    ASSERT_TRUE(c_.connectDisplay(server_->display()));
    ASSERT_TRUE(c_.handshake(&setup_));
    Packet ext = Ask(c_.request(X_QueryExtension).put16(24).put16(0).putString("XFree86-VidModeExtension").pad());
    ASSERT_TRUE(ext.isReply());
    ASSERT_EQ(ext.card8(8), 1) << "the extension is present";
    major_ = ext.card8(9);
    errorBase_ = ext.card8(11);
  }

  Packet Ask(const Request& r) { return c_.readReplyOrError(static_cast<uint16_t>(c_.send(r)), kDefaultTimeoutMs); }
  Request Vm(uint8_t minor) { return c_.request(major_, minor); }
  Request OnScreen(uint8_t minor, uint16_t screen = 0) { return Vm(minor).put16(screen).put16(0); }
  int ErrorOf(const std::vector<uint8_t>& bytes) { return c_.errorOf(bytes); }
  int ErrorOf(const Request& r) { return ErrorOf(r.encode()); }

  Request Gamma(uint8_t minor, uint32_t red, uint32_t green, uint32_t blue, uint16_t screen = 0) {
    return OnScreen(minor, screen).put32(red).put32(green).put32(blue).put32(0).put32(0).put32(0);
  }
  // SetGammaRamp with entry i of colour c = base[c] + i * step.
  Request Ramp(uint16_t size, uint16_t step, uint16_t screen = 0) {
    Request r = Vm(SetGammaRamp).put16(screen).put16(size);
    const uint32_t length = (size + 1u) & ~1u;
    for (uint32_t c = 0; c < 3; c++)
      for (uint32_t i = 0; i < length; i++) r.put16(static_cast<uint16_t>(c * 1000 + i * step));
    return r;
  }
  // A mode line of the newer (version 2) layout: 52 bytes, privsize 0.
  Request NewModeLine(uint8_t minor, uint16_t hdisplay, uint16_t hsyncstart) {
    Request r = Vm(minor).put32(0).put32(25175);
    for (uint16_t v : {hdisplay, hsyncstart, uint16_t(704), uint16_t(800), uint16_t(0), uint16_t(480),
                       uint16_t(490), uint16_t(492), uint16_t(525), uint16_t(0)})
      r.put16(v);
    return r.put32(0).put32(0).put32(0).put32(0).put32(0);
  }
  // The same in the older (version 0 and 1) layout: 36 bytes.
  Request OldModeLine(uint8_t minor) {
    Request r = Vm(minor).put32(0).put32(25175);
    for (uint16_t v : {640, 656, 704, 800, 480, 490, 492, 525}) r.put16(v);
    return r.put32(0).put32(0);
  }
  void AnnounceVersion(uint16_t major) { ASSERT_EQ(ErrorOf(Vm(SetClientVersion).put16(major).put16(2)), Success); }

  // GetModeLine in the newer layout (the client announces version 2).
  Mode CurrentMode() {
    AnnounceVersion(2);
    Packet line = Ask(OnScreen(GetModeLine));
    Mode m;
    EXPECT_TRUE(line.isReply());
    if (!line.isReply()) return m;
    EXPECT_EQ(line.replyLength(), 5u);
    m.clock = line.card32(8);
    for (int i = 0; i < 9; i++) m.timing[i] = line.card16(12 + 2 * i);
    m.flags = line.card32(32);
    return m;
  }
  // A mode-line request of the newer layout; ModModeLine has no dot clock,
  // AddModeLine an after-mode (all zero: none).
  Request Line(uint8_t minor, const Mode& m, const Mode& after = {}) {
    Request r = Vm(minor).put32(0);
    if (minor != ModModeLine) r.put32(m.clock);
    for (uint16_t t : m.timing) r.put16(t);
    r.put16(0).put32(m.flags).put32(0).put32(0).put32(0);
    r.put32(0);  // privsize
    if (minor == AddModeLine) {
      r.put32(after.clock);
      for (uint16_t t : after.timing) r.put16(t);
      r.put16(0).put32(after.flags).put32(0).put32(0).put32(0);
    }
    return r;
  }

  // The main display's gamma as the virtual Mac holds it.
  std::string DisplayGamma() {
    std::vector<uint8_t> text;
    std::string error;
    if (!vmac::RequestSnapshot(ControlPath(), "gamma display 0", &text, &error)) return "ERR " + error;
    return std::string(text.begin(), text.end());
  }

  RawClient c_{GetParam()};
  SetupInfo setup_;
  uint8_t major_ = 0;
  int errorBase_ = 0;
};

TEST_P(VidMode, VersionPermissionsAndLengths) {
  Packet version = Ask(Vm(QueryVersion));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 2);
  EXPECT_EQ(version.card16(10), 2);
  EXPECT_EQ(version.replyLength(), 0u);
  EXPECT_EQ(ErrorOf(Vm(QueryVersion).put32(0)), BadLength);

  Packet permissions = Ask(OnScreen(GetPermissions));
  ASSERT_TRUE(permissions.isReply());
  EXPECT_EQ(permissions.card32(8), 3u) << "a local trusted client reads and writes";

  // Exact lengths: one unit more is refused, whatever the request.
  const struct {
    uint8_t minor;
    Request request;
  } exact[] = {
      {GetPermissions, OnScreen(GetPermissions)},       {GetGammaRampSize, OnScreen(GetGammaRampSize)},
      {GetGamma, Gamma(GetGamma, 0, 0, 0)},             {SetGamma, Gamma(SetGamma, 10000, 10000, 10000)},
      {GetViewPort, OnScreen(GetViewPort)},             {SetViewPort, OnScreen(SetViewPort).put32(0).put32(0)},
      {ZoomViewport, OnScreen(ZoomViewport)},           {LockZoom, OnScreen(LockZoom)},
      {GetMonitor, OnScreen(GetMonitor)},               {GetDotClocks, OnScreen(GetDotClocks)},
      {GetModeLine, OnScreen(GetModeLine)},             {GetAllModeLines, OnScreen(GetAllModeLines)},
      {GetGammaRamp, Vm(GetGammaRamp).put16(0).put16(kRampSize)},
      {SetClientVersion, Vm(SetClientVersion).put16(2).put16(2)},
  };
  for (const auto& e : exact) {
    SCOPED_TRACE("minor " + std::to_string(e.minor));
    Request longer = e.request;
    longer.put32(0);
    EXPECT_EQ(ErrorOf(longer), BadLength);
  }
  EXPECT_EQ(ErrorOf(Vm(21)), BadRequest) << "a minor opcode past the table";
}

TEST_P(VidMode, ScreenPastTheLastIsRefusedByEveryRequest) {
  const uint16_t past = static_cast<uint16_t>(setup_.roots.size());
  AnnounceVersion(2);
  Request modeLine = NewModeLine(ValidateModeLine, 640, 656);
  const Request requests[] = {
      OnScreen(GetPermissions, past),     OnScreen(GetGammaRampSize, past),  Gamma(GetGamma, 0, 0, 0, past),
      Gamma(SetGamma, 10000, 10000, 10000, past), OnScreen(GetViewPort, past),
      OnScreen(SetViewPort, past).put32(0).put32(0), OnScreen(ZoomViewport, past), OnScreen(LockZoom, past),
      OnScreen(GetMonitor, past),         OnScreen(GetDotClocks, past),      OnScreen(GetModeLine, past),
      OnScreen(GetAllModeLines, past),    Vm(GetGammaRamp).put16(past).put16(kRampSize), Ramp(kRampSize, 1, past),
  };
  for (const Request& r : requests) EXPECT_EQ(ErrorOf(r), BadValue);
  // The mode lines' screen is 32 bits, at byte 4.
  std::vector<uint8_t> bytes = modeLine.encode();
  WireWriter screen(GetParam());
  screen.put32(past);
  std::copy(screen.bytes().begin(), screen.bytes().end(), bytes.begin() + 4);
  EXPECT_EQ(ErrorOf(bytes), BadValue);
}

TEST_P(VidMode, GammaIsKeptAndReachesTheMainDisplay) {
  ASSERT_EQ(ErrorOf(Gamma(SetGamma, 22000, 22000, 22000)), Success);
  Packet gamma = Ask(Gamma(GetGamma, 0, 0, 0));
  ASSERT_TRUE(gamma.isReply());
  EXPECT_EQ(gamma.replyLength(), 0u);
  for (size_t at : {8, 12, 16}) EXPECT_EQ(gamma.card32(at), 22000u);
  std::istringstream formula(DisplayGamma());
  std::string kind;
  double exponent = 0;
  formula >> kind >> exponent;
  EXPECT_EQ(kind, "formula");
  EXPECT_NEAR(exponent, 1 / 2.2, 1e-4);

  // Gamma 1: the ramp runs evenly from 0 to 65535.
  ASSERT_EQ(ErrorOf(Gamma(SetGamma, 10000, 10000, 10000)), Success);
  Packet size = Ask(OnScreen(GetGammaRampSize));
  ASSERT_TRUE(size.isReply());
  ASSERT_EQ(size.card16(8), kRampSize);
  Packet ramp = Ask(Vm(GetGammaRamp).put16(0).put16(kRampSize));
  ASSERT_TRUE(ramp.isReply());
  EXPECT_EQ(ramp.card16(8), kRampSize);
  ASSERT_EQ(ramp.replyLength(), 3u * kRampSize / 2);
  for (int i : {0, 1, 2, 255}) EXPECT_EQ(ramp.card16(32 + 2 * i), 257 * i) << "entry " << i;
  EXPECT_EQ(ramp.card16(32 + 2 * (2 * kRampSize + 255)), 65535) << "the last blue entry";

  // A gamma of 0 has no transfer exponent.
  EXPECT_EQ(ErrorOf(Gamma(SetGamma, 0, 10000, 10000)), BadValue);
}

TEST_P(VidMode, RampsArriveInTheServersOrderAndReachTheDisplay) {
  ASSERT_EQ(ErrorOf(Ramp(kRampSize, 200)), Success);
  Packet ramp = Ask(Vm(GetGammaRamp).put16(0).put16(kRampSize));
  ASSERT_TRUE(ramp.isReply());
  for (int c = 0; c < 3; c++)
    for (int i : {0, 1, 100, 255}) EXPECT_EQ(ramp.card16(32 + 2 * (c * kRampSize + i)), c * 1000 + i * 200);
  std::istringstream table(DisplayGamma());
  std::string kind;
  int count = 0;
  double red = 0, green = 0, blue = 0;
  table >> kind >> count >> red >> green >> blue >> red;  // the second entry's red
  EXPECT_EQ(kind, "table");
  EXPECT_EQ(count, kRampSize);
  EXPECT_NEAR(green, 1000 / 65535.0, 1e-5);
  EXPECT_NEAR(blue, 2000 / 65535.0, 1e-5);
  EXPECT_NEAR(red, 200 / 65535.0, 1e-5);

  // A size other than the ramp's, or a length that does not fit the size.
  EXPECT_EQ(ErrorOf(Vm(GetGammaRamp).put16(0).put16(kRampSize - 1)), BadValue);
  EXPECT_EQ(ErrorOf(Ramp(kRampSize - 2, 1)), BadValue);
  Request short_ = Vm(SetGammaRamp).put16(0).put16(kRampSize);
  for (int i = 0; i < 3 * kRampSize - 2; i++) short_.put16(0);
  EXPECT_EQ(ErrorOf(short_), BadLength) << "one unit short of its ramps";
  EXPECT_EQ(ErrorOf(Vm(SetGammaRamp)), BadLength) << "no head";
  ASSERT_EQ(ErrorOf(Gamma(SetGamma, 10000, 10000, 10000)), Success);
}

TEST_P(VidMode, TheScreenHasOneModeItsSizeAtTheDisplaysRefresh) {
  Mode m = CurrentMode();
  EXPECT_EQ(m.timing[0], setup_.roots[0].width);
  EXPECT_EQ(m.timing[5], setup_.roots[0].height);
  for (int i : {1, 2, 3, 6, 7, 8}) EXPECT_GE(m.timing[i], m.timing[i == 6 ? 5 : i - 1]) << "timing " << i;
  // The refresh a client works out from the clock (kHz) and the totals.
  ASSERT_NE(uint32_t{m.htotal()} * m.timing[8], 0u);
  EXPECT_EQ(uint64_t{m.clock} * 1000 % (uint64_t{m.htotal()} * m.timing[8]), 0u) << "a whole rate";
  EXPECT_EQ(uint64_t{m.clock} * 1000 / (uint64_t{m.htotal()} * m.timing[8]), uint64_t{kRefreshHz});

  Packet all = Ask(OnScreen(GetAllModeLines));
  ASSERT_TRUE(all.isReply());
  ASSERT_EQ(all.card32(8), 1u) << "one mode";
  ASSERT_EQ(all.replyLength(), 48u / 4);
  EXPECT_EQ(all.card32(32), m.clock);
  for (int i : {0, 1, 2, 3}) EXPECT_EQ(all.card16(36 + 2 * i), m.timing[i]);
  EXPECT_EQ(all.card32(44), m.timing[4]) << "the skew, 32 bits in a record";
  for (int i : {5, 6, 7, 8}) EXPECT_EQ(all.card16(48 + 2 * (i - 5)), m.timing[i]);

  Packet clocks = Ask(OnScreen(GetDotClocks));
  ASSERT_TRUE(clocks.isReply());
  EXPECT_EQ(clocks.card32(8), 0u) << "a fixed clock";
  ASSERT_EQ(clocks.card32(12), 1u);
  EXPECT_EQ(clocks.card32(16), 128u);
  ASSERT_EQ(clocks.replyLength(), 1u);
  EXPECT_EQ(clocks.card32(32), m.clock);

  // The current mode is valid, is where the screen already is, and is the
  // only one: it cannot be deleted, and no other can be made or reached.
  Packet valid = Ask(Line(ValidateModeLine, m));
  ASSERT_TRUE(valid.isReply());
  EXPECT_EQ(valid.card32(8), 0u);
  EXPECT_EQ(ErrorOf(Line(SwitchToMode, m)), Success);
  EXPECT_EQ(ErrorOf(Line(ModModeLine, m)), Success);
  EXPECT_EQ(ErrorOf(Line(AddModeLine, m)), Success) << "already there";
  EXPECT_EQ(ErrorOf(Line(DeleteModeLine, m)), BadValue);
  Mode other = m;
  other.htotal() += 8;
  Packet otherValid = Ask(Line(ValidateModeLine, other));
  ASSERT_TRUE(otherValid.isReply());
  EXPECT_EQ(otherValid.card32(8), 1u) << "the horizontal timings are not the screen's";
  EXPECT_EQ(ErrorOf(Line(ModModeLine, other)), errorBase_ + BadHTimings);
  EXPECT_EQ(ErrorOf(Line(AddModeLine, other)), errorBase_ + BadHTimings);
  EXPECT_EQ(ErrorOf(Line(SwitchToMode, other)), BadValue);
  EXPECT_EQ(CurrentMode().htotal(), m.htotal()) << "a refused mode changes nothing";

  // The whole screen is always in view; nothing to zoom or lock.
  Packet viewport = Ask(OnScreen(GetViewPort));
  ASSERT_TRUE(viewport.isReply());
  EXPECT_EQ(viewport.card32(8), 0u);
  EXPECT_EQ(viewport.card32(12), 0u);
  EXPECT_EQ(ErrorOf(OnScreen(SetViewPort).put32(0).put32(0)), Success);
  EXPECT_EQ(ErrorOf(OnScreen(SetViewPort).put32(10).put32(20)), BadValue);
  EXPECT_EQ(ErrorOf(OnScreen(ZoomViewport)), Success);
  EXPECT_EQ(ErrorOf(Vm(LockZoom).put16(0).put16(1)), Success) << "the one mode is locked already";
  EXPECT_EQ(ErrorOf(OnScreen(LockZoom)), Success);

  // The monitor's only ranges are the mode's line and frame rates, in
  // hundredths of a kHz and of a Hz.
  Packet monitor = Ask(OnScreen(GetMonitor));
  ASSERT_TRUE(monitor.isReply());
  const uint8_t vendor = monitor.card8(8), model = monitor.card8(9);
  ASSERT_EQ(monitor.card8(10), 1) << "horizontal ranges";
  ASSERT_EQ(monitor.card8(11), 1) << "vertical ranges";
  const auto pad = [](uint32_t n) { return (n + 3) & ~3u; };
  ASSERT_EQ(monitor.replyLength(), 2 + (pad(vendor) + pad(model)) / 4);
  EXPECT_GT(vendor, 0);
  const uint32_t hsync = m.clock * 100 / m.htotal(), vrefresh = kRefreshHz * 100;
  EXPECT_NEAR(monitor.card16(GetParam() == ByteOrder::LSBFirst ? 32 : 34), hsync, 1);
  EXPECT_EQ(monitor.card32(32) >> 16, monitor.card32(32) & 0xFFFF) << "one line rate";
  EXPECT_EQ(monitor.card32(36), vrefresh | vrefresh << 16);
  AnnounceVersion(0);
}

// Each error names what its request had wrong, never a value left from an
// earlier error: each case follows an error whose value is none of theirs.
TEST_P(VidMode, EveryErrorNamesItsOwnValue) {
  const Mode m = CurrentMode();
  Mode inconsistent = m;
  inconsistent.timing[1] = static_cast<uint16_t>(m.timing[0] - 1);  // hsyncstart before hdisplay
  Mode unknown = m;
  unknown.clock = m.clock + 1;
  unknown.timing[0] = static_cast<uint16_t>(m.timing[0] - 16);
  Mode other = m;
  other.htotal() += 8;
  const uint16_t past = static_cast<uint16_t>(setup_.roots.size() + 3);
  const struct {
    const char* what;
    Request request;
    int error;  // an offset from the extension's base when extension is set
    bool extension;
    uint32_t value;
  } cases[] = {
      {"GetModeLine of a screen past the last", OnScreen(GetModeLine, past), BadValue, false, past},
      {"GetAllModeLines of a screen past the last", OnScreen(GetAllModeLines, past), BadValue, false, past},
      {"a gamma ramp of the wrong size", Vm(GetGammaRamp).put16(0).put16(kRampSize - 1), BadValue, false,
       kRampSize - 1},
      {"setting a ramp of the wrong size", Ramp(kRampSize - 2, 1), BadValue, false, kRampSize - 2},
      {"a gamma of 0", Gamma(SetGamma, 10000, 0, 10000), BadValue, false, 0},
      {"a viewport off the screen's", OnScreen(SetViewPort).put32(10).put32(20), BadValue, false, 10},
      {"a viewport below the screen's", OnScreen(SetViewPort).put32(0).put32(7), BadValue, false, 7},
      {"the monitor of a screen past the last", OnScreen(GetMonitor, past), BadValue, false, past},
      {"deleting the current mode", Line(DeleteModeLine, m), BadValue, false, m.clock},
      {"switching to a mode there is not", Line(SwitchToMode, unknown), BadValue, false, unknown.clock},
      {"an inconsistent mode line", Line(ModModeLine, inconsistent), BadValue, false, inconsistent.timing[1]},
      {"a mode the screen cannot take", Line(AddModeLine, other), BadHTimings, true, other.htotal()},
      {"after a mode there is not", Line(AddModeLine, m, unknown), BadValue, false, unknown.clock},
      {"a length one unit long", OnScreen(GetModeLine).put32(0), BadLength, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t primed = 0;
    ASSERT_EQ(c_.errorOf(c_.request(X_GetGeometry).put32(0x5eed0000 + c.value).encode(), &primed), BadDrawable);
    ASSERT_EQ(primed, 0x5eed0000 + c.value);
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(c_.errorOf(c.request.encode(), &value), c.extension ? errorBase_ + c.error : c.error);
    EXPECT_EQ(value, c.value);
  }
  AnnounceVersion(0);
}

TEST_P(VidMode, ModeLinesFollowTheClientsLayout) {
  // Version 0: the older layout, 9 units for DeleteModeLine.
  EXPECT_EQ(ErrorOf(OldModeLine(DeleteModeLine)), BadValue) << "no such mode to delete";
  EXPECT_EQ(ErrorOf(OldModeLine(SwitchToMode)), BadValue);
  Packet old = Ask(OldModeLine(ValidateModeLine));
  ASSERT_TRUE(old.isReply());
  EXPECT_EQ(old.card32(8), 1u) << "a consistent mode line that is not the screen's";

  AnnounceVersion(2);
  EXPECT_EQ(ErrorOf(OldModeLine(DeleteModeLine)), BadLength) << "too short for the newer layout";
  EXPECT_EQ(ErrorOf(NewModeLine(DeleteModeLine, 640, 656)), BadValue);
  Packet inconsistent = Ask(NewModeLine(ValidateModeLine, 640, 600));
  ASSERT_TRUE(inconsistent.isReply());
  EXPECT_EQ(static_cast<int32_t>(inconsistent.card32(8)), -2) << "hsyncstart below hdisplay";
  Packet consistent = Ask(NewModeLine(ValidateModeLine, 640, 656));
  ASSERT_TRUE(consistent.isReply());
  EXPECT_EQ(consistent.card32(8), 1u);
  // A privsize that disagrees with the length.
  std::vector<uint8_t> bytes = NewModeLine(ValidateModeLine, 640, 656).encode();
  bytes[GetParam() == ByteOrder::LSBFirst ? 48 : 51] = 1;
  EXPECT_EQ(ErrorOf(bytes), BadLength);
  Request withPrivate = NewModeLine(ValidateModeLine, 640, 600);
  withPrivate.put32(7);
  bytes = withPrivate.encode();
  bytes[GetParam() == ByteOrder::LSBFirst ? 48 : 51] = 1;
  ASSERT_TRUE(c_.sendRaw(bytes, 1));
  Packet counted = c_.readReplyOrError(static_cast<uint16_t>(c_.sequence()));
  ASSERT_TRUE(counted.isReply());
  EXPECT_EQ(static_cast<int32_t>(counted.card32(8)), -2);

  // AddModeLine of the newer layout: 92 bytes, the after-mode all zero.
  Request add = NewModeLine(AddModeLine, 640, 656);
  for (int i = 0; i < 10; i++) add.put32(0);
  EXPECT_EQ(ErrorOf(add), errorBase_ + BadHTimings) << "not the screen's mode";
  Request mod = Vm(ModModeLine).put32(0);
  for (uint16_t v : {640, 656, 704, 800, 0, 480, 490, 492, 525, 0}) mod.put16(v);
  mod.put32(0).put32(0).put32(0).put32(0).put32(0);
  EXPECT_EQ(ErrorOf(mod), errorBase_ + BadHTimings) << "the current mode cannot change";
  AnnounceVersion(0);
}

TEST_P(VidMode, XgammaSetsAndReadsTheDisplaysGamma) {
  CommandResult set = server_->run({"xgamma", "-gamma", "1.5"});
  ASSERT_EQ(set.exitCode(), 0) << set.describe() << set.err;
  std::istringstream formula(DisplayGamma());
  std::string kind;
  double exponent = 0;
  formula >> kind >> exponent;
  EXPECT_EQ(kind, "formula");
  EXPECT_NEAR(exponent, 1 / 1.5, 1e-4);
  CommandResult get = server_->run({"xgamma"});
  ASSERT_EQ(get.exitCode(), 0) << get.describe();
  EXPECT_NE(get.err.find("Red  1.500, Green  1.500, Blue  1.500"), std::string::npos) << get.err;
  ASSERT_EQ(server_->run({"xgamma", "-gamma", "1.0"}).exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, VidMode, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });


// Stock xvidtune prints the screen's mode line, in either display mode: the
// screen's size at the display's refresh rate; and it starts for tuning.
class VidModeStock : public testing::TestWithParam<const char*> {};

TEST_P(VidModeStock, XvidtuneShowsTheScreensMode) {
  ServerOptions options;
  options.mode = GetParam();
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  SetupInfo setup;
  {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake(&setup));
  }
  CommandResult show = server.run({"xvidtune", "-show"});
  ASSERT_EQ(show.exitCode(), 0) << show.describe() << show.err;
  // "WxH"  MHz  hdisplay hsyncstart hsyncend htotal  vdisplay vsyncstart vsyncend vtotal
  std::istringstream line(show.out);
  std::string name;
  double mhz = 0;
  int timing[8] = {};
  line >> name >> mhz;
  for (int& t : timing) line >> t;
  ASSERT_TRUE(line) << show.out;
  const ScreenInfo& root = setup.roots[0];
  EXPECT_EQ(name, "\"" + std::to_string(root.width) + "x" + std::to_string(root.height) + "\"");
  EXPECT_EQ(timing[0], root.width);
  EXPECT_EQ(timing[4], root.height);
  EXPECT_NEAR(mhz * 1e6 / (double(timing[3]) * timing[7]), kRefreshHz, 0.01) << show.out;

  // Started for tuning, it reads the monitor and locks mode switching
  // before it maps its window, which is then closed down.
  {
    BackgroundCommand tune(server, {"xvidtune"});
    CommandResult shown = server.run({"xdotool", "search", "--sync", "--onlyvisible", "--classname", "xvidtune",
                                      "windowkill"});
    EXPECT_EQ(shown.exitCode(), 0) << shown.describe() << shown.err;
    const CommandResult& tuned = tune.wait();
    EXPECT_EQ(tuned.err.find("X Error of failed request"), std::string::npos) << tuned.err;
  }
  const int status = server.stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << server.serverOutput();
}

INSTANTIATE_TEST_SUITE_P(DisplayModes, VidModeStock, testing::Values("-headless", "-rootless"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param + 1);
                         });

// A Win32 program whose window has a 300x200 client area. Under the headless
// mode (no RANDR) wine sizes its desktop from the current video mode; with
// none it took a 0x0 desktop and clamped the window to nothing it would map.
constexpr char kSizedWindowProgram[] = R"(#include <windows.h>
static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY) { PostQuitMessage(0); return 0; }
  return DefWindowProcW(w, m, wp, lp);
}
int WINAPI WinMain(HINSTANCE inst, HINSTANCE prev, LPSTR cmd, int show) {
  WNDCLASSW wc = {0};
  wc.lpfnWndProc = Proc;
  wc.hInstance = inst;
  wc.lpszClassName = L"sized";
  wc.hbrBackground = (HBRUSH)GetStockObject(WHITE_BRUSH);
  RegisterClassW(&wc);
  RECT r = {0, 0, 300, 200};
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowW(L"sized", L"sized-window", WS_OVERLAPPEDWINDOW, 40, 40, r.right - r.left,
                         r.bottom - r.top, 0, 0, inst, 0);
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  MSG msg;
  while (GetMessageW(&msg, 0, 0, 0) > 0) { TranslateMessage(&msg); DispatchMessageW(&msg); }
  return 0;
}
)";

TEST(VidModeWine, AProgramsWindowMapsAtItsOwnSizeUnderHeadless) {
  if (RunCommand({"sh", "-c", "command -v wine && command -v wineserver && command -v x86_64-w64-mingw32-gcc"})
          .exitCode() != 0)
    GTEST_SKIP() << "wine or the MinGW cross compiler is missing (Debian: wine, wine64, gcc-mingw-w64-x86-64)";
  conn_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string source = dir.path() + "/sized.c", program = dir.path() + "/sized.exe";
  std::ofstream(source) << kSizedWindowProgram;
  CommandResult built = RunCommand({"x86_64-w64-mingw32-gcc", "-mwindows", "-o", program, source});
  ASSERT_EQ(built.exitCode(), 0) << built.describe() << built.err;

  ServerHarness server;  // headless
  ASSERT_TRUE(server.start()) << server.error();
  // A private prefix (its first start builds it) without the optional
  // runtimes that would ask to be downloaded.
  CommandOptions wine;
  wine.env = {"WINEPREFIX=" + dir.path() + "/prefix", "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  wine.timeoutMs = 90000;
  BackgroundCommand run(server, {"wine", program}, wine);
  // Whatever happens below, the program and its wine server end before the
  // prefix goes.
  struct Stop {
    const CommandOptions& wine;
    ~Stop() { RunCommand({"wineserver", "-k"}, wine); }
  } stop{wine};

  CommandOptions search;
  search.timeoutMs = 75000;
  CommandResult found =
      server.run({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^sized-window$"}, search);
  ASSERT_EQ(found.exitCode(), 0) << found.describe() << found.err << "\nwine: " << run.wait().err;
  const std::string window = found.out.substr(0, found.out.find('\n'));
  CommandResult info = server.run({"xwininfo", "-id", window});
  ASSERT_EQ(info.exitCode(), 0) << info.describe() << info.err;
  EXPECT_NE(info.out.find("Width: 300\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Height: 200\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Map State: IsViewable"), std::string::npos) << info.out;
}

}  // namespace
}  // namespace hwtest
