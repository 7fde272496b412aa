// DOUBLE-BUFFER on the wire, from clients of either byte order: back
// buffers drawn through every drawing request, swaps with each swap action
// (the front read back from the screen the headless mode keeps), buffers
// that follow their window's size, position and destruction, and every
// request's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

enum : uint8_t {
  GetVersion = 0,
  AllocateBackBufferName = 1,
  DeallocateBackBufferName = 2,
  SwapBuffers = 3,
  BeginIdiom = 4,
  EndIdiom = 5,
  GetVisualInfo = 6,
  GetBackBufferAttributes = 7,
};
enum : uint8_t { Undefined = 0, Background = 1, Untouched = 2, Copied = 3 };

constexpr uint32_t kBlue = 0x0000FF, kGreen = 0x00FF00, kRed = 0xFF0000, kBlack = 0;
constexpr uint16_t kSize = 16;

// A raw client with DOUBLE-BUFFER's opcode and error base, and helpers for
// the few core requests the tests need.
class DbeClient : public RawClient {
 public:
  using RawClient::RawClient;

  bool Start(int display) {
    if (!connectDisplay(display) || !handshake(&setup)) return false;
    const std::string name = "DOUBLE-BUFFER";
    Packet ext = Ask(request(X_QueryExtension).put16(static_cast<uint16_t>(name.size())).put16(0).putString(name).pad());
    if (!ext.isReply() || !ext.card8(8)) return false;
    major = ext.card8(9);
    badBuffer = ext.card8(11);
    return true;
  }

  Packet Ask(const Request& r) { return readReplyOrError(static_cast<uint16_t>(send(r))); }
  int ErrorOf(const Request& r, uint32_t* value = nullptr) { return errorOf(r.encode(), value); }
  Request Dbe(uint8_t minor) const { return request(major, minor); }
  uint32_t NewId() { return setup.ridBase + nextId++; }
  uint32_t Root() const { return setup.roots[0].root; }

  // A mapped top-level window with a background pixel (and more values
  // after it, in mask order).
  uint32_t Window(int16_t x, int16_t y, uint16_t w, uint16_t h, uint32_t background, uint32_t extraMask = 0,
                  std::vector<uint32_t> extra = {}, uint16_t windowClass = 1) {
    const uint32_t id = NewId();
    Request r = request(X_CreateWindow, 0).put32(id).put32(Root()).put16(static_cast<uint16_t>(x));
    r.put16(static_cast<uint16_t>(y)).put16(w).put16(h).put16(0).put16(windowClass).put32(0);
    if (windowClass == 1) {
      r.put32(CWBackPixel | extraMask).put32(background);
      for (uint32_t v : extra) r.put32(v);
    } else {
      r.put32(0);
    }
    send(r);
    send(request(X_MapWindow).put32(id));
    return id;
  }
  uint32_t Gc(uint32_t drawable, uint32_t foreground) {
    const uint32_t id = NewId();
    send(request(X_CreateGC).put32(id).put32(drawable).put32(GCForeground).put32(foreground));
    return id;
  }
  void Fill(uint32_t drawable, uint32_t gc, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    send(request(X_PolyFillRectangle).put32(drawable).put32(gc).put16(static_cast<uint16_t>(x))
             .put16(static_cast<uint16_t>(y)).put16(w).put16(h));
  }
  int Allocate(uint32_t window, uint32_t buffer, uint8_t action = Undefined) {
    return ErrorOf(Dbe(AllocateBackBufferName).put32(window).put32(buffer).put8(action).put8(0).put16(0));
  }
  Request Swap(const std::vector<std::pair<uint32_t, uint8_t>>& infos) const {
    Request r = Dbe(SwapBuffers).put32(static_cast<uint32_t>(infos.size()));
    for (auto [window, action] : infos) r.put32(window).put8(action).put8(0).put16(0);
    return r;
  }

  // The low 24 bits of each pixel of a box of a drawable, row by row;
  // empty when GetImage fails.
  std::vector<uint32_t> Pixels(uint32_t drawable, int16_t x, int16_t y, uint16_t w, uint16_t h) {
    Packet p = Ask(request(X_GetImage, 2).put32(drawable).put16(static_cast<uint16_t>(x)).put16(static_cast<uint16_t>(y))
                       .put16(w).put16(h).put32(0xFFFFFFFF));
    if (!p.isReply() || p.replyLength() != uint32_t{w} * h) return {};
    std::vector<uint32_t> out;
    for (size_t i = 0; i < size_t{w} * h; i++) {
      const uint8_t* b = p.bytes.data() + 32 + 4 * i;
      const uint32_t v = setup.imageByteOrder == 0 ? b[0] | b[1] << 8 | b[2] << 16 : b[3] | b[2] << 8 | b[1] << 16;
      out.push_back(v);
    }
    return out;
  }
  // What the screen shows over the window at (x, y).
  std::vector<uint32_t> Front(int16_t x, int16_t y, uint16_t w = kSize, uint16_t h = kSize) {
    return Pixels(Root(), x, y, w, h);
  }

  SetupInfo setup;
  uint8_t major = 0;
  uint8_t badBuffer = 0;
  uint32_t nextId = 1;
};

std::vector<uint32_t> All(uint32_t pixel, size_t count = size_t{kSize} * kSize) {
  return std::vector<uint32_t>(count, pixel);
}

size_t CountOf(const std::vector<uint32_t>& pixels, uint32_t pixel) {
  return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), pixel));
}

class Dbe : public SharedServerSuite, public testing::WithParamInterface<ByteOrder> {
 protected:
  void SetUp() override { ASSERT_TRUE(c_.Start(server_->display())) << c_.error(); }

  DbeClient c_{GetParam()};
};

TEST_P(Dbe, VersionAndVisuals) {
  Packet v = c_.Ask(c_.Dbe(GetVersion).put8(1).put8(0).put16(0));
  ASSERT_TRUE(v.isReply());
  EXPECT_EQ(v.card8(8), 1);
  EXPECT_EQ(v.card8(9), 0);

  // No drawable: every screen; the root visual among the screen's visuals.
  Packet all = c_.Ask(c_.Dbe(GetVisualInfo).put32(0));
  ASSERT_TRUE(all.isReply());
  ASSERT_EQ(all.card32(8), 1u);
  const uint32_t count = all.card32(32);
  size_t rootVisuals = 0, visuals = 0;
  for (const DepthInfo& depth : c_.setup.roots[0].depths) visuals += depth.visuals.size();
  EXPECT_EQ(count, visuals);
  EXPECT_EQ(all.replyLength(), 1 + 2 * count);
  for (uint32_t i = 0; i < count; i++) {
    if (all.card32(36 + 8 * i) != c_.setup.roots[0].rootVisual) continue;
    rootVisuals++;
    EXPECT_EQ(all.card8(40 + 8 * i), c_.setup.roots[0].rootDepth);
  }
  EXPECT_EQ(rootVisuals, 1u);

  // One entry per drawable named, a back buffer among them.
  const uint32_t window = c_.Window(0, 0, kSize, kSize, kBlue);
  const uint32_t buffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, buffer), Success);
  Packet two = c_.Ask(c_.Dbe(GetVisualInfo).put32(2).put32(window).put32(buffer));
  ASSERT_TRUE(two.isReply());
  EXPECT_EQ(two.card32(8), 2u);
  EXPECT_EQ(two.replyLength(), 2 * (1 + 2 * count));
  EXPECT_EQ(two.card32(32 + 4 + 8 * count), count);

  uint32_t value = 0;
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(GetVisualInfo).put32(2).put32(window).put32(0x3FFFFF), &value), BadDrawable);
  EXPECT_EQ(value, 0x3FFFFFu);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(GetVisualInfo).put32(2).put32(window)), BadLength);
}

// After each swap the screen shows what the back buffer held; the back
// buffer then holds what the action says, which a second swap (Copied)
// brings to the screen.
TEST_P(Dbe, EachSwapActionShowsTheBackBufferAndLeavesWhatItSays) {
  struct Case {
    uint8_t action;
    uint32_t backAfter;  // 0xFFFFFFFF: anything
  };
  const Case cases[] = {
      {Undefined, 0xFFFFFFFF},
      {Background, kBlue},
      {Untouched, kGreen},  // what the window showed
      {Copied, kRed},       // what was swapped
  };
  int16_t x = 20;
  for (const Case& k : cases) {
    SCOPED_TRACE("swap action " + std::to_string(k.action));
    const uint32_t window = c_.Window(x, 20, kSize, kSize, kBlue);
    const uint32_t buffer = c_.NewId();
    ASSERT_EQ(c_.Allocate(window, buffer, k.action), Success);
    EXPECT_EQ(c_.Pixels(buffer, 0, 0, kSize, kSize), All(kBlue)) << "a new back buffer shows the background";
    c_.Fill(window, c_.Gc(window, kGreen), 0, 0, kSize, kSize);
    c_.Fill(buffer, c_.Gc(buffer, kRed), 0, 0, kSize, kSize);
    ASSERT_EQ(c_.Front(x, 20), All(kGreen)) << "drawing to the back buffer leaves the front alone";

    ASSERT_EQ(c_.ErrorOf(c_.Swap({{window, k.action}})), Success);
    EXPECT_EQ(c_.Front(x, 20), All(kRed));
    if (k.backAfter != 0xFFFFFFFF) {
      EXPECT_EQ(c_.Pixels(buffer, 0, 0, kSize, kSize), All(k.backAfter));
      ASSERT_EQ(c_.ErrorOf(c_.Swap({{window, Copied}})), Success);
      EXPECT_EQ(c_.Front(x, 20), All(k.backAfter));
    }
    x += kSize + 4;
  }
}

// Several windows in one request, each with its own action.
TEST_P(Dbe, OneRequestSwapsSeveralWindows) {
  std::vector<uint32_t> windows, buffers;
  std::vector<std::pair<uint32_t, uint8_t>> infos;
  const uint32_t colours[] = {kRed, kGreen, kBlack};
  for (int i = 0; i < 3; i++) {
    windows.push_back(c_.Window(static_cast<int16_t>(100 + 20 * i), 100, kSize, kSize, kBlue));
    buffers.push_back(c_.NewId());
    ASSERT_EQ(c_.Allocate(windows[i], buffers[i]), Success);
    c_.Fill(buffers[i], c_.Gc(windows[i], colours[i]), 0, 0, kSize, kSize);
    infos.push_back({windows[i], static_cast<uint8_t>(i == 1 ? Background : Copied)});
  }
  ASSERT_EQ(c_.ErrorOf(c_.Swap(infos)), Success);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(c_.Front(static_cast<int16_t>(100 + 20 * i), 100), All(colours[i])) << i;
    EXPECT_EQ(c_.Pixels(buffers[i], 0, 0, kSize, kSize), All(i == 1 ? kBlue : colours[i])) << i;
  }
}

// A back buffer is a drawable to every request that draws, reads or
// copies; the front sees none of it until a swap.
TEST_P(Dbe, EveryDrawingRequestDrawsIntoTheBackBuffer) {
  const uint32_t window = c_.Window(200, 20, kSize, kSize, kBlue);
  const uint32_t buffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, buffer), Success);
  const uint32_t gc = c_.Gc(buffer, kRed);  // a GC made on the buffer
  const uint32_t clear = c_.Gc(window, kBlue);
  const uint32_t red = c_.NewId();  // a red pixmap to copy from
  c_.send(c_.request(X_CreatePixmap, c_.setup.roots[0].rootDepth).put32(red).put32(window).put16(4).put16(4));
  c_.Fill(red, gc, 0, 0, 4, 4);
  std::vector<uint8_t> image;
  for (int i = 0; i < 4; i++)
    for (uint8_t b : c_.setup.imageByteOrder == 0 ? std::vector<uint8_t>{0, 0, 0xFF, 0} : std::vector<uint8_t>{0, 0xFF, 0, 0})
      image.push_back(b);

  auto geometry = c_.Ask(c_.request(X_GetGeometry).put32(buffer));
  ASSERT_TRUE(geometry.isReply());
  EXPECT_EQ(geometry.card16(12), 0);  // x
  EXPECT_EQ(geometry.card16(14), 0);  // y
  EXPECT_EQ(geometry.card16(16), kSize);
  EXPECT_EQ(geometry.card16(18), kSize);
  EXPECT_EQ(geometry.card16(20), 0);  // border

  struct Case {
    const char* name;
    Request request;
  };
  const Case cases[] = {
      {"PolyPoint", c_.request(X_PolyPoint, 0).put32(buffer).put32(gc).put16(5).put16(5)},
      {"PolyLine", c_.request(X_PolyLine, 0).put32(buffer).put32(gc).put16(1).put16(5).put16(12).put16(5)},
      {"PolySegment", c_.request(X_PolySegment).put32(buffer).put32(gc).put16(1).put16(5).put16(12).put16(9)},
      {"PolyRectangle", c_.request(X_PolyRectangle).put32(buffer).put32(gc).put16(2).put16(2).put16(8).put16(8)},
      {"PolyArc", c_.request(X_PolyArc).put32(buffer).put32(gc).put16(2).put16(2).put16(10).put16(10).put16(0)
                      .put16(360 * 64)},
      {"FillPoly", c_.request(X_FillPoly).put32(buffer).put32(gc).put8(0).put8(0).put16(0).put16(1).put16(1)
                       .put16(12).put16(1).put16(6).put16(12)},
      {"PolyFillRectangle", c_.request(X_PolyFillRectangle).put32(buffer).put32(gc).put16(3).put16(3).put16(4)
                                .put16(4)},
      {"PolyFillArc", c_.request(X_PolyFillArc).put32(buffer).put32(gc).put16(2).put16(2).put16(10).put16(10)
                          .put16(0).put16(360 * 64)},
      {"PutImage", c_.request(X_PutImage, 2).put32(buffer).put32(gc).put16(2).put16(2).put16(3).put16(3).put8(0)
                       .put8(c_.setup.roots[0].rootDepth).put16(0).putBytes(image.data(), image.size())},
      {"CopyArea", c_.request(X_CopyArea).put32(red).put32(buffer).put32(gc).put16(0).put16(0).put16(6).put16(6)
                       .put16(4).put16(4)},
      {"CopyPlane", c_.request(X_CopyPlane).put32(red).put32(buffer).put32(gc).put16(0).put16(0).put16(6).put16(6)
                        .put16(4).put16(4).put32(0x800000)},
      {"PolyText8", c_.request(X_PolyText8).put32(buffer).put32(gc).put16(1).put16(12).put8(2).put8(0)
                        .putString("MW").pad()},
      {"ImageText8", c_.request(X_ImageText8, 2).put32(buffer).put32(gc).put16(1).put16(12).putString("MW").pad()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c_.Fill(buffer, clear, 0, 0, kSize, kSize);
    ASSERT_EQ(c_.ErrorOf(k.request), Success);
    EXPECT_GT(CountOf(c_.Pixels(buffer, 0, 0, kSize, kSize), kRed), 0u);
    EXPECT_EQ(CountOf(c_.Front(200, 20), kRed), 0u);
  }
  // Copying out of the back buffer, and the swap that shows the last one.
  const uint32_t copy = c_.NewId();
  c_.send(c_.request(X_CreatePixmap, c_.setup.roots[0].rootDepth).put32(copy).put32(window).put16(kSize).put16(kSize));
  ASSERT_EQ(c_.ErrorOf(c_.request(X_CopyArea).put32(buffer).put32(copy).put32(gc).put32(0).put32(0).put16(kSize)
                           .put16(kSize)),
            Success);
  EXPECT_EQ(c_.Pixels(copy, 0, 0, kSize, kSize), c_.Pixels(buffer, 0, 0, kSize, kSize));
  ASSERT_EQ(c_.ErrorOf(c_.Swap({{window, Copied}})), Success);
  EXPECT_EQ(c_.Front(200, 20), c_.Pixels(buffer, 0, 0, kSize, kSize));
  // A back buffer is no window.
  EXPECT_EQ(c_.ErrorOf(c_.request(X_ClearArea).put32(buffer).put32(0).put32(0)), BadWindow);
  EXPECT_EQ(c_.ErrorOf(c_.request(X_MapWindow).put32(buffer)), BadWindow);
}

// Several names of one back buffer: drawing through either changes the
// same pixels; freeing names one by one leaves the rest working.
TEST_P(Dbe, NamesShareOneBackBuffer) {
  const uint32_t window = c_.Window(20, 60, kSize, kSize, kBlue);
  std::vector<uint32_t> names;
  for (int i = 0; i < 4; i++) {
    names.push_back(c_.NewId());
    ASSERT_EQ(c_.Allocate(window, names.back()), Success);
  }
  c_.Fill(names[2], c_.Gc(window, kRed), 0, 0, kSize, kSize);
  for (uint32_t name : names) {
    EXPECT_EQ(c_.Pixels(name, 0, 0, kSize, kSize), All(kRed));
    Packet a = c_.Ask(c_.Dbe(GetBackBufferAttributes).put32(name));
    ASSERT_TRUE(a.isReply());
    EXPECT_EQ(a.card32(8), window);
  }
  // The Untouched swap exchanges the buffers: every name follows.
  c_.Fill(window, c_.Gc(window, kGreen), 0, 0, kSize, kSize);
  ASSERT_EQ(c_.ErrorOf(c_.Swap({{window, Untouched}})), Success);
  for (uint32_t name : names) EXPECT_EQ(c_.Pixels(name, 0, 0, kSize, kSize), All(kGreen));

  for (size_t i = 0; i < names.size(); i++) {
    ASSERT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName).put32(names[i])), Success);
    uint32_t value = 0;
    EXPECT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName).put32(names[i]), &value), c_.badBuffer);
    EXPECT_EQ(value, names[i]);
    Packet a = c_.Ask(c_.Dbe(GetBackBufferAttributes).put32(names[i]));
    ASSERT_TRUE(a.isReply());
    EXPECT_EQ(a.card32(8), 0u);
    for (size_t j = i + 1; j < names.size(); j++) EXPECT_EQ(c_.Pixels(names[j], 0, 0, kSize, kSize), All(kGreen));
  }
  // The window is no longer double-buffered.
  EXPECT_EQ(c_.ErrorOf(c_.Swap({{window, Copied}})), BadMatch);
}

TEST_P(Dbe, BuffersFollowTheirWindow) {
  constexpr uint32_t NorthWest = 1, Static = 10;
  const uint32_t window = c_.Window(20, 100, kSize, kSize, kBlue, CWBitGravity, {NorthWest});
  const uint32_t buffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, buffer), Success);
  c_.Fill(buffer, c_.Gc(window, kRed), 0, 0, kSize, kSize);

  // Moved only: the contents stay.
  c_.send(c_.request(X_ConfigureWindow).put32(window).put16(0x3).put16(0).put32(40).put32(110));
  EXPECT_EQ(c_.Pixels(buffer, 0, 0, kSize, kSize), All(kRed));
  // Grown: the old contents by the bit gravity, the rest the background.
  c_.send(c_.request(X_ConfigureWindow).put32(window).put16(0xC).put16(0).put32(kSize * 2).put32(kSize));
  Packet g = c_.Ask(c_.request(X_GetGeometry).put32(buffer));
  ASSERT_TRUE(g.isReply());
  EXPECT_EQ(g.card16(16), kSize * 2);
  const std::vector<uint32_t> grown = c_.Pixels(buffer, 0, 0, kSize * 2, kSize);
  ASSERT_EQ(grown.size(), size_t{kSize} * kSize * 2);
  for (int y = 0; y < kSize; y++)
    for (int x = 0; x < kSize * 2; x++)
      ASSERT_EQ(grown[y * kSize * 2 + x], x < kSize ? kRed : kBlue) << x << "," << y;
  // Swapping shows the whole grown buffer.
  ASSERT_EQ(c_.ErrorOf(c_.Swap({{window, Copied}})), Success);
  EXPECT_EQ(c_.Front(40, 110, kSize * 2, kSize), grown);

  // Static gravity keeps the contents where they are on the screen, also
  // after the window moved since its buffers were made.
  const uint32_t fixed = c_.Window(20, 140, kSize, kSize, kBlue, CWBitGravity, {Static});
  const uint32_t fixedBuffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(fixed, fixedBuffer), Success);
  c_.Fill(fixedBuffer, c_.Gc(fixed, kRed), 0, 0, kSize, kSize);
  c_.send(c_.request(X_ConfigureWindow).put32(fixed).put16(0x3).put16(0).put32(60).put32(140));
  c_.send(c_.request(X_ConfigureWindow).put32(fixed).put16(0x4).put16(0).put32(kSize * 2));
  const std::vector<uint32_t> kept = c_.Pixels(fixedBuffer, 0, 0, kSize * 2, kSize);
  ASSERT_EQ(kept.size(), size_t{kSize} * kSize * 2);
  EXPECT_EQ(kept[0], kRed);
  EXPECT_EQ(kept[kSize - 1], kRed);
  EXPECT_EQ(kept[kSize], kBlue);

  // Destroyed: every name goes with the window.
  ASSERT_EQ(c_.ErrorOf(c_.request(X_DestroyWindow).put32(window)), Success);
  uint32_t value = 0;
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName).put32(buffer), &value), c_.badBuffer);
  EXPECT_EQ(value, buffer);
  EXPECT_EQ(c_.ErrorOf(c_.request(X_PolyPoint, 0).put32(buffer).put32(c_.Gc(fixed, kRed)).put32(0)), BadDrawable);
  // And so does a window's parent's destruction.
  const uint32_t parent = c_.Window(20, 180, kSize, kSize, kBlue);
  const uint32_t child = c_.NewId();
  c_.send(c_.request(X_CreateWindow, 0).put32(child).put32(parent).put32(0).put16(4).put16(4).put16(0).put16(1)
              .put32(0).put32(0));
  const uint32_t childBuffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(child, childBuffer), Success);
  ASSERT_EQ(c_.ErrorOf(c_.request(X_DestroyWindow).put32(parent)), Success);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName).put32(childBuffer)), c_.badBuffer);
}

TEST_P(Dbe, AllocationErrorsInOrder) {
  const uint32_t window = c_.Window(0, 200, kSize, kSize, kBlue);
  const uint32_t inputOnly = c_.Window(0, 200, kSize, kSize, 0, 0, {}, 2);
  const uint32_t fresh = c_.NewId();
  struct Case {
    const char* name;
    uint32_t window, buffer;
    uint8_t action;
    int error;
    uint32_t value;  // checked unless 0
  };
  const Case cases[] = {
      {"no window", 0x3FFFF0, fresh, Undefined, BadWindow, 0x3FFFF0},
      {"a buffer is no window", 0, fresh, Undefined, BadWindow, 0},
      {"input-only before a bad action", inputOnly, fresh, 4, BadMatch, 0},
      {"bad action before a bad ID", window, 0x3FFFF0 ^ 0xFFFFF, 4, BadValue, 4},
      {"ID of another client", window, (c_.setup.ridBase ^ 0x400000) | 5, Undefined, BadIDChoice,
       (c_.setup.ridBase ^ 0x400000) | 5},
      {"ID in use", window, window, Undefined, BadIDChoice, window},
  };
  const uint32_t taken = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, taken), Success);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    uint32_t value = 0;
    Request r = c_.Dbe(AllocateBackBufferName).put32(k.window ? k.window : taken).put32(k.buffer).put8(k.action)
                    .put8(0).put16(0);
    EXPECT_EQ(c_.ErrorOf(r, &value), k.error);
    if (k.value) {
      EXPECT_EQ(value, k.value);
    }
  }
  EXPECT_EQ(c_.errorOf(c_.Dbe(AllocateBackBufferName).put32(window).put32(fresh).encodeWithLength(3)), BadLength);
  // None of them left a name behind.
  Packet a = c_.Ask(c_.Dbe(GetBackBufferAttributes).put32(fresh));
  ASSERT_TRUE(a.isReply());
  EXPECT_EQ(a.card32(8), 0u);
  EXPECT_EQ(c_.Allocate(window, fresh, Copied), Success);
}

TEST_P(Dbe, SwapErrorsSwapNothing) {
  const uint32_t window = c_.Window(0, 230, kSize, kSize, kBlue);
  const uint32_t plain = c_.Window(20, 230, kSize, kSize, kBlue);
  const uint32_t buffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, buffer), Success);
  c_.Fill(buffer, c_.Gc(window, kRed), 0, 0, kSize, kSize);
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint8_t>> infos;
    int error;
  };
  const Case cases[] = {
      {"no window", {{window, Copied}, {0x3FFFF0, Copied}}, BadWindow},
      {"not double-buffered", {{window, Copied}, {plain, Copied}}, BadMatch},
      {"named twice", {{window, Copied}, {window, Undefined}}, BadMatch},
      {"named twice before a bad action", {{window, 7}, {window, Copied}}, BadMatch},
      {"bad action", {{window, 4}}, BadValue},
      {"a buffer is no window", {{buffer, Copied}}, BadWindow},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(c_.ErrorOf(c_.Swap(k.infos)), k.error);
    EXPECT_EQ(c_.Front(0, 230), All(kBlue));
  }
  EXPECT_EQ(c_.ErrorOf(c_.Swap({})), Success);
  // A count that disagrees with the length, either way.
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(SwapBuffers).put32(2).put32(window).put32(Copied)), BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(SwapBuffers).put32(1).put32(window).put32(Copied).put32(window).put32(Copied)),
            BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(SwapBuffers)), BadLength);
  EXPECT_EQ(c_.Front(0, 230), All(kBlue));
}

TEST_P(Dbe, IdiomsAndLengths) {
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(BeginIdiom)), Success);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(EndIdiom)), Success);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(EndIdiom).put32(1).put32(2)), Success);  // any length
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(BeginIdiom).put32(0)), BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(GetVersion)), BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName)), BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(GetBackBufferAttributes).put32(0).put32(0)), BadLength);
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(8)), BadRequest);
  // Not a buffer: window None, no error.
  Packet a = c_.Ask(c_.Dbe(GetBackBufferAttributes).put32(c_.Root()));
  ASSERT_TRUE(a.isReply());
  EXPECT_EQ(a.card32(8), 0u);
  uint32_t value = 0;
  EXPECT_EQ(c_.ErrorOf(c_.Dbe(DeallocateBackBufferName).put32(c_.Root()), &value), c_.badBuffer);
  EXPECT_EQ(value, c_.Root());
}

// Requests of every minor opcode with bodies of every short length and
// arbitrary words (a fixed seed) get errors or replies, never a crash.
TEST_P(Dbe, ArbitraryRequestsAreAnswered) {
  const uint32_t window = c_.Window(0, 260, kSize, kSize, kBlue);
  const uint32_t buffer = c_.NewId();
  ASSERT_EQ(c_.Allocate(window, buffer), Success);
  const uint32_t known[] = {window, buffer, c_.Root(), 0, 1, 2, 3, 4, 0xFFFFFFFF, 0x7FFFFFFF};
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint8_t minor = 0; minor <= 8; minor++)
    for (int words = 0; words <= 6; words++)
      for (int round = 0; round < 4; round++) {
        Request r = c_.Dbe(minor);
        for (int w = 0; w < words; w++) r.put32(next() % 3 ? known[next() % std::size(known)] : next());
        c_.send(r);
      }
  Packet alive = c_.Ask(c_.request(X_GetInputFocus));
  ASSERT_TRUE(alive.isReply()) << "the server answers after them";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Dbe, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSBFirst")
                                                                    : std::string("MSBFirst");
                         });

// Names whose client left with its resources kept stay usable, and go
// when the server resets.
class DbeReset : public OwnServerTest {};

TEST_F(DbeReset, RetainedNamesLiveUntilTheReset) {
  uint32_t window = 0, buffer = 0;
  {
    DbeClient c;
    ASSERT_TRUE(c.Start(server_.display()));
    window = c.Window(0, 0, kSize, kSize, kBlue);
    buffer = c.NewId();
    ASSERT_EQ(c.Allocate(window, buffer), Success);
    ASSERT_EQ(c.Allocate(window, c.NewId()), Success);
    c.Fill(buffer, c.Gc(window, kRed), 0, 0, kSize, kSize);
    ASSERT_EQ(c.ErrorOf(c.request(X_SetCloseDownMode, 1 /* RetainPermanent */)), Success);
  }
  {
    DbeClient c;
    ASSERT_TRUE(c.Start(server_.display())) << server_.serverOutput();
    Packet a = c.Ask(c.Dbe(GetBackBufferAttributes).put32(buffer));
    ASSERT_TRUE(a.isReply());
    EXPECT_EQ(a.card32(8), window);
    EXPECT_EQ(c.Pixels(buffer, 0, 0, kSize, kSize), All(kRed));
  }
  // That client was the last running one: the server has reset.
  DbeClient c;
  ASSERT_TRUE(c.Start(server_.display())) << server_.serverOutput();
  Packet a = c.Ask(c.Dbe(GetBackBufferAttributes).put32(buffer));
  ASSERT_TRUE(a.isReply());
  EXPECT_EQ(a.card32(8), 0u);
  const uint32_t again = c.Window(0, 0, kSize, kSize, kBlue);
  const uint32_t name = c.NewId();
  ASSERT_EQ(c.Allocate(again, name), Success);
  EXPECT_EQ(c.Pixels(name, 0, 0, kSize, kSize), All(kBlue));
  EXPECT_TRUE(server_.running()) << server_.serverOutput();
}

// In the product's mode, where each top-level window is a frame of its own
// and the screen is not read back, the window itself shows the swap.
class DbeRootless : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.mode = "";
    StartSharedServer(options);
  }
};

TEST_F(DbeRootless, SwapShowsTheBackBufferInTheFrame) {
  DbeClient c;
  ASSERT_TRUE(c.Start(server_->display())) << c.error();
  const uint32_t window = c.Window(40, 60, kSize, kSize, kBlue);
  const uint32_t buffer = c.NewId();
  ASSERT_EQ(c.Allocate(window, buffer, Background), Success);
  c.Fill(buffer, c.Gc(window, kRed), 0, 0, kSize, kSize);
  ASSERT_EQ(c.ErrorOf(c.Swap({{window, Background}})), Success);
  EXPECT_EQ(c.Pixels(window, 0, 0, kSize, kSize), All(kRed));
  EXPECT_EQ(c.Pixels(buffer, 0, 0, kSize, kSize), All(kBlue));
}

// One logical screen over two has no per-screen buffers: the
// extension stays out.
TEST(DbeXinerama, AbsentWhileXineramaIsOn) {
  ServerOptions options;
  options.args = {"-headless-screens", "dual", "+xinerama"};
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();
  DbeClient c;
  EXPECT_FALSE(c.Start(server.display()));
  EXPECT_TRUE(c.connected()) << "connected, but the extension is absent";
}

}  // namespace
}  // namespace hwtest
