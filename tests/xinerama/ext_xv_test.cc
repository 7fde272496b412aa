// XVideo on the combined screen, against the test server's fake adaptor on
// each screen, from clients of either byte order: the forms run the plain
// request for every screen's port with the logical drawable's copy there,
// and give the errors of the logical look-ups.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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
  // The lines of the adaptor's log that hold the text, from the one after
  // the first `skip` of them.
  static std::vector<std::string> Lines(const std::string& text, size_t skip = 0) {
    std::ifstream in(dir_->path() + "/adaptor.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      if (line.find(text) != std::string::npos) lines.push_back(line);
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(std::min(skip, lines.size())));
    return lines;
  }
  static uint32_t PortOf(const std::string& line) {
    const size_t at = line.find("port=0x");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(line.substr(at + 7), nullptr, 16));
  }
  bool Replays() const { return GetParam() == ByteOrder::LSBFirst; }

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

// Each screen's adaptor matches screen 0's by name: a logical port names a
// port on both, and the forms run from screen 1 down to screen 0 (the other
// byte order's plain handlers reach screen 0's port alone).
TEST_P(CombinedXv, PortRequestsRunOnEveryScreensPort) {
  const uint32_t root1 = Screen1Root();
  Packet adaptors1 = Ask(Xv(QueryAdaptors).put32(root1));
  ASSERT_TRUE(adaptors1.isReply());
  ASSERT_EQ(adaptors1.card16(8), 1);
  const uint32_t port1 = adaptors1.card32(32);
  ASSERT_NE(port1, port_);
  const std::vector<uint32_t> both{port1, port_}, first{port_};
  const std::vector<uint32_t>& reached = Replays() ? both : first;

  const uint32_t brightness = Atom("XV_BRIGHTNESS");
  const size_t sets = Lines("XV_BRIGHTNESS=17").size();
  ASSERT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(brightness).put32(17)), Success);
  std::vector<uint32_t> set;
  for (const std::string& line : Lines("XV_BRIGHTNESS=17", sets)) set.push_back(PortOf(line));
  EXPECT_EQ(set, reached);
  // Nothing plays: a stop has nothing to tell the adaptor.
  ASSERT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(root_)), Success);

  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  const size_t puts = Lines("PutVideo").size(), stops = Lines("StopVideo").size();
  uint32_t value = 0;
  const int status = ErrorOf(Video(port_, root_, gc, 1030), &value);
  if (status == BadGC && value == gc)
    GTEST_SKIP() << "a GC made on the combined screen is not yet one GC per screen";
  ASSERT_EQ(status, Success);
  // On the root the destination moves by each screen's origin.
  std::vector<std::string> put;
  if (Replays()) put.push_back("PutVideo port=" + Hex(port1) + " drawable=" + Hex(root1) + " vid=0,0,720x480 drw=6,5,64x48");
  put.push_back("PutVideo port=" + Hex(port_) + " drawable=" + Hex(root_) + " vid=0,0,720x480 drw=1030,5,64x48");
  const std::vector<std::string> putLines = Lines("PutVideo", puts);
  ASSERT_EQ(putLines.size(), put.size());
  for (size_t i = 0; i < put.size(); i++) EXPECT_EQ(putLines[i].find(put[i]), 0u) << putLines[i];
  ASSERT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(root_)), Success);
  std::vector<uint32_t> stopped;
  for (const std::string& line : Lines("StopVideo", stops)) stopped.push_back(PortOf(line));
  EXPECT_EQ(stopped, reached);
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
