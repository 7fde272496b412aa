// MIT-SHM on the wire, from clients of either byte order, with segments the
// test makes as a client makes them: images put from a segment (with their
// completion events) and read into one, shared pixmaps whose pixels are the
// segment's memory, every malformed request with its error and value, a
// segment shrunk under the server, and clients of another user.
#include <gtest/gtest.h>

#include <cstdint>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <grp.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "dix/client.h"
#include "extensions/shm/shmemu.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

// A segment made by the emulation's rules and mapped in the test, as a client
// keeps one; removed at the end.
class TestSegment {
 public:
  explicit TestSegment(size_t size, int mode = 0600) : size_(size) {
    id_ = XShmEmulatedShmget(IPC_PRIVATE, size, mode);
    if (id_ == -1) return;
    void* data = XShmEmulatedShmat(id_, nullptr, 0);
    if (data != reinterpret_cast<void*>(-1)) data_ = static_cast<uint8_t*>(data);
  }
  ~TestSegment() {
    if (data_) XShmEmulatedShmdt(data_);
    if (id_ != -1) XShmEmulatedShmctl(id_, IPC_RMID, nullptr);
  }
  TestSegment(const TestSegment&) = delete;
  TestSegment& operator=(const TestSegment&) = delete;

  bool ok() const { return data_ != nullptr; }
  uint32_t id() const { return static_cast<uint32_t>(id_); }
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

  // What a client may do to its object at any time: cut it to the header
  // and `bytes` of data. The test touches no more than that afterwards.
  bool Shrink(size_t bytes) const { return Reshape([&](int fd) { return ftruncate(fd, 16 + bytes) == 0; }); }
  bool Chown(uid_t uid, gid_t gid) const { return Reshape([&](int fd) { return fchown(fd, uid, gid) == 0; }); }

 private:
  template <typename F>
  bool Reshape(F change) const {
    char name[32];
    ShmEmulatedName(id_, name);
    const int fd = shm_open(name, O_RDWR, 0);
    if (fd < 0) return false;
    const bool done = change(fd);
    close(fd);
    return done;
  }

  size_t size_;
  int id_ = -1;
  uint8_t* data_ = nullptr;
};

// Bytes of a depth-24 image in the server's (LSBFirst) image order: each
// pixel's fourth byte, unused by the depth, 0.
std::vector<uint8_t> Pattern(size_t bytes, uint8_t seed) {
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes; i++) out[i] = i % 4 == 3 ? 0 : static_cast<uint8_t>(seed + 7 * i + i / 251);
  return out;
}

class ShmSuite : public SharedServerSuite {};

// A raw client of one byte order that found MIT-SHM.
class ShmClient {
 public:
  explicit ShmClient(ByteOrder order) : c_(order) {}

  bool Connect(int display) {
    if (!c_.connectDisplay(display) || !c_.handshake(&setup_) || setup_.roots.empty()) return false;
    root_ = setup_.roots[0].root;
    next_ = setup_.ridBase;
    Packet ext = Ask(c_.request(X_QueryExtension).put16(7).put16(0).putString("MIT-SHM").pad());
    if (!ext.isReply() || ext.card8(8) != 1) return false;
    major_ = ext.card8(9);
    eventBase_ = ext.card8(10);
    errorBase_ = ext.card8(11);
    return true;
  }

  RawClient& c() { return c_; }
  const SetupInfo& setup() const { return setup_; }
  uint32_t root() const { return root_; }
  uint32_t NewId() { return next_++; }
  int eventBase() const { return eventBase_; }
  int badShmSeg() const { return errorBase_; }
  std::vector<Packet>& events() { return events_; }

  Packet Ask(const Request& r) {
    const int seq = c_.send(r);
    return c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
  }
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return c_.errorOf(r.encode(), value, 1, &events_); }

  Request Shm(uint8_t minor) { return c_.request(major_, minor); }
  Request Attach(uint32_t shmseg, uint32_t shmid, uint8_t readOnly = 0) {
    return Shm(1).put32(shmseg).put32(shmid).put8(readOnly).put8(0).put16(0);
  }
  // A new segment ID of this client naming the segment; 0 on failure.
  uint32_t Attached(const TestSegment& segment, uint8_t readOnly = 0) {
    const uint32_t shmseg = NewId();
    return ErrorOf(Attach(shmseg, segment.id(), readOnly)) == Success ? shmseg : 0;
  }

  struct PutImage {
    uint32_t drawable, gc;
    uint16_t totalWidth, totalHeight, srcX, srcY, srcWidth, srcHeight;
    int16_t dstX, dstY;
    uint8_t depth, format, sendEvent;
    uint32_t shmseg, offset;
  };
  Request Put(const PutImage& p) {
    Request r = Shm(3).put32(p.drawable).put32(p.gc).put16(p.totalWidth).put16(p.totalHeight);
    r.put16(p.srcX).put16(p.srcY).put16(p.srcWidth).put16(p.srcHeight);
    r.put16(static_cast<uint16_t>(p.dstX)).put16(static_cast<uint16_t>(p.dstY));
    return r.put8(p.depth).put8(p.format).put8(p.sendEvent).put8(0).put32(p.shmseg).put32(p.offset);
  }
  Request Get(uint32_t drawable, int16_t x, int16_t y, uint16_t width, uint16_t height, uint32_t planeMask,
              uint8_t format, uint32_t shmseg, uint32_t offset) {
    Request r = Shm(4).put32(drawable).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y));
    r.put16(width).put16(height).put32(planeMask).put8(format).put8(0).put16(0);
    return r.put32(shmseg).put32(offset);
  }
  Request CreatePixmap(uint32_t pid, uint32_t drawable, uint16_t width, uint16_t height, uint8_t depth,
                       uint32_t shmseg, uint32_t offset) {
    Request r = Shm(5).put32(pid).put32(drawable).put16(width).put16(height).put8(depth).put8(0).put16(0);
    return r.put32(shmseg).put32(offset);
  }

  uint32_t Pixmap(uint16_t width, uint16_t height, uint8_t depth) {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(c_.request(X_CreatePixmap, depth).put32(id).put32(root_).put16(width).put16(height)),
              Success);
    return id;
  }
  // A GC drawing 1 bits of bitmaps in pixel 1, 0 bits in 0.
  uint32_t Gc(uint32_t drawable) {
    const uint32_t id = NewId();
    Request r = c_.request(X_CreateGC).put32(id).put32(drawable).put32(GCForeground | GCBackground);
    EXPECT_EQ(ErrorOf(r.put32(1).put32(0)), Success);
    return id;
  }
  int Fill(uint32_t drawable, uint32_t gc, uint32_t pixel, uint16_t width, uint16_t height) {
    Request change = c_.request(X_ChangeGC).put32(gc).put32(GCForeground).put32(pixel);
    if (int error = ErrorOf(change); error != Success) return error;
    return ErrorOf(c_.request(X_PolyFillRectangle).put32(drawable).put32(gc).put16(0).put16(0).put16(width).put16(
        height));
  }
  // The image bytes of a core GetImage, empty on an error.
  std::vector<uint8_t> CoreImage(uint32_t drawable, uint16_t width, uint16_t height, uint8_t format = ZPixmap) {
    Packet p = Ask(c_.request(X_GetImage, format).put32(drawable).put16(0).put16(0).put16(width).put16(height).put32(
        0xffffffff));
    if (!p.isReply()) return {};
    return std::vector<uint8_t>(p.bytes.begin() + 32, p.bytes.end());
  }

 private:
  RawClient c_;
  SetupInfo setup_;
  uint32_t root_ = 0;
  uint32_t next_ = 0;
  uint8_t major_ = 0;
  int eventBase_ = 0;
  int errorBase_ = 0;
  std::vector<Packet> events_;
};

class ShmWire : public ShmSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override {
    client_ = std::make_unique<ShmClient>(GetParam());
    ASSERT_TRUE(client_->Connect(server_->display())) << "MIT-SHM is present";
    ASSERT_EQ(client_->setup().imageByteOrder, 0) << "the patterns are laid out LSBFirst";
  }
  ShmClient& s() { return *client_; }

  std::unique_ptr<ShmClient> client_;
};

TEST_P(ShmWire, QueryVersionReportsSharedPixmapsInZPixmap) {
  Packet p = s().Ask(s().Shm(0));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 1) << "shared pixmaps";
  EXPECT_EQ(p.card16(8), 1);
  EXPECT_EQ(p.card16(10), 1);
  EXPECT_EQ(p.card16(12), static_cast<uint16_t>(geteuid()));
  EXPECT_EQ(p.card16(14), static_cast<uint16_t>(getegid()));
  EXPECT_EQ(p.card8(16), ZPixmap);
}

// Each way an image goes: whole rows drawn straight by the GC, rows from a
// later one, and part of each row through the screen's operation.
TEST_P(ShmWire, PutImageDrawsTheSegmentsRectangle) {
  constexpr uint16_t kWidth = 40, kHeight = 24;
  TestSegment segment(kWidth * 4 * kHeight);
  ASSERT_TRUE(segment.ok());
  const std::vector<uint8_t> image = Pattern(segment.size(), 3);
  std::memcpy(segment.data(), image.data(), image.size());
  const uint32_t shmseg = s().Attached(segment);
  ASSERT_NE(shmseg, 0u);
  struct Case {
    const char* name;
    uint16_t srcX, srcY, srcWidth, srcHeight;
    int16_t dstX, dstY;
  };
  const Case cases[] = {
      {"whole image", 0, 0, kWidth, kHeight, 0, 0},
      {"rows from the fifth", 0, 4, kWidth, 9, 2, 3},
      {"part of each row", 5, 2, 17, 11, 7, 1},
      {"the right end of each row", 30, 0, 10, kHeight, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t pixmap = s().Pixmap(kWidth, kHeight, 24);
    const uint32_t gc = s().Gc(pixmap);
    ASSERT_EQ(s().Fill(pixmap, gc, 0, kWidth, kHeight), Success);
    ASSERT_EQ(s().ErrorOf(s().Put({pixmap, gc, kWidth, kHeight, c.srcX, c.srcY, c.srcWidth, c.srcHeight, c.dstX,
                                   c.dstY, 24, ZPixmap, 0, shmseg, 0})),
              Success);
    const std::vector<uint8_t> got = s().CoreImage(pixmap, kWidth, kHeight);
    ASSERT_EQ(got.size(), image.size());
    for (int y = 0; y < kHeight; y++)
      for (int x = 0; x < kWidth; x++) {
        const int sx = x - c.dstX + c.srcX, sy = y - c.dstY + c.srcY;
        const bool inside = x >= c.dstX && x < c.dstX + c.srcWidth && y >= c.dstY && y < c.dstY + c.srcHeight;
        const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
        for (int b = 0; b < 4; b++) {
          const uint8_t want = inside ? image[(static_cast<size_t>(sy) * kWidth + sx) * 4 + b] : 0;
          ASSERT_EQ(got[at + b], want) << "pixel " << x << "," << y;
        }
      }
  }
}

// A bitmap's rows drawn straight with a left pad: only the bits from the
// pad on, and never past each row's end.
TEST_P(ShmWire, PutImageOfBitmapRowsWithALeftPad) {
  constexpr uint16_t kWidth = 40, kHeight = 6, kRow = 8;  // 40 bits padded to 8 bytes
  TestSegment segment(kRow * kHeight);
  ASSERT_TRUE(segment.ok());
  for (size_t i = 0; i < segment.size(); i++) segment.data()[i] = static_cast<uint8_t>(0x5a ^ (i * 29));
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t pixmap = s().Pixmap(64, kHeight, 1);
  const uint32_t gc = s().Gc(pixmap);
  ASSERT_EQ(s().Fill(pixmap, gc, 0, 64, kHeight), Success);
  ASSERT_EQ(s().Fill(pixmap, gc, 0, 64, kHeight), Success);
  Request foreground = s().c().request(X_ChangeGC).put32(gc).put32(GCForeground).put32(1);
  ASSERT_EQ(s().ErrorOf(foreground), Success);
  constexpr uint16_t kSrcX = 5;
  ASSERT_EQ(s().ErrorOf(s().Put({pixmap, gc, kWidth, kHeight, kSrcX, 0, kWidth - kSrcX, kHeight, 0, 0, 1, XYBitmap, 0,
                                 shmseg, 0})),
            Success);
  const std::vector<uint8_t> got = s().CoreImage(pixmap, 64, kHeight, XYPixmap);
  ASSERT_EQ(got.size(), size_t{8} * kHeight);
  const bool lsb = s().setup().bitmapBitOrder == 0;
  auto bit = [&](const uint8_t* row, int x) {
    const uint8_t byte = row[x / 8];
    return lsb ? (byte >> (x % 8)) & 1 : (byte >> (7 - x % 8)) & 1;
  };
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < 64; x++) {
      const int want = x < kWidth - kSrcX ? bit(segment.data() + y * kRow, x + kSrcX) : 0;
      ASSERT_EQ(bit(got.data() + y * 8, x), want) << "bit " << x << "," << y;
    }
}

// Plane-by-plane images: the whole image drawn as the core's PutImage draws
// the same bytes, and a part of it (drawn through a pixmap of its own) as
// that part of the whole; an empty part draws nothing.
TEST_P(ShmWire, XYPixmapImagesDrawAsTheCorePutImage) {
  constexpr uint16_t kWidth = 24, kHeight = 10, kRow = 4;  // 24 bits padded to 4 bytes a plane row
  constexpr uint32_t kBytes = kRow * kHeight * 24;
  TestSegment segment(kBytes);
  ASSERT_TRUE(segment.ok());
  const std::vector<uint8_t> image = Pattern(kBytes, 11);
  std::memcpy(segment.data(), image.data(), kBytes);
  const uint32_t shmseg = s().Attached(segment);
  auto drawn = [&](auto put) {
    const uint32_t pixmap = s().Pixmap(kWidth, kHeight, 24);
    const uint32_t gc = s().Gc(pixmap);
    EXPECT_EQ(s().Fill(pixmap, gc, 0, kWidth, kHeight), Success);
    EXPECT_EQ(s().ErrorOf(put(pixmap, gc)), Success);
    return s().CoreImage(pixmap, kWidth, kHeight);
  };
  const std::vector<uint8_t> core = drawn([&](uint32_t pixmap, uint32_t gc) {
    Request r = s().c().request(X_PutImage, XYPixmap).put32(pixmap).put32(gc).put16(kWidth).put16(kHeight);
    return r.put16(0).put16(0).put8(0).put8(24).put16(0).putBytes(image.data(), image.size());
  });
  ASSERT_EQ(core.size(), size_t{kWidth} * kHeight * 4);
  EXPECT_EQ(drawn([&](uint32_t pixmap, uint32_t gc) {
              return s().Put({pixmap, gc, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0, 24, XYPixmap, 0, shmseg, 0});
            }),
            core);
  const std::vector<uint8_t> part = drawn([&](uint32_t pixmap, uint32_t gc) {
    return s().Put({pixmap, gc, kWidth, kHeight, 3, 2, 9, 5, 3, 2, 24, XYPixmap, 0, shmseg, 0});
  });
  ASSERT_EQ(part.size(), core.size());
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++) {
      const bool inside = x >= 3 && x < 12 && y >= 2 && y < 7;
      const size_t at = (static_cast<size_t>(y) * kWidth + x) * 4;
      for (int b = 0; b < 4; b++) ASSERT_EQ(part[at + b], inside ? core[at + b] : 0) << "pixel " << x << "," << y;
    }
  const std::vector<uint8_t> none = drawn([&](uint32_t pixmap, uint32_t gc) {
    return s().Put({pixmap, gc, kWidth, kHeight, kWidth, 0, 0, kHeight, 0, 0, 24, XYPixmap, 0, shmseg, 0});
  });
  EXPECT_EQ(none, std::vector<uint8_t>(core.size(), 0));
}

TEST_P(ShmWire, PutImageWithSendEventGetsItsCompletion) {
  TestSegment segment(4096);
  ASSERT_TRUE(segment.ok());
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t pixmap = s().Pixmap(8, 8, 24);
  const uint32_t gc = s().Gc(pixmap);
  s().events().clear();
  const int seq = s().c().send(s().Put({pixmap, gc, 8, 8, 0, 0, 8, 8, 0, 0, 24, ZPixmap, 1, shmseg, 1024}));
  ASSERT_EQ(s().ErrorOf(s().c().request(X_GetInputFocus)), Success);
  ASSERT_EQ(s().events().size(), 1u);
  const Packet& e = s().events()[0];
  EXPECT_EQ(e.eventCode(), s().eventBase());
  EXPECT_EQ(e.sequence(), static_cast<uint16_t>(seq));
  EXPECT_EQ(e.card32(4), pixmap);
  EXPECT_EQ(e.card16(8), 3) << "minor opcode of ShmPutImage";
  EXPECT_EQ(e.card8(10), s().Shm(0).encode()[0]) << "the extension's major opcode";
  EXPECT_EQ(e.card32(12), shmseg);
  EXPECT_EQ(e.card32(16), 1024u);
  // Without sendEvent, none.
  s().events().clear();
  ASSERT_EQ(s().ErrorOf(s().Put({pixmap, gc, 8, 8, 0, 0, 8, 8, 0, 0, 24, ZPixmap, 0, shmseg, 1024})), Success);
  EXPECT_TRUE(s().events().empty());
}

TEST_P(ShmWire, GetImageFillsTheSegment) {
  constexpr uint16_t kWidth = 12, kHeight = 5;
  TestSegment segment(4096);
  ASSERT_TRUE(segment.ok());
  std::memset(segment.data(), 0xee, segment.size());
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t pixmap = s().Pixmap(kWidth, kHeight, 24);
  const uint32_t gc = s().Gc(pixmap);
  ASSERT_EQ(s().Fill(pixmap, gc, 0x123456, kWidth, kHeight), Success);

  Packet p = s().Ask(s().Get(pixmap, 0, 0, kWidth, kHeight, 0xffffffff, ZPixmap, shmseg, 8));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 24) << "depth";
  EXPECT_EQ(p.card32(8), 0u) << "a pixmap has no visual";
  EXPECT_EQ(p.card32(12), uint32_t{kWidth} * kHeight * 4);
  for (size_t i = 0; i < size_t{kWidth} * kHeight; i++) {
    uint32_t pixel;
    std::memcpy(&pixel, segment.data() + 8 + 4 * i, 4);
    ASSERT_EQ(pixel & 0xffffff, 0x123456u) << "pixel " << i;
  }
  EXPECT_EQ(segment.data()[7], 0xee) << "nothing before the offset";
  EXPECT_EQ(segment.data()[8 + kWidth * kHeight * 4], 0xee) << "nothing after the image";

  // One plane of an XYPixmap: bit 4 of 0x56 is 1, bit 3 is 0.
  p = s().Ask(s().Get(pixmap, 0, 0, kWidth, kHeight, 0x10, XYPixmap, shmseg, 0));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(12), 4u * kHeight) << "one 32-bit padded row per line";
  EXPECT_NE(segment.data()[0], 0);
  p = s().Ask(s().Get(pixmap, 0, 0, kWidth, kHeight, 0x08, XYPixmap, shmseg, 0));
  EXPECT_EQ(segment.data()[0], 0);
  // No plane: nothing written, size 0.
  std::memset(segment.data(), 0xee, 64);
  p = s().Ask(s().Get(pixmap, 0, 0, kWidth, kHeight, 0, XYPixmap, shmseg, 0));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(12), 0u);
  EXPECT_EQ(segment.data()[0], 0xee);

  // A window answers with its visual.
  p = s().Ask(s().Get(s().root(), 0, 0, 4, 4, 0xffffffff, ZPixmap, shmseg, 0));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card32(8), s().setup().roots[0].rootVisual);
}

// A shared pixmap's pixels are the segment's memory, both ways, and stay
// mapped after the client detached its segment ID.
TEST_P(ShmWire, SharedPixmapIsTheSegmentsMemory) {
  constexpr uint16_t kWidth = 16, kHeight = 8;
  constexpr uint32_t kOffset = 256;
  TestSegment segment(kOffset + kWidth * 4 * kHeight);
  ASSERT_TRUE(segment.ok());
  const std::vector<uint8_t> image = Pattern(kWidth * 4 * kHeight, 9);
  std::memcpy(segment.data() + kOffset, image.data(), image.size());
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t pixmap = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().CreatePixmap(pixmap, s().root(), kWidth, kHeight, 24, shmseg, kOffset)), Success);
  EXPECT_EQ(s().CoreImage(pixmap, kWidth, kHeight), image);

  // The client writes, the server sees it.
  segment.data()[kOffset] = 0x77;
  EXPECT_EQ(s().CoreImage(pixmap, kWidth, kHeight)[0], 0x77);
  // The server draws, the client sees it.
  const uint32_t gc = s().Gc(pixmap);
  ASSERT_EQ(s().ErrorOf(s().Shm(2).put32(shmseg)), Success) << "detached: the pixmap keeps the memory";
  ASSERT_EQ(s().Fill(pixmap, gc, 0xabcdef, kWidth, kHeight), Success);
  uint32_t pixel;
  std::memcpy(&pixel, segment.data() + kOffset + image.size() - 4, 4);
  EXPECT_EQ(pixel & 0xffffff, 0xabcdefu);
  EXPECT_EQ(s().ErrorOf(s().c().request(X_FreePixmap).put32(pixmap)), Success);
  EXPECT_EQ(s().ErrorOf(s().c().request(X_FreeGC).put32(gc)), Success);
}

TEST_P(ShmWire, RequestsAreRefusedWithTheirErrors) {
  constexpr uint32_t kSize = 64 * 4 * 32;  // 32 rows of 64 depth-24 pixels
  TestSegment segment(kSize);
  TestSegment readOnlySegment(4096);
  ASSERT_TRUE(segment.ok() && readOnlySegment.ok());
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t readOnly = s().Attached(readOnlySegment, 1);
  ASSERT_NE(shmseg, 0u);
  ASSERT_NE(readOnly, 0u);
  const uint32_t pixmap = s().Pixmap(64, 32, 24);
  const uint32_t gc = s().Gc(pixmap);
  const uint32_t bitmap = s().Pixmap(8, 8, 1);
  const uint32_t free = s().NewId();
  const int badShmSeg = s().badShmSeg();
  auto put = [&](ShmClient::PutImage p) { return s().Put(p); };
  const ShmClient::PutImage whole{pixmap, gc, 64, 32, 0, 0, 64, 32, 0, 0, 24, ZPixmap, 0, shmseg, 0};
  auto with = [&](auto change) {
    ShmClient::PutImage p = whole;
    change(p);
    return put(p);
  };
  struct Case {
    const char* name;
    Request request;
    int error;
    uint32_t value;  // checked for BadValue, BadShmSeg, BadIDChoice and BadDrawable
  };
  const Case cases[] = {
      {"minor opcode 6", s().Shm(6), BadRequest, 0},
      {"QueryVersion too long", s().Shm(0).put32(0), BadLength, 0},
      {"Attach too short", s().Shm(1).put32(s().NewId()).put32(segment.id()), BadLength, 0},
      {"Attach of an ID in use", s().Attach(shmseg, segment.id()), BadIDChoice, shmseg},
      {"Attach with readOnly 2", s().Attach(free, segment.id(), 2), BadValue, 2},
      {"Attach of no segment", s().Attach(free, 0x7fff0001), BadAccess, 0},
      {"Attach read-write of a read-only segment", s().Attach(free, readOnlySegment.id(), 0), BadAccess, 0},
      {"Detach of no segment", s().Shm(2).put32(free), badShmSeg, free},
      {"PutImage on no segment", with([&](auto& p) { p.shmseg = free; }), badShmSeg, free},
      {"PutImage at an offset not a multiple of 4", with([](auto& p) { p.offset = 6; }), BadValue, 6},
      {"PutImage at an offset past the end", with([](auto& p) { p.offset = 0xfffffffc; }), BadValue, 0xfffffffc},
      {"PutImage with sendEvent 2", with([](auto& p) { p.sendEvent = 2; }), BadValue, 2},
      {"PutImage ending at the segment's end", with([](auto& p) { p.totalHeight = 16, p.srcHeight = 16, p.offset = kSize / 2; }),
       Success, 0},
      {"PutImage one row past the end", with([](auto& p) { p.totalHeight = 17, p.srcHeight = 16, p.offset = kSize / 2; }),
       BadAccess, 0},
      {"PutImage of an image of 4 GiB", with([](auto& p) { p.totalWidth = 65535, p.totalHeight = 65535; }), BadAccess,
       0},
      {"PutImage with srcX past the width", with([](auto& p) { p.totalWidth = 8, p.totalHeight = 2, p.srcX = 9; }),
       BadValue, 9},
      {"PutImage with srcY past the height", with([](auto& p) { p.totalWidth = 8, p.totalHeight = 2, p.srcX = 0, p.srcY = 3; }),
       BadValue, 3},
      {"PutImage with srcWidth past the width", with([](auto& p) { p.totalWidth = 8, p.totalHeight = 2, p.srcX = 4, p.srcWidth = 5; }),
       BadValue, 5},
      {"PutImage with srcHeight past the height",
       with([](auto& p) { p.totalWidth = 8, p.totalHeight = 2, p.srcWidth = 8, p.srcY = 1, p.srcHeight = 2; }), BadValue, 2},
      {"PutImage of format 3", with([](auto& p) { p.format = 3; }), BadValue, 3},
      {"PutImage of a bitmap at depth 24", with([](auto& p) { p.format = XYBitmap; }), BadMatch, 0},
      {"PutImage of depth 1 pixels on depth 24", with([](auto& p) { p.depth = 1; }), BadMatch, 0},
      {"PutImage with a GC of another depth", with([&](auto& p) { p.drawable = bitmap; }), BadMatch, 0},
      {"PutImage on no drawable", with([&](auto& p) { p.drawable = free; }), BadDrawable, free},
      {"PutImage too long", with([](auto&) {}).put32(0), BadLength, 0},
      {"GetImage of format 0", s().Get(pixmap, 0, 0, 8, 8, ~0u, XYBitmap, free, 0), BadValue, 0},
      {"GetImage of no drawable", s().Get(free, 0, 0, 8, 8, ~0u, ZPixmap, shmseg, 0), BadDrawable, free},
      {"GetImage into no segment", s().Get(pixmap, 0, 0, 8, 8, ~0u, ZPixmap, free, 0), badShmSeg, free},
      {"GetImage into a read-only segment", s().Get(pixmap, 0, 0, 8, 8, ~0u, ZPixmap, readOnly, 0), BadAccess, 0},
      {"GetImage past the pixmap", s().Get(pixmap, 60, 0, 8, 8, ~0u, ZPixmap, shmseg, 0), BadMatch, 0},
      {"GetImage past the segment", s().Get(pixmap, 0, 0, 64, 32, ~0u, ZPixmap, shmseg, 4), BadAccess, 0},
      {"GetImage at an odd offset", s().Get(pixmap, 0, 0, 1, 1, ~0u, ZPixmap, shmseg, 2), BadValue, 2},
      {"CreatePixmap of an ID in use", s().CreatePixmap(pixmap, pixmap, 8, 8, 24, shmseg, 0), BadIDChoice, pixmap},
      {"CreatePixmap on no drawable", s().CreatePixmap(free, free + 1, 8, 8, 24, shmseg, 0), BadDrawable, free + 1},
      {"CreatePixmap of width 0", s().CreatePixmap(free, pixmap, 0, 8, 24, shmseg, 0), BadValue, 0},
      {"CreatePixmap of depth 7", s().CreatePixmap(free, pixmap, 8, 8, 7, shmseg, 0), BadValue, 7},
      {"CreatePixmap in a read-only segment", s().CreatePixmap(free, pixmap, 8, 8, 24, readOnly, 0), BadAccess, 0},
      {"CreatePixmap past the segment", s().CreatePixmap(free, pixmap, 64, 33, 24, shmseg, 0), BadAccess, 0},
      {"CreatePixmap too short", s().Shm(5).put32(free), BadLength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t value = 0;
    EXPECT_EQ(s().ErrorOf(c.request, &value), c.error);
    if (c.error == BadValue || c.error == badShmSeg || c.error == BadIDChoice || c.error == BadDrawable) {
      EXPECT_EQ(value, c.value);
    }
  }
}

// Requests of every shape over a small segment that ends on a page boundary
// (the next page unmapped in the server): whatever they answer, the server
// (built with the address sanitizer) reads and writes only the segment, and
// stays up.
TEST_P(ShmWire, RequestsOfEveryShapeStayInsideTheSegment) {
  constexpr uint32_t kSize = 4096 - 16;  // header and data fill one page
  TestSegment segment(kSize);
  ASSERT_TRUE(segment.ok());
  std::memset(segment.data(), 0xa5, kSize);
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t pixmap = s().Pixmap(40, 40, 24);
  const uint32_t bitmap = s().Pixmap(40, 40, 1);
  const uint32_t gc = s().Gc(pixmap), bitmapGc = s().Gc(bitmap);
  uint32_t seed = 12345;
  auto next = [&](uint32_t range) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % range;
  };
  int answered = 0;
  for (int i = 0; i < 400; i++) {
    const bool onBitmap = next(3) == 0;
    const uint8_t format = onBitmap ? static_cast<uint8_t>(next(2)) : static_cast<uint8_t>(1 + next(2));
    const auto totalWidth = static_cast<uint16_t>(next(48)), totalHeight = static_cast<uint16_t>(next(48));
    const auto srcX = static_cast<uint16_t>(next(totalWidth + 2)), srcY = static_cast<uint16_t>(next(totalHeight + 2));
    const auto srcWidth = static_cast<uint16_t>(next(totalWidth + 2)), srcHeight = static_cast<uint16_t>(next(totalHeight + 2));
    const uint32_t offset = 4 * next(kSize / 4 + 2);
    const int kind = static_cast<int>(next(3));
    Request r = kind == 0   ? s().Put({onBitmap ? bitmap : pixmap, onBitmap ? bitmapGc : gc, totalWidth, totalHeight, srcX,
                                     srcY, srcWidth, srcHeight, static_cast<int16_t>(int(next(50)) - 5),
                                     static_cast<int16_t>(int(next(50)) - 5), static_cast<uint8_t>(onBitmap ? 1 : 24), format,
                                     0, shmseg, offset})
                : kind == 1 ? s().Get(onBitmap ? bitmap : pixmap, static_cast<int16_t>(next(44)) - 2,
                                     static_cast<int16_t>(next(44)) - 2, srcWidth, srcHeight, next(2) ? ~0u : 0x5a5a,
                                     static_cast<uint8_t>(1 + next(2)), shmseg, offset)
                            : s().CreatePixmap(s().NewId(), pixmap, totalWidth, totalHeight,
                                               static_cast<uint8_t>(next(2) ? 24 : 1), shmseg, offset);
    const int error = s().ErrorOf(r);
    ASSERT_GE(error, 0) << "request " << i << " lost the connection";
    answered += error == Success;
  }
  EXPECT_GT(answered, 40) << "enough of them did something";
  EXPECT_TRUE(server_->running());
}

// A second client attaching the same segment shares the server's mapping;
// the segment stays until the last of them detaches.
TEST_P(ShmWire, ClientsShareOneSegment) {
  TestSegment segment(4096);
  ASSERT_TRUE(segment.ok());
  ShmClient other(GetParam() == ByteOrder::LSBFirst ? ByteOrder::MSBFirst : ByteOrder::LSBFirst);
  ASSERT_TRUE(other.Connect(server_->display()));
  const uint32_t mine = s().Attached(segment);
  const uint32_t theirs = other.Attached(segment);
  ASSERT_NE(mine, 0u);
  ASSERT_NE(theirs, 0u);
  ASSERT_EQ(s().ErrorOf(s().Shm(2).put32(mine)), Success);
  segment.data()[0] = 0x42;
  const uint32_t pixmap = other.Pixmap(1, 1, 24);
  Packet p = other.Ask(other.Get(pixmap, 0, 0, 1, 1, ~0u, ZPixmap, theirs, 0));
  ASSERT_TRUE(p.isReply()) << "the other client's ID still names the segment";
  EXPECT_EQ(segment.data()[0], 0) << "the new pixmap's pixel was written";
}

// A segment's name, once removed, may be taken by another object of the same
// id (by anyone who can create objects): attaching that id then reaches the
// new object, never the memory of the one the name named before.
TEST_P(ShmWire, ANameTakenOverByAnotherObjectIsAnotherSegment) {
  TestSegment first(4096);
  ASSERT_TRUE(first.ok());
  std::memset(first.data(), 0xee, first.size());
  ASSERT_NE(s().Attached(first), 0u);
  ASSERT_EQ(XShmEmulatedShmctl(static_cast<int>(first.id()), IPC_RMID, nullptr), 0);

  char name[32];
  ShmEmulatedName(static_cast<int>(first.id()), name);
  const int fd = shm_open(name, O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const ShmEmulationHeader header{ShmEmulationMagic, static_cast<int32_t>(first.id()), 4096, 0};
  ASSERT_EQ(ftruncate(fd, 16 + 4096), 0);
  ASSERT_EQ(pwrite(fd, &header, sizeof(header), 0), static_cast<ssize_t>(sizeof(header)));
  void* mapped = mmap(nullptr, 16 + 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  const uint8_t* second = static_cast<uint8_t*>(mapped) + 16;

  ShmClient other(GetParam());
  ASSERT_TRUE(other.Connect(server_->display()));
  const uint32_t theirs = other.Attached(first);
  EXPECT_NE(theirs, 0u);
  const uint32_t pixmap = other.Pixmap(4, 4, 24);
  ASSERT_EQ(other.Fill(pixmap, other.Gc(pixmap), 0x123456, 4, 4), Success);
  EXPECT_TRUE(other.Ask(other.Get(pixmap, 0, 0, 4, 4, ~0u, ZPixmap, theirs, 0)).isReply());
  EXPECT_EQ(second[0], 0x56) << "the new object got the image";
  EXPECT_EQ(first.data()[0], 0xee) << "the first object's memory was not reached";
  munmap(mapped, 16 + 4096);
  shm_unlink(name);
}

// A client may cut its object at any time, even while the server holds it
// mapped: image requests beyond the new end are refused, and drawing into
// a shared pixmap whose memory went away reaches nothing of the client's
// and does not bring the server down.
TEST_P(ShmWire, ASegmentShrunkUnderTheServerIsRefusedAndNeverFaults) {
  constexpr uint16_t kSide = 64;
  constexpr uint32_t kBytes = kSide * kSide * 4;
  TestSegment segment(kBytes);
  ASSERT_TRUE(segment.ok());
  const uint32_t shmseg = s().Attached(segment);
  const uint32_t shared = s().NewId();
  ASSERT_EQ(s().ErrorOf(s().CreatePixmap(shared, s().root(), kSide, kSide, 24, shmseg, 0)), Success);
  const uint32_t pixmap = s().Pixmap(kSide, kSide, 24);
  const uint32_t gc = s().Gc(pixmap);
  const uint32_t sharedGc = s().Gc(shared);

  ASSERT_TRUE(segment.Shrink(1024));
  EXPECT_EQ(s().ErrorOf(s().Put({pixmap, gc, kSide, kSide, 0, 0, kSide, kSide, 0, 0, 24, ZPixmap, 0, shmseg, 0})),
            BadAccess);
  EXPECT_EQ(s().ErrorOf(s().Get(pixmap, 0, 0, kSide, kSide, ~0u, ZPixmap, shmseg, 0)), BadAccess);
  EXPECT_EQ(s().ErrorOf(s().Put({pixmap, gc, 8, 8, 0, 0, 8, 8, 0, 0, 24, ZPixmap, 0, shmseg, 0})), Success)
      << "what is left of the segment still serves";
  EXPECT_EQ(s().ErrorOf(s().Get(pixmap, 0, 0, 8, 8, ~0u, ZPixmap, shmseg, 0)), Success);

  EXPECT_EQ(s().Fill(shared, sharedGc, 0x00ff00, kSide, kSide), Success);
  const std::vector<uint8_t> got = s().CoreImage(shared, kSide, kSide);
  ASSERT_EQ(got.size(), kBytes) << "the server still answers";
  EXPECT_EQ(s().ErrorOf(s().c().request(X_FreePixmap).put32(shared)), Success);
  EXPECT_EQ(s().ErrorOf(s().Shm(2).put32(shmseg)), Success);
  EXPECT_TRUE(server_->running());
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ShmWire, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? "LSBFirst" : "MSBFirst";
                         });

// ---- The product's rootless mode ----------------------------------------------------------

// Top-level windows are frames of the window library there: images reach
// them from a segment and come back into one.
class ShmRootless : public ShmSuite {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "-rootless";
    StartSharedServer(options);
  }
};

TEST_F(ShmRootless, ImagesReachAFrameAndComeBack) {
  constexpr uint16_t kWidth = 32, kHeight = 24;
  constexpr uint32_t kBytes = kWidth * 4 * kHeight;
  ShmClient s(ByteOrder::LSBFirst);
  ASSERT_TRUE(s.Connect(server_->display()));
  TestSegment segment(2 * kBytes);
  ASSERT_TRUE(segment.ok());
  const std::vector<uint8_t> image = Pattern(kBytes, 5);
  std::memcpy(segment.data(), image.data(), kBytes);
  const uint32_t shmseg = s.Attached(segment);
  ASSERT_NE(shmseg, 0u);
  const uint32_t window = s.NewId();
  Request create = s.c().request(X_CreateWindow, 24).put32(window).put32(s.root()).put16(50).put16(60);
  ASSERT_EQ(s.ErrorOf(create.put16(kWidth).put16(kHeight).put16(0).put16(InputOutput).put32(0).put32(0)), Success);
  ASSERT_EQ(s.ErrorOf(s.c().request(X_MapWindow).put32(window)), Success);
  const uint32_t gc = s.Gc(window);
  ASSERT_EQ(s.ErrorOf(s.Put({window, gc, kWidth, kHeight, 0, 0, kWidth, kHeight, 0, 0, 24, ZPixmap, 0, shmseg, 0})),
            Success);
  EXPECT_EQ(s.CoreImage(window, kWidth, kHeight), image);
  Packet p = s.Ask(s.Get(window, 0, 0, kWidth, kHeight, ~0u, ZPixmap, shmseg, kBytes));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(std::memcmp(segment.data() + kBytes, image.data(), kBytes), 0);
}

// ---- Stock clients ---------------------------------------------------------------------

// Stock clients make System V segments, which are not the emulation's: their
// attach is refused with BadAccess and they go on without shared memory.
TEST_F(ShmSuite, StockClientsOfSystemVSegmentsAreRefusedAndGoOn) {
  CommandResult info = server_->run({"xdpyinfo", "-ext", "MIT-SHM"});
  EXPECT_EQ(info.exitCode(), 0) << info.describe() << info.err;
  EXPECT_NE(info.out.find("MIT-SHM version 1.1"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("shared pixmaps: yes, format: 2"), std::string::npos) << info.out;

  CommandResult perf = server_->run({"x11perf", "-repeat", "1", "-reps", "5", "-shmput10", "-shmget10"});
  EXPECT_EQ(perf.exitCode(), 0) << perf.describe() << perf.err;
  EXPECT_NE(perf.err.find("failed to attach shared memory"), std::string::npos) << perf.err;
  EXPECT_TRUE(server_->running());
}

// ---- Server resets ----------------------------------------------------------------------

// Whether the process maps the segment's object.
bool Maps(pid_t pid, const TestSegment& segment) {
  char name[32];
  ShmEmulatedName(static_cast<int>(segment.id()), name);
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

class ShmReset : public OwnServerTest {};

// A reset lets go of every segment, those under shared pixmaps of clients
// whose resources outlive them included, and the next generation serves
// segments again.
TEST_F(ShmReset, ResetDetachesEverySegment) {
  for (uint8_t closeDownMode : {uint8_t{DestroyAll}, uint8_t{RetainPermanent}}) {
    SCOPED_TRACE(closeDownMode);
    TestSegment segment(4096);
    ASSERT_TRUE(segment.ok());
    ShmClient before(ByteOrder::MSBFirst);
    ASSERT_TRUE(before.Connect(server_.display()));
    ASSERT_EQ(before.ErrorOf(before.c().request(X_SetCloseDownMode, closeDownMode)), Success);
    const uint32_t shmseg = before.Attached(segment);
    ASSERT_NE(shmseg, 0u);
    ASSERT_EQ(before.ErrorOf(before.CreatePixmap(before.NewId(), before.root(), 8, 8, 24, shmseg, 0)), Success);
    ASSERT_TRUE(Maps(server_.pid(), segment));

    ASSERT_EQ(kill(server_.pid(), SIGHUP), 0);
    ASSERT_TRUE(before.c().waitForClose());
    ShmClient after(ByteOrder::LSBFirst);
    ASSERT_TRUE(after.Connect(server_.display())) << "the next generation has MIT-SHM";
    EXPECT_FALSE(Maps(server_.pid(), segment));
    const uint32_t again = after.Attached(segment);
    ASSERT_NE(again, 0u);
    const uint32_t pixmap = after.Pixmap(8, 8, 24);
    EXPECT_EQ(after.ErrorOf(after.Put({pixmap, after.Gc(pixmap), 8, 8, 0, 0, 8, 8, 0, 0, 24, ZPixmap, 0, again, 0})),
              Success);
  }
}

// ---- Another user's clients ----------------------------------------------------------

// The peer credentials of the connection decide, as System V permissions do.
// The clients run in a child that took another user's identity; the test
// needs root for that.
class ShmCredentials : public ShmSuite {
 protected:
  static constexpr uid_t kOther = 65534;
  static constexpr gid_t kOtherGroup = 65534;

  // The server's socket is its owner's alone; here another user may reach it.
  static void SetUpTestSuite() {
    ShmSuite::SetUpTestSuite();
    if (server_) chmod(server_->socketPath().c_str(), 0777);
  }

  // The error of the attach by a client running as kOther, or -1.
  int AttachAsOther(const TestSegment& segment, uint8_t readOnly) {
    const pid_t child = fork();
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kOtherGroup) != 0 || setuid(kOther) != 0) _exit(200);
      ShmClient client(ByteOrder::LSBFirst);
      if (!client.Connect(server_->display())) _exit(201);
      const int error = client.ErrorOf(client.Attach(client.NewId(), segment.id(), readOnly));
      _exit(error < 0 ? 202 : error);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
};

TEST_F(ShmCredentials, AnotherUsersClientNeedsThePermissionBits) {
  if (geteuid() != 0) GTEST_SKIP() << "taking another user's identity needs root";
  struct Case {
    const char* name;
    int mode;
    uid_t owner;
    gid_t group;
    uint8_t readOnly;
    int error;
  };
  const Case cases[] = {
      {"root's segment, mode 0600", 0600, 0, 0, 0, BadAccess},
      {"root's segment, mode 0600, read-only", 0600, 0, 0, 1, BadAccess},
      {"others may read and write", 0606, 0, 0, 0, Success},
      {"others may only read: read-only", 0604, 0, 0, 1, Success},
      {"others may only read: read-write", 0604, 0, 0, 0, BadAccess},
      {"the client's group may read and write", 0660, 0, kOtherGroup, 0, Success},
      {"the client's group may not, others may", 0606, 0, kOtherGroup, 0, BadAccess},
      {"the client's own segment, mode 0600", 0600, kOther, 0, 0, Success},
      {"the client's own segment, mode 0066", 0066, kOther, 0, 0, BadAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestSegment segment(4096, c.mode);
    ASSERT_TRUE(segment.ok());
    ASSERT_TRUE(segment.Chown(c.owner, c.group));
    EXPECT_EQ(AttachAsOther(segment, c.readOnly), c.error);
  }
}

}  // namespace
}  // namespace hwtest
