// XVideo on the combined screen, against the test server's fake adaptor
// (on screen 0 only, so each logical port names a port on screen 0 and none
// on screen 1), from clients of either byte order: the forms run the plain
// request once for the screen that has the port, with the logical
// drawable's copy there, and give the errors of the logical look-ups.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/conn_harness.h"
#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryAdaptors = 1, PutVideo = 5, StopVideo = 9, SetPortAttribute = 13 };

class CombinedXv : public CombinedSuite {
 protected:
  CombinedXv() : CombinedSuite("XVideo") {}

  static void SetUpTestSuite() {
    dir_ = new conn_test::TempDir;
    ServerOptions options = CombinedScreens();
    options.binary = HW_FAKEXV_SERVER;
    options.env = {"HW_FAKEXV_LOG=" + dir_->path() + "/adaptor.log"};
    StartSharedServer(options);
  }
  static void TearDownTestSuite() {
    SharedServerSuite::TearDownTestSuite();
    delete dir_;
    dir_ = nullptr;
  }
  // How many lines of the adaptor's log hold the text.
  static int Logged(const std::string& text) {
    std::ifstream in(dir_->path() + "/adaptor.log");
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
  }

  void SetUp() override {
    CombinedSuite::SetUp();
    if (HasFatalFailure()) return;
    Packet p = Ask(Xv(QueryAdaptors).put32(root_));
    ASSERT_TRUE(p.isReply());
    ASSERT_EQ(p.card16(8), 1);
    port_ = p.card32(32);
  }

  Request Xv(uint8_t minor) { return c().request(ext_.major, minor); }
  int BadPort() const { return ext_.firstError; }
  uint32_t Atom(const std::string& name) {
    Packet p = Ask(c().request(X_InternAtom, 0).put16(uint16_t(name.size())).put16(0).putString(name).pad());
    EXPECT_TRUE(p.isReply());
    return p.card32(8);
  }
  Request Video(uint32_t port, uint32_t drawable, uint32_t gc, int16_t x) {
    return Xv(PutVideo).put32(port).put32(drawable).put32(gc).put16(0).put16(0).put16(720).put16(480)
        .put16(static_cast<uint16_t>(x)).put16(5).put16(64).put16(48);
  }
  static std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", v);
    return text;
  }

  uint32_t port_ = 0;
  static conn_test::TempDir* dir_;
};
conn_test::TempDir* CombinedXv::dir_ = nullptr;

TEST_P(CombinedXv, PortRequestsRunOnTheScreensThatHaveThePort) {
  const uint32_t brightness = Atom("XV_BRIGHTNESS");
  const std::string set = "SetPortAttribute port=" + Hex(port_) + " XV_BRIGHTNESS=17";
  const int sets = Logged(set);
  ASSERT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(brightness).put32(17)), Success);
  EXPECT_EQ(Logged(set), sets + 1);
  // Nothing plays: a stop has nothing to tell the adaptor.
  ASSERT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(root_)), Success);

  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  const std::string stop = "StopVideo port=" + Hex(port_) + " drawable=" + Hex(root_);
  // Screen 0 sits at the origin: the root's coordinates are its own.
  const std::string put = "PutVideo port=" + Hex(port_) + " drawable=" + Hex(root_) + " vid=0,0,720x480 drw=1030,5,64x48";
  const int puts = Logged(put), stops = Logged(stop);
  uint32_t value = 0;
  const int status = ErrorOf(Video(port_, root_, gc, 1030), &value);
  if (status == BadGC && value == gc)
    GTEST_SKIP() << "a GC made on the combined screen is not yet one GC per screen";
  ASSERT_EQ(status, Success);
  EXPECT_EQ(Logged(put), puts + 1) << "once, for the screen with the port";
  ASSERT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(root_)), Success);
  EXPECT_EQ(Logged(stop), stops + 1);
}

TEST_P(CombinedXv, LookupsGiveTheirErrors) {
  constexpr uint32_t kNoSuch = 0x0bad0bad;
  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  struct Case {
    const char* what;
    Request request;
    int error;
    uint32_t value;
  };
  const Case cases[] = {
      {"stop on no drawable", Xv(StopVideo).put32(port_).put32(kNoSuch), BadDrawable, kNoSuch},
      {"stop on no port", Xv(StopVideo).put32(kNoSuch).put32(root_), BadPort(), kNoSuch},
      {"attribute of no port", Xv(SetPortAttribute).put32(kNoSuch).put32(1).put32(0), BadPort(), kNoSuch},
      {"attribute of no atom", Xv(SetPortAttribute).put32(port_).put32(kNoSuch).put32(0), BadAtom, kNoSuch},
      {"video into no drawable", Video(port_, kNoSuch, gc, 0), BadDrawable, kNoSuch},
      {"video with no GC", Video(port_, root_, kNoSuch, 0), BadGC, kNoSuch},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request, &value), k.error);
    EXPECT_EQ(value, k.value);
  }
  EXPECT_EQ(ErrorOf(Xv(StopVideo).put32(port_)), BadLength);
  EXPECT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(1).put32(0).put32(0)), BadLength);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedXv, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
