// XVideo and XVideo-MotionCompensation on the wire, from clients of either
// byte order: the product's answers without adaptors, and against the fake
// adaptor every request's replies and errors (bad port, bad encoding,
// BadMatch, BadLength, BadValue, the motion-compensation errors).
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "extensions/shm/shmemu.h"
#include "proto/xproto.h"
#include "support/conn_harness.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

enum : uint8_t {
  QueryExtension = 0,
  QueryAdaptors = 1,
  QueryEncodings = 2,
  GrabPort = 3,
  UngrabPort = 4,
  PutVideo = 5,
  PutStill = 6,
  GetVideo = 7,
  GetStill = 8,
  StopVideo = 9,
  SelectVideoNotify = 10,
  SelectPortNotify = 11,
  QueryBestSize = 12,
  SetPortAttribute = 13,
  GetPortAttribute = 14,
  QueryPortAttributes = 15,
  ListImageFormats = 16,
  QueryImageAttributes = 17,
  PutImage = 18,
  ShmPutImage = 19,
};
constexpr uint32_t kYUY2 = 0x32595559, kI420 = 0x30323449, kIA44 = 0x34344149;

// What the requests share: the extension's requests, windows, GCs, atoms.
class XvWireBase : public RawWireSuite {
 protected:
  explicit XvWireBase(std::string name = "XVideo") : RawWireSuite(std::move(name)) {}

  Request Xv(uint8_t minor) { return c().request(ext_.major, minor); }
  int BadPort() const { return ext_.firstError + 0; }

  uint32_t Window(uint16_t w = 64, uint16_t h = 48) {
    const uint32_t id = NewId();
    Request r = c().request(X_CreateWindow, 0).put32(id).put32(root_).put16(0).put16(0).put16(w).put16(h);
    r.put16(0).put16(InputOutput).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), Success);
    return id;
  }
  uint32_t Pixmap(uint8_t depth) {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(c().request(X_CreatePixmap, depth).put32(id).put32(root_).put16(16).put16(16)), Success);
    return id;
  }
  uint32_t Gc(uint32_t drawable) {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(c().request(X_CreateGC).put32(id).put32(drawable).put32(0)), Success);
    return id;
  }
  uint32_t Atom(const std::string& name) {
    Packet p = Ask(c().request(X_InternAtom, 0).put16(uint16_t(name.size())).put16(0).putString(name).pad());
    EXPECT_TRUE(p.isReply());
    return p.card32(8);
  }
  // The request with the video rectangles of PutVideo and its kin.
  Request Video(uint8_t minor, uint32_t port, uint32_t drawable, uint32_t gc, uint16_t drwW = 64) {
    return Xv(minor).put32(port).put32(drawable).put32(gc).put16(0).put16(0).put16(720).put16(480).put16(0).put16(0)
        .put16(drwW).put16(48);
  }
  Request Image(uint32_t port, uint32_t drawable, uint32_t gc, uint32_t id, uint16_t w, uint16_t h, size_t bytes) {
    Request r = Xv(PutImage).put32(port).put32(drawable).put32(gc).put32(id);
    r.put16(0).put16(0).put16(w).put16(h).put16(0).put16(0).put16(w).put16(h).put16(w).put16(h);
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; i++) data[i] = uint8_t(i);
    r.putBytes(data.data(), data.size()).pad();
    return r;
  }
};

// ---- The product: XVideo without adaptors ---------------------------------------------------

class XvProductWire : public XvWireBase {};

TEST_P(XvProductWire, AnswersVersionAndZeroAdaptorsWithoutMotionCompensation) {
  Packet version = Ask(Xv(QueryExtension));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card16(8), 2);
  EXPECT_EQ(version.card16(10), 2);
  Packet adaptors = Ask(Xv(QueryAdaptors).put32(root_));
  ASSERT_TRUE(adaptors.isReply());
  EXPECT_EQ(adaptors.card16(8), 0);
  EXPECT_EQ(adaptors.replyLength(), 0u);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Xv(QueryAdaptors).put32(0x1fffff0).encode(), &value), BadWindow);
  EXPECT_EQ(value, 0x1fffff0u);
  EXPECT_FALSE(Extension("XVideo-MotionCompensation").present());
}

TEST_P(XvProductWire, EveryPortRequestAnswersBadPortWithThePort) {
  const uint32_t w = Window(), gc = Gc(w), port = 0x2a;
  const Request requests[] = {
      Xv(QueryEncodings).put32(port),
      Xv(GrabPort).put32(port).put32(0),
      Xv(UngrabPort).put32(port).put32(0),
      Video(PutVideo, port, w, gc),
      Video(PutStill, port, w, gc),
      Video(GetVideo, port, w, gc),
      Video(GetStill, port, w, gc),
      Xv(StopVideo).put32(port).put32(w),
      Xv(SelectPortNotify).put32(port).put8(1).pad(),
      Xv(QueryBestSize).put32(port).put16(1).put16(1).put16(1).put16(1).put8(0).pad(),
      Xv(SetPortAttribute).put32(port).put32(1).put32(0),
      Xv(GetPortAttribute).put32(port).put32(1),
      Xv(QueryPortAttributes).put32(port),
      Xv(ListImageFormats).put32(port),
      Xv(QueryImageAttributes).put32(port).put32(kYUY2).put16(8).put16(8),
      Image(port, w, gc, kYUY2, 2, 2, 8),
      Xv(ShmPutImage).put32(port).put32(w).put32(gc).put32(0).put32(kYUY2).put32(0).put16(0).put16(0).put16(2)
          .put16(2).put16(0).put16(0).put16(2).put16(2).put16(2).put16(2).put8(0).pad(),
  };
  for (const Request& r : requests) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(r.encode(), &value), BadPort());
    EXPECT_EQ(value, port);
  }
}

TEST_P(XvProductWire, SelectsVideoNotifyOnWindowsAndRefusesTheRest) {
  const uint32_t w = Window();
  EXPECT_EQ(ErrorOf(Xv(SelectVideoNotify).put32(w).put8(1).pad()), Success);
  EXPECT_EQ(ErrorOf(Xv(SelectVideoNotify).put32(w).put8(0).pad()), Success);
  EXPECT_EQ(ErrorOf(Xv(SelectVideoNotify).put32(w).put8(1).pad()), Success);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Xv(SelectVideoNotify).put32(0x1fffff1).put8(1).pad().encode(), &value), BadWindow);
  EXPECT_EQ(value, 0x1fffff1u);
  // The window goes with its selections.
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(w)), Success);
  EXPECT_EQ(ErrorOf(Xv(20)), BadRequest);
  EXPECT_EQ(ErrorOf(Xv(255)), BadRequest);
}

// Every request whose length is not its own.
TEST_P(XvProductWire, WrongLengthsAnswerBadLength) {
  const struct {
    uint8_t minor;
    uint16_t units;
  } cases[] = {{QueryExtension, 2},  {QueryAdaptors, 1},       {QueryEncodings, 3},    {GrabPort, 2},
               {UngrabPort, 4},      {PutVideo, 7},            {PutStill, 9},          {GetVideo, 7},
               {GetStill, 9},        {StopVideo, 2},           {SelectVideoNotify, 4}, {SelectPortNotify, 2},
               {QueryBestSize, 4},   {SetPortAttribute, 5},    {GetPortAttribute, 2},  {QueryPortAttributes, 3},
               {ListImageFormats, 1}, {QueryImageAttributes, 3}, {PutImage, 9},        {ShmPutImage, 14}};
  for (const auto& k : cases) {
    SCOPED_TRACE(int(k.minor));
    Request r = Xv(k.minor);
    for (int i = 1; i < k.units; i++) r.put32(0);
    EXPECT_EQ(ErrorOf(r.encodeWithLength(k.units)), BadLength);
  }
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XvProductWire, kBothByteOrders, ByteOrderName);

// ---- The fake adaptor ---------------------------------------------------------------------

class XvFakeWire : public XvWireBase {
 protected:
  // The suite's server has the fake adaptor, logging to a file of the
  // suite's own.
  static void SetUpTestSuite() {
    dir_ = new conn_test::TempDir;
    ServerOptions options;
    options.binary = HW_FAKEXV_SERVER;
    options.env = {"HW_FAKEXV_LOG=" + dir_->path() + "/adaptor.log"};
    StartSharedServer(options);
  }
  static void TearDownTestSuite() {
    SharedServerSuite::TearDownTestSuite();
    delete dir_;
    dir_ = nullptr;
  }
  static std::string AdaptorLog() {
    std::ifstream in(dir_->path() + "/adaptor.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void SetUp() override {
    XvWireBase::SetUp();
    if (HasFatalFailure()) return;
    Packet p = Ask(Xv(QueryAdaptors).put32(root_));
    ASSERT_TRUE(p.isReply());
    ASSERT_EQ(p.card16(8), 1);
    port_ = p.card32(32);
    window_ = Window();
    gc_ = Gc(window_);
  }

  uint32_t port_ = 0, window_ = 0, gc_ = 0;
  static conn_test::TempDir* dir_;
};
conn_test::TempDir* XvFakeWire::dir_ = nullptr;

TEST_P(XvFakeWire, QueryAdaptorsDescribesTheAdaptorItsPortsAndFormats) {
  Packet p = Ask(Xv(QueryAdaptors).put32(root_));
  ASSERT_TRUE(p.isReply());
  const std::string name = "Hearthway Test Video";
  EXPECT_EQ(p.replyLength(), (12 + 20 + 8) / 4u);
  EXPECT_EQ(p.card16(36), name.size());
  EXPECT_EQ(p.card16(38), 2);  // ports
  EXPECT_EQ(p.card16(40), 1);  // formats
  EXPECT_EQ(p.card8(42), 1 | 4 | 8 | 16);
  EXPECT_EQ(p.reader().string(44, name.size()), name);
  EXPECT_EQ(p.card32(64), setup_.roots[0].rootVisual);
  EXPECT_EQ(p.card8(68), 24);
}

TEST_P(XvFakeWire, EncodingsAttributesAndImageFormatsAreListed) {
  Packet enc = Ask(Xv(QueryEncodings).put32(port_));
  ASSERT_TRUE(enc.isReply());
  ASSERT_EQ(enc.card16(8), 3);
  // NTSC first: 20 bytes, then its name padded.
  EXPECT_EQ(enc.card16(36), 14);
  EXPECT_EQ(enc.card16(38), 720);
  EXPECT_EQ(enc.card16(40), 480);
  EXPECT_EQ(enc.card32(44), 30000u);
  EXPECT_EQ(enc.card32(48), 1001u);
  EXPECT_EQ(enc.reader().string(52, 14), "NTSC-composite");

  Packet attrs = Ask(Xv(QueryPortAttributes).put32(port_));
  ASSERT_TRUE(attrs.isReply());
  ASSERT_EQ(attrs.card32(8), 3u);
  EXPECT_EQ(attrs.card32(12), 16u + 12 + 12);  // each name, its zero, padded
  EXPECT_EQ(attrs.replyLength(), (3 * 16 + 40) / 4u);
  EXPECT_EQ(int32_t(attrs.card32(36)), -1000);
  EXPECT_EQ(int32_t(attrs.card32(40)), 1000);
  EXPECT_EQ(attrs.card32(44), 16u);
  EXPECT_EQ(attrs.reader().string(48, 14), std::string("XV_BRIGHTNESS\0", 14));

  Packet images = Ask(Xv(ListImageFormats).put32(port_));
  ASSERT_TRUE(images.isReply());
  ASSERT_EQ(images.card32(8), 2u);
  EXPECT_EQ(images.replyLength(), 64u);
  EXPECT_EQ(images.card32(32), kYUY2);
  EXPECT_EQ(images.card8(32 + 24), 16);  // bits per pixel
  EXPECT_EQ(images.card32(32 + 128), kI420);
  EXPECT_EQ(images.card8(32 + 128 + 25), 3);  // planes
  EXPECT_EQ(images.card32(32 + 128 + 68), 2u);  // horizontal U period
}

// Sizes come back rounded as the adaptor rounds them, then the planes'
// pitches and after them their offsets (the order stock clients read), in
// the client's byte order; a subpicture format is found through motion
// compensation.
TEST_P(XvFakeWire, QueryImageAttributesGivesPlanesSizesPitchesAndOffsets) {
  struct Case {
    uint32_t id;
    uint16_t width, height;  // asked
    uint32_t size;
    uint16_t gotWidth, gotHeight;
    std::vector<uint32_t> pitches, offsets;
  };
  const Case cases[] = {
      {kYUY2, 320, 240, 640 * 240, 320, 240, {640}, {0}},
      {kYUY2, 7, 3, 8 * 2 * 3, 8, 3, {16}, {0}},
      {kI420, 320, 240, 320 * 240 * 3 / 2, 320, 240, {320, 160, 160}, {0, 76800, 96000}},
      {kI420, 7, 5, 8 * 6 + 2 * 4 * 3, 8, 6, {8, 4, 4}, {0, 48, 60}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << t.id << std::dec << " " << t.width << "x" << t.height);
    Packet p = Ask(Xv(QueryImageAttributes).put32(port_).put32(t.id).put16(t.width).put16(t.height));
    ASSERT_TRUE(p.isReply());
    const size_t planes = t.pitches.size();
    EXPECT_EQ(p.card32(8), planes);
    EXPECT_EQ(p.card32(12), t.size);
    EXPECT_EQ(p.card16(16), t.gotWidth);
    EXPECT_EQ(p.card16(18), t.gotHeight);
    ASSERT_EQ(p.replyLength(), 2 * planes);
    for (size_t i = 0; i < planes; i++) {
      EXPECT_EQ(p.card32(32 + 4 * i), t.pitches[i]) << "pitch " << i;
      EXPECT_EQ(p.card32(32 + 4 * (planes + i)), t.offsets[i]) << "offset " << i;
    }
  }

  Packet sub = Ask(Xv(QueryImageAttributes).put32(port_).put32(kIA44).put16(10).put16(3));
  ASSERT_TRUE(sub.isReply());
  EXPECT_EQ(sub.card32(12), 30u);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Xv(QueryImageAttributes).put32(port_).put32(0x12345678).put16(2).put16(2).encode(), &value),
            BadMatch);
  EXPECT_EQ(value, 0x12345678u);
}

TEST_P(XvFakeWire, AttributesAreSetReadAndRefusedWithTheirErrorValues) {
  const uint32_t brightness = Atom("XV_BRIGHTNESS"), encoding = Atom("XV_ENCODING");
  EXPECT_EQ(ErrorOf(Xv(SelectPortNotify).put32(port_).put8(1).pad()), Success);
  events_.clear();
  EXPECT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(brightness).put32(uint32_t(-300))), Success);
  Packet got = Ask(Xv(GetPortAttribute).put32(port_).put32(brightness));
  ASSERT_TRUE(got.isReply());
  EXPECT_EQ(int32_t(got.card32(8)), -300);
  int notifies = 0;
  for (const Packet& e : events_)
    if (e.eventCode() == ext_.firstEvent + 1) {
      notifies++;
      EXPECT_EQ(e.card32(8), port_);
      EXPECT_EQ(e.card32(12), brightness);
      EXPECT_EQ(int32_t(e.card32(16)), -300);
    }
  EXPECT_EQ(notifies, 1);

  const struct {
    uint32_t attribute;
    int32_t value;
    int error;
    uint32_t errorValue;
  } cases[] = {
      {0x7ffff0, 1, BadAtom, 0x7ffff0},                                // no such atom
      {brightness, 5000, BadValue, 5000},                              // out of its range
      {1 /* PRIMARY */, 1, BadMatch, 1},                               // not an attribute of the port
      {encoding, 0x7777, ext_.firstError + 1 /* encoding */, 0x7777},  // no such encoding
  };
  for (const auto& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(Xv(SetPortAttribute).put32(port_).put32(k.attribute).put32(uint32_t(k.value)).encode(), &value),
              k.error);
    EXPECT_EQ(value, k.errorValue);
  }
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Xv(GetPortAttribute).put32(port_).put32(1).encode(), &value), BadMatch);
  EXPECT_EQ(value, 1u);
  // A refused change was still announced first.
  int announced = 0;
  for (const Packet& e : events_) announced += e.eventCode() == ext_.firstEvent + 1;
  EXPECT_EQ(announced, 4);
}

TEST_P(XvFakeWire, GrabsFollowTheirHolderAndTheirTimes) {
  SetupInfo otherSetup;
  auto other = Connect(&otherSetup);
  ASSERT_TRUE(other);
  auto grab = [&](RawClient& who, uint32_t time) {
    Packet p = AskOf(who, who.request(ext_.major, GrabPort).put32(port_ + 1).put32(time));
    EXPECT_TRUE(p.isReply());
    return p.data1();
  };
  EXPECT_EQ(grab(c(), 0), 0);
  EXPECT_EQ(grab(c(), 0), 0);  // the holder again
  EXPECT_EQ(grab(*other, 0), 2);
  EXPECT_EQ(ErrorOf(Xv(UngrabPort).put32(port_ + 1).put32(0)), Success);
  EXPECT_EQ(grab(*other, 1), 3);  // before the port's last change
  EXPECT_EQ(grab(*other, 0), 0);
  // Its grab goes with it (killed from this connection, so that the grab
  // below comes after; KillClient names it by a resource of its own).
  Request pixmap = other->request(X_CreatePixmap, 1).put32(otherSetup.ridBase).put32(root_).put16(1).put16(1);
  EXPECT_EQ(ErrorOn(*other, pixmap.encode()), Success);
  EXPECT_EQ(ErrorOf(c().request(X_KillClient).put32(otherSetup.ridBase)), Success);
  Packet p = Ask(Xv(GrabPort).put32(port_ + 1).put32(0));
  EXPECT_EQ(p.data1(), 0);
}

TEST_P(XvFakeWire, VideoRequestsCheckTheirDrawableKindAndSizes) {
  const uint32_t bitmap = Pixmap(1), bitmapGc = Gc(bitmap);
  const struct {
    Request request;
    int error;
    uint32_t errorValue;
  } cases[] = {
      {Video(GetVideo, port_, window_, gc_), BadMatch, port_},           // no output kind
      {Video(GetStill, port_, window_, gc_), BadMatch, port_},
      {Video(PutVideo, port_, bitmap, bitmapGc), BadMatch, ~0u},         // no format of depth 1
      {Video(PutVideo, port_, window_, gc_, 40000), BadValue, 40000},   // past 32767
      {Video(PutVideo, port_, 0x1fffff2, gc_), BadDrawable, 0x1fffff2},
      {Video(PutVideo, port_, window_, 0x1fffff3), BadGC, 0x1fffff3},
      {Video(PutVideo, port_, window_, bitmapGc), BadMatch, ~0u},        // GC of another depth
      {Xv(StopVideo).put32(port_).put32(0x1fffff4), BadDrawable, 0x1fffff4},
  };
  for (const auto& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request.encode(), &value), k.error);
    if (k.errorValue != ~0u) {
      EXPECT_EQ(value, k.errorValue);
    }
  }
  // A zero size does nothing and succeeds.
  EXPECT_EQ(ErrorOf(Video(PutVideo, port_, window_, gc_, 0)), Success);
}

TEST_P(XvFakeWire, VideoNotifyFollowsAVideoFromStartThroughPreemptionToDestruction) {
  const uint32_t a = Window(), b = Window();
  for (uint32_t w : {a, b}) EXPECT_EQ(ErrorOf(Xv(SelectVideoNotify).put32(w).put8(1).pad()), Success);
  events_.clear();
  EXPECT_EQ(ErrorOf(Video(PutVideo, port_, a, gc_)), Success);
  EXPECT_EQ(ErrorOf(Video(PutVideo, port_, b, gc_)), Success);
  EXPECT_EQ(ErrorOf(c().request(X_DestroyWindow).put32(b)), Success);
  std::vector<std::pair<uint32_t, int>> seen;
  for (const Packet& e : events_)
    if (e.eventCode() == ext_.firstEvent) {
      EXPECT_EQ(e.card32(12), port_);
      seen.push_back({e.card32(8), e.data1()});
    }
  // B's selections go with B's ID before the window itself: the port is
  // stopped with no one left to tell.
  const std::vector<std::pair<uint32_t, int>> want = {{a, 0}, {a, 3}, {b, 0}};
  EXPECT_EQ(seen, want);
  char stopped[64];
  std::snprintf(stopped, sizeof(stopped), "StopVideo port=0x%x drawable=0x%x", port_, b);
  EXPECT_NE(AdaptorLog().find(stopped), std::string::npos) << AdaptorLog();
  // The port is idle again: a new video starts afresh.
  events_.clear();
  EXPECT_EQ(ErrorOf(Video(PutVideo, port_, a, gc_)), Success);
  ASSERT_FALSE(events_.empty());
  EXPECT_EQ(events_.back().data1(), 0);
  EXPECT_EQ(ErrorOf(Xv(StopVideo).put32(port_).put32(a)), Success);
}

TEST_P(XvFakeWire, PutImageDataMustHoldTheWholeImage) {
  // YUY2 of 5 x 3 is rounded to 6 x 3: 36 bytes.
  EXPECT_EQ(ErrorOf(Image(port_, window_, gc_, kYUY2, 5, 3, 36)), Success);
  EXPECT_EQ(ErrorOf(Image(port_, window_, gc_, kYUY2, 5, 3, 32)), BadLength);
  EXPECT_EQ(ErrorOf(Image(port_, window_, gc_, kYUY2, 5, 3, 400)), Success);  // more is fine
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Image(port_, window_, gc_, 0x12345678, 2, 2, 8).encode(), &value), BadMatch);
  EXPECT_EQ(value, 0x12345678u);
  // Larger than the adaptor takes.
  EXPECT_EQ(ErrorOf(Image(port_, window_, gc_, kYUY2, 3000, 1, 0).encode(), &value), BadValue);
  EXPECT_EQ(value, 3000u);
  const std::string log = AdaptorLog();
  EXPECT_NE(log.find("id=0x32595559 src=0,0,5x3 drw=0,0,5x3 image=5x3 sync=0 size=36"), std::string::npos) << log;
}

TEST_P(XvFakeWire, ShmPutImageChecksTheSegmentAndCompletes) {
  const ExtensionCodes shm = Extension("MIT-SHM");
  ASSERT_TRUE(shm.present());
  const int id = XShmEmulatedShmget(0, 64, 0600);
  ASSERT_NE(id, -1);
  const uint32_t seg = NewId();
  EXPECT_EQ(ErrorOf(c().request(shm.major, 1).put32(seg).put32(uint32_t(id)).put8(1).pad()), Success);
  auto put = [&](uint32_t segment, uint32_t offset, uint16_t w, uint8_t sendEvent) {
    Request r = Xv(ShmPutImage).put32(port_).put32(window_).put32(gc_).put32(segment).put32(kYUY2).put32(offset);
    r.put16(0).put16(0).put16(w).put16(2).put16(0).put16(0).put16(w).put16(2).put16(w).put16(2).put8(sendEvent).pad();
    return r;
  };
  events_.clear();
  EXPECT_EQ(ErrorOf(put(seg, 0, 8, 1)), Success);  // 32 bytes of 64
  int completions = 0;
  for (const Packet& e : events_)
    if (e.eventCode() == shm.firstEvent) {
      completions++;
      EXPECT_EQ(e.card32(4), window_);
      EXPECT_EQ(e.card16(8), ShmPutImage);
      EXPECT_EQ(e.card8(10), ext_.major);
      EXPECT_EQ(e.card32(12), seg);
    }
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(ErrorOf(put(seg, 32, 8, 0)), Success);  // exactly to the end
  EXPECT_EQ(ErrorOf(put(seg, 36, 8, 0)), BadAccess);
  EXPECT_EQ(ErrorOf(put(seg, 0xfffffff0u, 8, 0)), BadAccess);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(put(0x1fffff5, 0, 8, 0).encode(), &value), shm.firstError);
  EXPECT_EQ(value, 0x1fffff5u);
  EXPECT_EQ(ErrorOf(c().request(shm.major, 2).put32(seg)), Success);
  XShmEmulatedShmctl(id, 0 /* IPC_RMID */, nullptr);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XvFakeWire, kBothByteOrders, ByteOrderName);

// ---- Motion compensation on the fake adaptor ----------------------------------------------

enum : uint8_t {
  McQueryVersion = 0,
  McListSurfaceTypes = 1,
  McCreateContext = 2,
  McDestroyContext = 3,
  McCreateSurface = 4,
  McDestroySurface = 5,
  McCreateSubpicture = 6,
  McDestroySubpicture = 7,
  McListSubpictureTypes = 8,
};
constexpr uint32_t kSurfaceType = 0x101;

class XvMCWire : public XvFakeWire {
 protected:
  void SetUp() override {
    XvFakeWire::SetUp();
    if (HasFatalFailure()) return;
    mc_ = Extension("XVideo-MotionCompensation");
    ASSERT_TRUE(mc_.present());
  }
  Request Mc(uint8_t minor) { return c().request(mc_.major, minor); }
  Request Context(uint32_t id, uint32_t port, uint32_t type, uint16_t w, uint16_t h) {
    return Mc(McCreateContext).put32(id).put32(port).put32(type).put16(w).put16(h).put32(5);
  }
  Request Subpicture(uint32_t id, uint32_t context, uint32_t format, uint16_t w, uint16_t h) {
    return Mc(McCreateSubpicture).put32(id).put32(context).put32(format).put16(w).put16(h);
  }
  bool Logged(const char* what, uint32_t id) {
    char line[64];
    std::snprintf(line, sizeof(line), "%s 0x%x\n", what, id);
    return AdaptorLog().find(line) != std::string::npos;
  }

  ExtensionCodes mc_;
};

TEST_P(XvMCWire, ListsTheSurfaceTypeAndItsSubpictureFormat) {
  Packet version = Ask(Mc(McQueryVersion));
  ASSERT_TRUE(version.isReply());
  EXPECT_EQ(version.card32(8), 1u);
  EXPECT_EQ(version.card32(12), 0u);
  Packet types = Ask(Mc(McListSurfaceTypes).put32(port_));
  ASSERT_TRUE(types.isReply());
  ASSERT_EQ(types.card32(8), 1u);
  EXPECT_EQ(types.replyLength(), 6u);
  EXPECT_EQ(types.card32(32), kSurfaceType);
  EXPECT_EQ(types.card16(36), 1);
  EXPECT_EQ(types.card16(40), 720);
  EXPECT_EQ(types.card16(42), 576);
  EXPECT_EQ(types.card16(44), 720);
  EXPECT_EQ(types.card16(46), 576);
  Packet formats = Ask(Mc(McListSubpictureTypes).put32(port_).put32(kSurfaceType));
  ASSERT_TRUE(formats.isReply());
  ASSERT_EQ(formats.card32(8), 1u);
  EXPECT_EQ(formats.replyLength(), 32u);
  EXPECT_EQ(formats.card32(32), kIA44);
  uint32_t value = 0;
  EXPECT_EQ(ErrorOf(Mc(McListSubpictureTypes).put32(port_).put32(0x999).encode(), &value), BadMatch);
  EXPECT_EQ(ErrorOf(Mc(McListSurfaceTypes).put32(0x2a).encode(), &value), BadPort());
  EXPECT_EQ(value, 0x2au);
}

// A context lives on while a surface or subpicture made in it does.
TEST_P(XvMCWire, ContextsSurfacesAndSubpicturesCarryTheBackEndsAnswers) {
  const uint32_t context = NewId(), surface = NewId(), subpicture = NewId();
  Packet made = Ask(Context(context, port_, kSurfaceType, 720, 576));
  ASSERT_TRUE(made.isReply());
  EXPECT_EQ(made.replyLength(), 2u);
  EXPECT_EQ(made.card16(8), 720);
  EXPECT_EQ(made.card16(10), 576);
  EXPECT_EQ(made.card32(12), 5u);
  EXPECT_EQ(made.card32(32), 0xC0DE0001u);
  EXPECT_EQ(made.card32(36), context);
  Packet s = Ask(Mc(McCreateSurface).put32(surface).put32(context));
  ASSERT_TRUE(s.isReply());
  EXPECT_EQ(s.replyLength(), 1u);
  EXPECT_EQ(s.card32(32), 0xC0DE0002u);
  Packet sp = Ask(Subpicture(subpicture, context, kIA44, 64, 32));
  ASSERT_TRUE(sp.isReply());
  EXPECT_EQ(sp.replyLength(), 0u);
  EXPECT_EQ(sp.card16(8), 64);
  EXPECT_EQ(sp.card16(10), 32);
  EXPECT_EQ(sp.card16(12), 16);
  EXPECT_EQ(sp.card16(14), 3);
  EXPECT_EQ(sp.reader().string(16, 4), std::string("YUV\0", 4));

  EXPECT_EQ(ErrorOf(Mc(McDestroyContext).put32(context)), Success);
  EXPECT_FALSE(Logged("DestroyContext", context));
  // The context's ID is gone for the client.
  EXPECT_EQ(ErrorOf(Mc(McCreateSurface).put32(NewId()).put32(context)), mc_.firstError + 0);
  EXPECT_EQ(ErrorOf(Mc(McDestroySurface).put32(surface)), Success);
  EXPECT_TRUE(Logged("DestroySurface", surface));
  EXPECT_FALSE(Logged("DestroyContext", context));
  EXPECT_EQ(ErrorOf(Mc(McDestroySubpicture).put32(subpicture)), Success);
  EXPECT_TRUE(Logged("DestroyContext", context));
}

TEST_P(XvMCWire, CreationsAndDestructionsRefuseWhatDoesNotFit) {
  const uint32_t context = NewId();
  ASSERT_TRUE(Ask(Context(context, port_, kSurfaceType, 16, 16)).isReply());
  const int badContext = mc_.firstError + 0, badSurface = mc_.firstError + 1, badSubpicture = mc_.firstError + 2;
  const uint32_t unknown = 0x1fffff7;
  const struct {
    Request request;
    int error;
    uint32_t errorValue;
  } cases[] = {
      {Context(NewId(), port_, kSurfaceType, 721, 16), BadValue, 721},  // one pixel too wide
      {Context(NewId(), port_, kSurfaceType, 16, 577), BadValue, 577},
      {Context(NewId(), port_, 0x999, 16, 16), BadMatch, 0x999},
      {Context(NewId(), 0x2a, kSurfaceType, 16, 16), BadPort(), 0x2a},
      {Context(1, port_, kSurfaceType, 16, 16), BadIDChoice, 1},         // not the client's
      {Mc(McCreateSurface).put32(NewId()).put32(unknown), badContext, unknown},
      {Mc(McCreateSurface).put32(1).put32(context), BadIDChoice, 1},
      {Subpicture(NewId(), unknown, kIA44, 8, 8), badContext, unknown},
      {Subpicture(NewId(), context, kYUY2, 8, 8), BadMatch, kYUY2},     // not a compatible format
      {Subpicture(NewId(), context, kIA44, 721, 8), BadValue, 721},
      {Mc(McDestroyContext).put32(unknown), badContext, unknown},
      {Mc(McDestroySurface).put32(unknown), badSurface, unknown},
      {Mc(McDestroySubpicture).put32(unknown), badSubpicture, unknown},
      {Mc(McDestroySurface).put32(context), badSurface, context},         // a context is no surface
  };
  for (const auto& k : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ErrorOf(k.request.encode(), &value), k.error);
    EXPECT_EQ(value, k.errorValue);
  }
  EXPECT_EQ(ErrorOf(Mc(9)), BadRequest);
  const struct {
    uint8_t minor;
    uint16_t units;
  } lengths[] = {{McQueryVersion, 2},    {McListSurfaceTypes, 1}, {McCreateContext, 5},
                 {McDestroyContext, 3},  {McCreateSurface, 2},    {McDestroySurface, 1},
                 {McCreateSubpicture, 6}, {McDestroySubpicture, 3}, {McListSubpictureTypes, 2}};
  for (const auto& k : lengths) {
    Request r = Mc(k.minor);
    for (int i = 1; i < k.units; i++) r.put32(0);
    EXPECT_EQ(ErrorOf(r.encodeWithLength(k.units)), BadLength) << int(k.minor);
  }
}

// The extension serves clients of the server's byte order only.
class XvMCSwappedWire : public XvMCWire {};

TEST_P(XvMCSwappedWire, EveryRequestOfTheOtherByteOrderAnswersBadImplementation) {
  for (uint8_t minor = McQueryVersion; minor <= McListSubpictureTypes; minor++) {
    Request r = Mc(minor);
    r.put32(port_).put32(port_).put32(kSurfaceType).put32(0).put32(0);
    EXPECT_EQ(ErrorOf(r), BadImplementation) << int(minor);
  }
}

// The server's own byte order is the machine's.
const ByteOrder kNative = std::endian::native == std::endian::little ? ByteOrder::LSBFirst : ByteOrder::MSBFirst;
const ByteOrder kSwapped = kNative == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst;
INSTANTIATE_TEST_SUITE_P(ServerOrder, XvMCWire, testing::Values(kNative), ByteOrderName);
INSTANTIATE_TEST_SUITE_P(OtherOrder, XvMCSwappedWire, testing::Values(kSwapped), ByteOrderName);

}  // namespace
}  // namespace hwtest
