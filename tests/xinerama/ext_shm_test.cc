// MIT-SHM on the combined screen, from clients of either byte order: images
// read from the logical root across both screens (whole pixels and plane by
// plane, the screen edge falling inside a byte of a plane's rows), images
// put on every screen's part with one completion event, shared pixmaps made
// once per screen over the same memory, and the errors of the forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sys/ipc.h>
#include <vector>

#include "extensions/shm/shmemu.h"
#include "support/raw_wire_suite.h"
#include "xinerama/ext_support.h"

namespace hwtest {
namespace {

enum : uint8_t { Attach = 1, PutImage = 3, GetImage = 4, CreatePixmap = 5 };

class Segment {
 public:
  explicit Segment(size_t size) {
    id_ = XShmEmulatedShmget(IPC_PRIVATE, size, 0600);
    if (id_ == -1) return;
    void* data = XShmEmulatedShmat(id_, nullptr, 0);
    if (data != reinterpret_cast<void*>(-1)) data_ = static_cast<uint8_t*>(data);
  }
  ~Segment() {
    if (data_) XShmEmulatedShmdt(data_);
    if (id_ != -1) XShmEmulatedShmctl(id_, IPC_RMID, nullptr);
  }
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  bool ok() const { return data_ != nullptr; }
  uint32_t id() const { return static_cast<uint32_t>(id_); }
  uint8_t* data() const { return data_; }

 private:
  int id_ = -1;
  uint8_t* data_ = nullptr;
};

constexpr uint32_t kLeft = 0x112233, kRight = 0xa0b0c0;
constexpr size_t kSegmentSize = 1 << 16;

class CombinedShm : public CombinedSuite {
 protected:
  CombinedShm() : CombinedSuite("MIT-SHM") {}

  void SetUp() override {
    CombinedSuite::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(setup_.roots[0].rootDepth, 24);
    ASSERT_EQ(setup_.imageByteOrder, 0) << "pixels are read LSBFirst";
    ASSERT_TRUE(segment_.ok());
    shmseg_ = NewId();
    ASSERT_EQ(ErrorOf(Shm(Attach).put32(shmseg_).put32(segment_.id()).put8(0).put8(0).put16(0)), Success);
  }

  Request Shm(uint8_t minor) { return c().request(ext_.major, minor); }
  Request Get(uint32_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t planeMask,
              uint8_t format) {
    Request r = Shm(GetImage).put32(drawable).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y));
    return r.put16(width).put16(height).put32(planeMask).put8(format).put8(0).put16(0).put32(shmseg_).put32(0);
  }
  Request Put(uint32_t drawable, uint32_t gc, uint16_t width, uint16_t height, int16_t x, int16_t y,
              uint8_t sendEvent) {
    Request r = Shm(PutImage).put32(drawable).put32(gc).put16(width).put16(height).put16(0).put16(0);
    r.put16(width).put16(height).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y));
    return r.put8(24).put8(ZPixmap).put8(sendEvent).put8(0).put32(shmseg_).put32(0);
  }

  uint32_t Gc(uint32_t drawable, uint32_t pixel, int* error = nullptr) {
    const uint32_t id = NewId();
    const int status = ErrorOf(c().request(X_CreateGC).put32(id).put32(drawable).put32(GCForeground).put32(pixel));
    if (error) *error = status;
    return id;
  }
  int Fill(uint32_t drawable, uint32_t gc, int16_t x, uint16_t width) {
    Request r = c().request(X_PolyFillRectangle).put32(drawable).put32(gc).put16(static_cast<uint16_t>(x)).put16(0);
    return ErrorOf(r.put16(width).put16(8));
  }

  // The combined root's top rows: kLeft up to x = 1024, kRight beyond. The
  // core fills the logical root (screen 0's part, or every screen's once
  // the drawing requests replay) and, while screen 1's root takes core
  // requests of its own, that root too.
  void PaintBothSides() {
    ASSERT_EQ(Fill(root_, Gc(root_, kLeft), 0, 2 * kScreenWidth), Success);
    int error = Success;
    const uint32_t gc1 = Gc(Screen1Root(), kRight, &error);
    if (error == Success) {
      ASSERT_EQ(Fill(Screen1Root(), gc1, 0, 100), Success);
    } else {
      ASSERT_EQ(Fill(root_, Gc(root_, kRight), kScreenWidth, 100), Success);
    }
  }

  static uint32_t Expected(int x) { return x < kScreenWidth ? kLeft : kRight; }

  Segment segment_{kSegmentSize};
  uint32_t shmseg_ = 0;
};

TEST_P(CombinedShm, ImagesAreReadAcrossTheScreens) {
  PaintBothSides();
  ASSERT_FALSE(HasFatalFailure());
  constexpr int16_t kX = 1003;  // 21 pixels on screen 0, the rest on screen 1
  constexpr uint16_t kWidth = 45, kHeight = 3;

  std::memset(segment_.data(), 0xee, kSegmentSize);
  Packet z = Ask(Get(root_, kX, 2, kWidth, kHeight, 0xffffffff, ZPixmap));
  ASSERT_TRUE(z.isReply());
  EXPECT_EQ(z.data1(), 24);
  EXPECT_EQ(z.card32(8), setup_.roots[0].rootVisual);
  ASSERT_EQ(z.card32(12), 4u * kWidth * kHeight);
  for (int row = 0; row < kHeight; row++)
    for (int col = 0; col < kWidth; col++) {
      uint32_t pixel;
      std::memcpy(&pixel, segment_.data() + 4 * (row * kWidth + col), 4);
      ASSERT_EQ(pixel & 0xffffff, Expected(kX + col)) << "row " << row << " column " << col;
    }

  // Plane by plane: each plane's rows are bitmaps padded to 32 bits, planes
  // from the highest down; the screen edge falls at bit 21 of a row.
  constexpr uint32_t kPlanes = 0x00f00f01;
  std::memset(segment_.data(), 0xee, kSegmentSize);
  Packet xy = Ask(Get(root_, kX, 2, kWidth, kHeight, kPlanes, XYPixmap));
  ASSERT_TRUE(xy.isReply());
  constexpr size_t kRowBytes = 8;
  ASSERT_EQ(xy.card32(12), kRowBytes * kHeight * __builtin_popcount(kPlanes));
  const bool lsb = setup_.bitmapBitOrder == 0;
  const uint8_t* plane = segment_.data();
  for (int p = 23; p >= 0; p--) {
    if (!(kPlanes >> p & 1)) continue;
    for (int row = 0; row < kHeight; row++)
      for (int col = 0; col < kWidth; col++) {
        const uint8_t byte = plane[row * kRowBytes + col / 8];
        const bool bit = byte >> (lsb ? col % 8 : 7 - col % 8) & 1;
        ASSERT_EQ(bit, (Expected(kX + col) >> p & 1) != 0) << "plane " << p << " row " << row << " column " << col;
      }
    plane += kRowBytes * kHeight;
  }

  // The whole width of the combined root is one rectangle of the root.
  Packet wide = Ask(Get(root_, 0, 767, 2 * kScreenWidth, 1, 0xffffffff, ZPixmap));
  ASSERT_TRUE(wide.isReply());
  EXPECT_EQ(wide.card32(12), 4u * 2 * kScreenWidth);
  Packet none = Ask(Get(root_, 0, 0, 10, 10, 0, XYPixmap));
  ASSERT_TRUE(none.isReply());
  EXPECT_EQ(none.card32(12), 0u) << "no plane asked for, nothing written";
}

TEST_P(CombinedShm, AnImagePutOnTheRootLandsOnBothScreensWithOneCompletion) {
  const uint32_t gc = Gc(root_, 0);
  constexpr uint16_t kWidth = 48, kHeight = 4;
  for (int i = 0; i < kWidth * kHeight; i++) {
    const uint32_t pixel = 0x010203u * static_cast<uint32_t>(i + 1) & 0xffffff;
    std::memcpy(segment_.data() + 4 * i, &pixel, 4);
  }
  std::vector<uint8_t> image(segment_.data(), segment_.data() + 4 * kWidth * kHeight);
  events_.clear();
  ASSERT_EQ(ErrorOf(Put(root_, gc, kWidth, kHeight, 1000, 10, 1)), Success);
  int completions = 0;
  for (const Packet& e : events_)
    if (e.eventCode() == ext_.firstEvent) {
      completions++;
      EXPECT_EQ(e.card32(4), root_);
      EXPECT_EQ(e.card32(12), shmseg_);
    }
  EXPECT_EQ(completions, 1);

  std::memset(segment_.data(), 0, 4 * kWidth * kHeight);
  ASSERT_TRUE(Ask(Get(root_, 1000, 10, kWidth, kHeight, 0xffffffff, ZPixmap)).isReply());
  for (int i = 0; i < kWidth * kHeight; i++)
    EXPECT_EQ(segment_.data()[4 * i] | segment_.data()[4 * i + 1] << 8 | segment_.data()[4 * i + 2] << 16,
              image[4 * i] | image[4 * i + 1] << 8 | image[4 * i + 2] << 16)
        << "pixel " << i;
}

// A window across the seam has a copy on each screen: it is read from both
// (screen 1's copy found as the topmost child of screen 1's root), within the
// window and its border only.
TEST_P(CombinedShm, AWindowAcrossTheSeamIsReadFromBothScreens) {
  constexpr uint32_t kBackground = 0xabcdef;
  constexpr uint16_t kWidth = 48, kHeight = 8;
  const uint32_t root1 = Screen1Root();
  const uint32_t window = NewId();
  Request create = c().request(X_CreateWindow, 0).put32(window).put32(root_).put16(1000).put16(100).put16(kWidth);
  create.put16(kHeight).put16(0).put16(InputOutput).put32(0).put32(CWBackPixel).put32(kBackground);
  ASSERT_EQ(ErrorOf(create), Success);
  ASSERT_EQ(ErrorOf(c().request(X_MapWindow).put32(window)), Success);
  ASSERT_EQ(ErrorOf(Motion(root_, 1030, 104)), Success);
  ASSERT_NE(TopChildOf(root1), None) << "the window has a copy on screen 1";

  std::memset(segment_.data(), 0xee, kSegmentSize);
  Packet z = Ask(Get(window, 0, 0, kWidth, kHeight, 0xffffffff, ZPixmap));
  ASSERT_TRUE(z.isReply());
  EXPECT_EQ(z.card32(8), setup_.roots[0].rootVisual);
  ASSERT_EQ(z.card32(12), 4u * kWidth * kHeight);
  for (int i = 0; i < kWidth * kHeight; i++) {
    uint32_t pixel;
    std::memcpy(&pixel, segment_.data() + 4 * i, 4);
    ASSERT_EQ(pixel & 0xffffff, kBackground) << "pixel " << i;
  }
  EXPECT_EQ(ErrorOf(Get(window, 0, 0, kWidth + 1, kHeight, ~0u, ZPixmap)), BadMatch) << "past the window";
  EXPECT_EQ(ErrorOf(Get(window, -1, 0, 10, 1, ~0u, ZPixmap)), BadMatch) << "it has no border";
}

// A shared pixmap exists once per screen over the same memory: a mask of
// it is found on each screen by the root of that screen.
TEST_P(CombinedShm, SharedPixmapsAreMadeOnEveryScreen) {
  const uint32_t pid = NewId();
  Request create = Shm(CreatePixmap).put32(pid).put32(root_).put16(32).put16(8).put8(1).put8(0).put16(0);
  ASSERT_EQ(ErrorOf(create.put32(shmseg_).put32(0)), Success);
  for (int i = 0; i < 32; i++) segment_.data()[i] = static_cast<uint8_t>(0x5a + i);
  Packet read = Ask(Get(pid, 0, 0, 32, 8, 1, ZPixmap));
  ASSERT_TRUE(read.isReply());
  EXPECT_EQ(read.data1(), 1);
  EXPECT_EQ(read.card32(8), 0u) << "a pixmap has no visual";
  const ExtensionCodes shape = Extension("SHAPE");
  ASSERT_TRUE(shape.present());
  Request mask = c().request(shape.major, 2).put8(0).put8(0).put16(0).put32(root_).put16(0).put16(0).put32(pid);
  EXPECT_EQ(ErrorOf(mask), Success) << "each screen's root took its own screen's pixmap";
}

TEST_P(CombinedShm, ErrorsOfTheForms) {
  constexpr uint32_t kNoSuch = 0x0bad0bad;
  const uint32_t gc = Gc(root_, 0);
  ExpectErrors({
      {"format before drawable", Get(kNoSuch, 0, 0, 1, 1, 1, 3), BadValue, 3},
      {"get from no drawable", Get(kNoSuch, 0, 0, 1, 1, 1, ZPixmap), BadDrawable, kNoSuch},
      {"past the combined right edge", Get(root_, 2000, 0, 49, 1, ~0u, ZPixmap), BadMatch, 0},
      {"left of the combined root", Get(root_, -1, 0, 10, 1, ~0u, ZPixmap), BadMatch, 0},
      {"below the combined root", Get(root_, 0, 760, 10, 9, ~0u, ZPixmap), BadMatch, 0},
      {"put on no drawable", Put(kNoSuch, gc, 1, 1, 0, 0, 0), BadDrawable, kNoSuch},
      {"put with no GC", Put(root_, kNoSuch, 1, 1, 0, 0, 0), BadGC, kNoSuch},
  });
  uint32_t value = 1;
  const uint32_t pid = NewId();
  Request empty = Shm(CreatePixmap).put32(pid).put32(root_).put16(0).put16(8).put8(24).put8(0).put16(0);
  EXPECT_EQ(ErrorOf(empty.put32(shmseg_).put32(0), &value), BadValue);
  EXPECT_EQ(value, 0u);
  Request nowhere = Shm(CreatePixmap).put32(pid).put32(kNoSuch).put16(8).put16(8).put8(24).put8(0).put16(0);
  EXPECT_EQ(ErrorOf(nowhere.put32(shmseg_).put32(0), &value), BadDrawable);
  EXPECT_EQ(value, kNoSuch);
  EXPECT_EQ(ErrorOf(Get(pid, 0, 0, 1, 1, 1, ZPixmap)), BadDrawable) << "no pixmap was left behind";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, CombinedShm, kBothByteOrders, ByteOrderName);

}  // namespace
}  // namespace hwtest
