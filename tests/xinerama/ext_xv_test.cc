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

#include "extensions/shm/shmemu.h"
#include "support/conn_harness.h"
#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { QueryAdaptors = 1, PutVideo = 5, StopVideo = 9, SetPortAttribute = 13, ShmPutImage = 19 };
constexpr uint32_t kYUY2 = 0x32595559;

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
  // The first port of the adaptor on a root's screen.
  uint32_t PortOn(uint32_t root) {
    Packet p = Ask(Xv(QueryAdaptors).put32(root));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(p.card16(8), 1);
    return p.card32(32);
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

// Each screen's adaptor matches screen 0's by name: a logical port names a
// port on both, and the forms run from screen 1 down to screen 0, in either
// byte order.
TEST_P(CombinedXv, PortRequestsRunOnEveryScreensPort) {
  const uint32_t root1 = Screen1Root();
  const uint32_t port1 = PortOn(root1);
  ASSERT_NE(port1, port_);
  const std::vector<uint32_t> reached{port1, port_};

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
  ASSERT_EQ(ErrorOf(Video(port_, root_, gc, 1030)), Success);
  // On the root the destination moves by each screen's origin.
  std::vector<std::string> put;
  put.push_back("PutVideo port=" + Hex(port1) + " drawable=" + Hex(root1) + " vid=0,0,720x480 drw=6,5,64x48");
  put.push_back("PutVideo port=" + Hex(port_) + " drawable=" + Hex(root_) + " vid=0,0,720x480 drw=1030,5,64x48");
  const std::vector<std::string> putLines = Lines("PutVideo", puts);
  ASSERT_EQ(putLines.size(), put.size());
  for (size_t i = 0; i < put.size(); i++) EXPECT_EQ(putLines[i].find(put[i]), 0u) << putLines[i];
  ASSERT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(root_)), Success);
  std::vector<uint32_t> stopped;
  for (const std::string& line : Lines("StopVideo", stops)) stopped.push_back(PortOf(line));
  EXPECT_EQ(stopped, reached);
}

// An image from shared memory on the root is put through every screen's
// port, and completes once.
TEST_P(CombinedXv, ShmPutImageCompletesOnce) {
  const uint32_t root1 = Screen1Root();
  const ExtensionCodes shm = Extension("MIT-SHM");
  ASSERT_TRUE(shm.present());
  const int id = XShmEmulatedShmget(0, 64, 0600);
  ASSERT_NE(id, -1);
  const uint32_t seg = NewId();
  ASSERT_EQ(ErrorOf(c().request(shm.major, 1).put32(seg).put32(uint32_t(id)).put8(1).pad()), Success);
  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  Request put = Xv(ShmPutImage).put32(port_).put32(root_).put32(gc).put32(seg).put32(kYUY2).put32(0);
  put.put16(0).put16(0).put16(8).put16(2).put16(1030).put16(7).put16(8).put16(2).put16(8).put16(2).put8(1).pad();
  const size_t puts = Lines("PutImage").size();
  events_.clear();
  const int status = ErrorOf(put);
  XShmEmulatedShmctl(id, 0 /* IPC_RMID */, nullptr);
  ASSERT_EQ(status, Success);
  int completions = 0;
  for (const Packet& e : events_)
    if (e.eventCode() == shm.firstEvent) {
      completions++;
      EXPECT_EQ(e.card32(4), root_);
      EXPECT_EQ(e.card16(8), ShmPutImage);
      EXPECT_EQ(e.card32(12), seg);
    }
  EXPECT_EQ(completions, 1);
  std::vector<std::string> expected;
  expected.push_back("PutImage port=" + Hex(PortOn(root1)) + " drawable=" + Hex(root1));
  expected.push_back("PutImage port=" + Hex(port_) + " drawable=" + Hex(root_));
  const std::vector<std::string> lines = Lines("PutImage", puts);
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].find(expected[i]), 0u) << lines[i];
    EXPECT_NE(lines[i].find(i + 1 < lines.size() ? " drw=6,7,8x2 " : " drw=1030,7,8x2 "), std::string::npos)
        << lines[i];
  }
}

TEST_P(CombinedXv, LookupsGiveTheirErrors) {
  constexpr uint32_t kNoSuch = 0x0bad0bad;
  const uint32_t gc = NewId();
  ASSERT_EQ(ErrorOf(c().request(X_CreateGC).put32(gc).put32(root_).put32(0)), Success);
  ExpectErrors({
      {"stop on no drawable", Xv(StopVideo).put32(port_).put32(kNoSuch), BadDrawable, kNoSuch},
      {"stop on no port", Xv(StopVideo).put32(kNoSuch).put32(root_), BadPort(), kNoSuch},
      {"attribute of no port", Xv(SetPortAttribute).put32(kNoSuch).put32(1).put32(0), BadPort(), kNoSuch},
      {"attribute of no atom", Xv(SetPortAttribute).put32(port_).put32(kNoSuch).put32(0), BadAtom, kNoSuch},
      {"video into no drawable", Video(port_, kNoSuch, gc, 0), BadDrawable, kNoSuch},
      {"video with no GC", Video(port_, root_, kNoSuch, 0), BadGC, kNoSuch},
  });
  EXPECT_EQ(ErrorOf(Xv(StopVideo).put32(port_)), BadLength);
  EXPECT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(1).put32(0).put32(0)), BadLength);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedXv, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
