// XVideo through stock clients: xvinfo and a program on the stock XVideo
// and motion-compensation libraries, against the product (which has no
// adaptors) and against the test server with a fake adaptor on screen 0,
// whose log tells what reached the adaptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extensions/shm/shmemu.h"
#include "support/background_process.h"
#include "support/conn_harness.h"
#include "support/server_harness.h"
#include "support/xcb_client.h"
#include "support/xwd_dump.h"

namespace hwtest {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

uint32_t Checksum(const uint8_t* data, size_t size) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; i++) h = (h ^ data[i]) * 16777619u;
  return h;
}

std::string Hex8(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", v);
  return text;
}

TEST(XvProduct, HasTheExtensionButNoAdaptorsAndNoMotionCompensation) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  const CommandResult info = server.run({"xvinfo"});
  EXPECT_EQ(info.exitCode(), 0) << info.describe() << info.err;
  EXPECT_TRUE(HasInOrder(info.out, {"X-Video Extension version 2.2", "screen #0", "no adaptors present"}))
      << info.out;
  const CommandResult mc = server.run({HW_XV_PROBE, "xvmc"});
  EXPECT_EQ(mc.exitCode(), 0) << mc.describe() << mc.err;
  EXPECT_NE(mc.out.find("XvMCQueryExtension: false"), std::string::npos) << mc.out;
  const CommandResult extensions = server.run({"xdpyinfo", "-queryExtensions"});
  EXPECT_NE(extensions.out.find("XVideo"), std::string::npos);
  EXPECT_EQ(extensions.out.find("XVideo-MotionCompensation"), std::string::npos);
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

class XvFakeAdaptor : public testing::Test {
 protected:
  void SetUp() override {
    log_ = dir_.path() + "/adaptor.log";
    ServerOptions options;
    options.binary = HW_FAKEXV_SERVER;
    options.env = {"HW_FAKEXV_LOG=" + log_};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  void TearDown() override {
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    }
  }

  conn_test::TempDir dir_;
  std::string log_;
  std::unique_ptr<ServerHarness> server_;
};

TEST_F(XvFakeAdaptor, XvinfoListsTheAdaptorItsPortsEncodingsAttributesAndImages) {
  const CommandResult info = server_->run({"xvinfo"});
  ASSERT_EQ(info.exitCode(), 0) << info.describe() << info.err;
  EXPECT_TRUE(HasInOrder(info.out, {"screen #0", "Adaptor #0: \"Hearthway Test Video\"", "number of ports: 2",
                                    "port base: ", "operations supported: PutVideo PutStill PutImage",
                                    "supported visuals:", "depth 24",
                                    "number of attributes: 3", "\"XV_BRIGHTNESS\" (range -1000 to 1000)",
                                    "client settable attribute", "client gettable attribute (current value is 0)",
                                    "\"XV_COLORKEY\" (range 0 to 16777215)", "\"XV_ENCODING\"",
                                    "number of encodings: 2", "\"NTSC-composite\"", "size: 720 x 480",
                                    "rate: 29.97", "\"PAL-composite\"", "size: 720 x 576", "rate: 25.0",
                                    "maximum XvImage size: 2048 x 2048", "Number of image formats: 2",
                                    "id: 0x32595559 (YUY2)", "guid: 59555932-0000-0010-8000-00aa00389b71",
                                    "bits per pixel: 16", "number of planes: 1", "type: YUV (packed)",
                                    "id: 0x30323449 (I420)", "number of planes: 3", "type: YUV (planar)"}))
      << info.out;
  // The next generation (the server resets between clients) sets it up again.
  const CommandResult again = server_->run({"xvinfo"});
  EXPECT_EQ(again.out, info.out);
}

// Grabs between two clients, both kinds of notification, an attribute and
// images (from the request and from a shared segment) as the adaptor got
// them.
TEST_F(XvFakeAdaptor, StockClientGrabsSelectsSetsAndPutsImagesThroughTheAdaptor) {
  // I420 of 6 x 4: a Y plane of pitch 8 and two chroma planes of pitch 4.
  constexpr size_t kShmImageSize = 8 * 4 + 2 * 4 * 2;
  const int id = XShmEmulatedShmget(0, kShmImageSize, 0600);
  ASSERT_NE(id, -1);
  auto* segment = static_cast<uint8_t*>(XShmEmulatedShmat(id, nullptr, 0));
  ASSERT_NE(segment, reinterpret_cast<uint8_t*>(-1));
  for (size_t i = 0; i < kShmImageSize; i++) segment[i] = static_cast<uint8_t>(i * 13 + 1);
  const uint32_t shmSum = Checksum(segment, kShmImageSize);

  const CommandResult r = server_->run({HW_XV_PROBE, "session", std::to_string(id)});
  XShmEmulatedShmdt(segment);
  XShmEmulatedShmctl(id, 0 /* IPC_RMID */, nullptr);
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err << r.out;

  std::vector<uint8_t> image(8 * 4 * 2);
  for (size_t i = 0; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 7 + 3);
  const std::string imageSum = Hex8(Checksum(image.data(), image.size()));
  EXPECT_TRUE(HasInOrder(r.out, {"version: 2.2", "grab first: 0", "grab second: 2",
                                 "first PortNotify: XV_BRIGHTNESS=250", "brightness: 250",
                                 "second VideoNotify: reason=2", "first VideoNotify: reason=2",
                                 "first VideoNotify: reason=0", "first VideoNotify: reason=1",
                                 "image: 8x4 size=64 sum=" + imageSum, "shm image: 6x4 size=48 planes=3",
                                 "first ShmCompletion", "grab second after ungrab: 0"}))
      << r.out;

  const std::string log = ReadFile(log_);
  EXPECT_TRUE(HasInOrder(log, {"SetPortAttribute port=", "XV_BRIGHTNESS=250",
                               "PutVideo port=", "vid=0,0,720x480 drw=0,0,64x48", "StopVideo port=",
                               "PutImage port=", "id=0x32595559 src=0,0,8x4 drw=10,20,16x8 image=8x4 sync=0 size=64 sum=" +
                                                     imageSum,
                               "PutImage port=", "id=0x30323449 src=0,0,6x4 drw=0,0,12x8 image=6x4 sync=1 size=48 sum=" +
                                                     Hex8(shmSum)}))
      << log;
  // The second client's still never reached the grabbed port.
  EXPECT_EQ(log.find("PutStill"), std::string::npos) << log;
}

// The stock library places each plane where the adaptor's pitches and
// offsets say.
TEST_F(XvFakeAdaptor, StockLibraryGetsEachPlanesPitchAndOffset) {
  const CommandResult r = server_->run({HW_XV_PROBE, "planes", "320", "240"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"YUY2: 320x240 size=153600 planes=1 pitch=640 offset=0\n",
                                 "I420: 320x240 size=115200 planes=3 pitch=320 offset=0 pitch=160 offset=76800 "
                                 "pitch=160 offset=96000\n"}))
      << r.out;
}

// A stock player: the test source's colour bars reach the player's window
// through the adaptor, each bar in its colour.
TEST_F(XvFakeAdaptor, StockPlayerShowsItsTestPictureInItsWindow) {
  BackgroundProcess player({"gst-launch-1.0", "videotestsrc", "num-buffers=900", "!",
                            "video/x-raw,format=I420,width=320,height=240", "!", "xvimagesink"},
                           {"DISPLAY=" + server_->displayName(), "GST_REGISTRY=" + dir_.path() + "/registry.bin"});
  ASSERT_TRUE(player.started());
  // A few frames in, the window is mapped and exposed and has shown the
  // picture since.
  const std::string shown = "id=0x30323449 src=0,0,320x240 drw=0,0,320x240";
  auto framesShown = [&] {
    const std::string log = ReadFile(log_);
    int frames = 0;
    for (size_t at = log.find(shown); at != std::string::npos; at = log.find(shown, at + 1)) frames++;
    return frames;
  };
  ASSERT_TRUE(Eventually([&] { return framesShown() >= 3 || !player.running(); }, 30000));
  ASSERT_TRUE(player.running()) << player.describe() << "\n" << player.output() << ReadFile(log_);
  const std::string log = ReadFile(log_);
  const size_t line = log.rfind("PutImage port=", log.find(shown));
  const size_t at = log.find("drawable=", line);
  ASSERT_NE(at, std::string::npos) << log;
  const std::string window = log.substr(at + 9, log.find(' ', at) - at - 9);

  const CommandResult xwd = server_->run({"xwd", "-id", window, "-silent"});
  ASSERT_EQ(xwd.exitCode(), 0) << xwd.describe() << xwd.err;
  XwdDump dump;
  ASSERT_TRUE(dump.Parse(xwd.out));
  ASSERT_EQ(dump.width(), 320);
  ASSERT_EQ(dump.height(), 240);
  // The upper bars at 75%: grey, yellow, cyan, green, magenta, red, blue.
  const uint32_t bars[] = {0x111, 0x110, 0x011, 0x010, 0x101, 0x100, 0x001};
  for (int i = 0; i < 7; i++) {
    const uint32_t pixel = dump.Pixel(320 * (2 * i + 1) / 14, 80);
    for (int channel = 0; channel < 3; channel++) {
      const uint32_t value = pixel >> (16 - 8 * channel) & 0xff;
      const bool lit = bars[i] >> (8 - 4 * channel) & 1;
      EXPECT_TRUE(lit ? value > 150 : value < 60) << "bar " << i << " channel " << channel << ": " << std::hex
                                                  << pixel;
    }
  }
}

TEST_F(XvFakeAdaptor, MotionCompensationIsThereWithTheAdaptorsSurfaceType) {
  const CommandResult r = server_->run({HW_XV_PROBE, "xvmc"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  EXPECT_TRUE(HasInOrder(r.out, {"XvMCQueryExtension: true", "XvMC version: 1.0",
                                 "surface type: 0x101 chroma=1 max=720x576 subpicture max=720x576"}))
      << r.out;
}

}  // namespace
}  // namespace hwtest
