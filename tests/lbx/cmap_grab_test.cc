// Colormap grabs by an LBX proxy on a hand-made screen: the description of
// a colormap a proxy receives when it grabs one (private and shared cells
// and runs, wide pixels and values, channel lists, static visuals), the
// ordering of freed pixels, the free-cell reports to the grabbing proxy,
// smart grabs, and allocation by the proxy in a map it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "core/colormap_screen.h"
#include "core/fake_clients.h"
#include "dix/hooks.h"
#include "dix/resource.h"
#include "dix/screen.h"
#include "extensions/lbx/lbxcmap.h"
#include "extensions/lbx/lbxserve.h"
#include "mi/micmap.h"
#include "os/os.h"
#include "proto/lbxproto.h"
#include "proto/xproto.h"
#include "windows/colormaps/colormap.h"
#include "windows/tree/window.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum : VisualID { kPseudo = 0x100, kWide, kDirect, kTrue };

VisualRecord testVisuals[] = {
    {kPseudo, PseudoColor, 8, 256, 8, 0, 0, 0, 0, 0, 0},
    {kWide, PseudoColor, 10, 1024, 10, 0, 0, 0, 0, 0, 0},
    {kDirect, DirectColor, 8, 256, 24, 0xff0000, 0x00ff00, 0x0000ff, 16, 8, 0},
    {kTrue, TrueColor, 8, 256, 24, 0xff0000, 0x00ff00, 0x0000ff, 16, 8, 0},
};

bool TestScreenInit(int, ScreenPtr screen, int, char**) {
  GiveColormapVisuals(screen, testVisuals, kPseudo);
  miSetDefaultColormapProcs(screen);
  return true;
}

constexpr uint8_t kEventBase = 140;

struct SentEvent {
  LbxProxyPtr proxy;
  Bytes bytes;
};
std::vector<SentEvent> sent;
void WatchEvents(LbxProxyPtr proxy, const uint8_t* event, int length) {
  sent.push_back({proxy, Bytes(event, event + length)});
}

uint32_t Get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

class CmapGrabs : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    sent.clear();
    LbxEventCode = kEventBase;
    screen = AddColormapScreen(TestScreenInit);
    ASSERT_NE(screen, nullptr);
    LbxCmapInit();
    LbxSetCmapEventSink(WatchEvents);
    owner = NewClient(1);
    proxied = NewClient(2);
    other = NewClient(3);
    proxy = std::make_unique<LbxProxyRecord>();
    proxy->uid = 7;
    lbxProxied = std::make_unique<LbxClientRecord>();
    lbxProxied->id = 1;
    lbxProxied->client = proxied;
    lbxProxied->proxy = proxy.get();
    lbxClients[proxied->index] = lbxProxied.get();
    proxyList = proxy.get();
  }
  void TearDown() override {
    lbxClients[proxied->index] = nullptr;
    proxyList = nullptr;
    LbxSetCmapEventSink(nullptr);
    FakeClients::TearDown();  // frees the maps while their screen exists
    if (screen->CloseScreen) screen->CloseScreen(0, screen);
    FreeColormapScreens();
  }

  static VisualRecord* Visual(VisualID vid) { return FindVisual(testVisuals, vid); }

  ColormapPtr Make(VisualID vid) {
    ColormapPtr map = nullptr;
    EXPECT_EQ(CreateColormap(owner->resourceBase + nextId++, screen, Visual(vid), &map, AllocNone, owner->index),
              Success);
    return map;
  }

  // Runs a request of the given words (the first holds the header, its
  // length filled in here) as the client's current request.
  static int Run(ClientPtr client, int (*proc)(ClientPtr), std::vector<uint32_t> words) {
    words[0] = (words[0] & 0xffff) | static_cast<uint32_t>(words.size()) << 16;
    client->requestBuffer = reinterpret_cast<uint8_t*>(words.data());
    client->requestLength = static_cast<uint32_t>(words.size());
    const int rc = proc(client);
    client->requestBuffer = nullptr;
    return rc;
  }
  int Grab(ColormapPtr map) { return Run(proxied, ProcLbxGrabCmap, {0, map->mid}); }
  int Release(ColormapPtr map) { return Run(proxied, ProcLbxReleaseCmap, {0, map->mid}); }

  // The description bytes of the map's GrabCmap reply (from byte 8, up to
  // and with the end byte), its flags and its length field.
  struct Described {
    uint8_t flags;
    uint32_t length;
    int size;
    Bytes description;
  };
  static Described Describe(ColormapPtr map) {
    int size = 0;
    uint8_t* reply = LbxGrabCmapReply(map, false, 0x1234, &size);
    EXPECT_NE(reply, nullptr);
    Described d{reply[1], 0, size, Bytes(reply + 8, reply + size)};
    std::memcpy(&d.length, reply + 4, 4);
    EXPECT_EQ(reply[0], X_Reply);
    EXPECT_EQ(reply[2] | reply[3] << 8, 0x1234);
    Xfree(reply);
    return d;
  }

  static Pixel Shared(ColormapPtr map, ClientPtr by, uint16_t r, uint16_t g, uint16_t b) {
    Pixel pixel = 0;
    EXPECT_EQ(AllocColor(map, &r, &g, &b, &pixel, by->index), Success);
    return pixel;
  }
  static std::vector<Pixel> Private(ColormapPtr map, ClientPtr by, int count) {
    std::vector<Pixel> pixels(static_cast<size_t>(count));
    Pixel masks[1];
    EXPECT_EQ(AllocColorCells(by->index, map, count, 0, true, pixels.data(), masks), Success);
    return pixels;
  }

  ScreenPtr screen = nullptr;
  ClientPtr owner = nullptr;
  ClientPtr proxied = nullptr;  // a client behind the proxy
  ClientPtr other = nullptr;
  std::unique_ptr<LbxProxyRecord> proxy;
  std::unique_ptr<LbxClientRecord> lbxProxied;
  XID nextId = 1;
};

// The description cut at its end byte (the rest is zero fill).
Bytes Trimmed(Bytes d, size_t used) {
  for (size_t i = used; i < d.size(); i++) EXPECT_EQ(d[i], 0) << "fill byte " << i;
  d.resize(used);
  return d;
}

TEST_F(CmapGrabs, PseudoColorDescribesPrivateAndSharedCellsAndRuns) {
  struct Case {
    const char* name;
    std::function<void(ColormapPtr)> fill;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty", [](ColormapPtr) {}, {0}},
      {"private run then one shared",
       [this](ColormapPtr m) {
         Private(m, owner, 10);
         Shared(m, owner, 0xffff, 0x0000, 0x8080);
       },
       {3, 0, 9, 2, 10, 0xff, 0x00, 0x80, 0}},
      {"shared run, private cell, shared cell",
       [this](ColormapPtr m) {
         Shared(m, other, 0x1010, 0x2020, 0x3030);
         Shared(m, owner, 0x4444, 0x5555, 0x6666);
         Private(m, owner, 1);
         Shared(m, owner, 0x4040, 0x5050, 0x6060);
       },
       {4, 0, 1, 0x10, 0x20, 0x30, 0x44, 0x55, 0x66, 1, 2, 2, 3, 0x40, 0x50, 0x60, 0}},
      {"freed cell ends a run",
       [this](ColormapPtr m) {
         std::vector<Pixel> cells = Private(m, owner, 4);
         ASSERT_EQ(FreeColors(m, owner->index, 1, &cells[1], 0), Success);
       },
       {1, 0, 3, 2, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ColormapPtr map = Make(kPseudo);
    c.fill(map);
    const Described d = Describe(map);
    EXPECT_EQ(d.flags, 7);  // 8 bits per value, one list, 1-byte pixels
    EXPECT_EQ(d.size, 32);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(Trimmed(d.description, c.expected.size()), c.expected);
  }
}

TEST_F(CmapGrabs, ManyEntriesAndWideValuesTakeTwoBytes) {
  ColormapPtr map = Make(kWide);
  Private(map, owner, 300);
  EXPECT_EQ(Shared(map, owner, 0xffff, 0x0000, 0xffff), 300u);
  const Described d = Describe(map);
  EXPECT_EQ(d.flags, 0x10 | 9);
  const Bytes expected = {3, 0x00, 0x00, 0x01, 0x2b, 2, 0x01, 0x2c, 0xff, 0xff, 0x00, 0x00, 0xff, 0xff, 0};
  EXPECT_EQ(Trimmed(d.description, expected.size()), expected);
}

TEST_F(CmapGrabs, ChannelMapsDescribeThreeLists) {
  ColormapPtr map = Make(kDirect);
  Shared(map, owner, 0xffff, 0x8080, 0x0000);
  Described d = Describe(map);
  EXPECT_EQ(d.flags, 0x20 | 7);
  const Bytes expected = {2, 0, 0xff, 5, 2, 0, 0x80, 5, 2, 0, 0x00, 0};
  EXPECT_EQ(Trimmed(d.description, expected.size()), expected);

  // A TrueColor map is static: its cells hold no references, so its lists
  // are empty, and the grab is not kept.
  ColormapPtr trueMap = Make(kTrue);
  ASSERT_EQ(Grab(trueMap), Success);
  LbxColormapPrivate* priv = LbxCmapPrivate(trueMap);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->grab_status, LbxCmapNotGrabbed);
  EXPECT_EQ(proxy->grabbedCmaps, nullptr);
  d = Describe(trueMap);
  EXPECT_EQ(d.flags, 0x40 | 0x20 | 7);
  EXPECT_EQ(d.length, 0u);
  EXPECT_EQ(Trimmed(d.description, 3), (Bytes{5, 5, 0}));
}

TEST_F(CmapGrabs, LongDescriptionsRunPastTheReply) {
  // Every other cell private: 128 private cells, each an entry of its own
  // (code, pixel), then the end byte: 257 bytes after byte 8.
  ColormapPtr map = Make(kPseudo);
  Private(map, owner, 256);
  std::vector<Pixel> odd;
  for (Pixel p = 1; p < 256; p += 2) odd.push_back(p);
  ASSERT_EQ(FreeColors(map, owner->index, static_cast<int>(odd.size()), odd.data(), 0), Success);
  const Described d = Describe(map);
  Bytes expected;
  for (int p = 0; p < 256; p += 2) expected.insert(expected.end(), {1, static_cast<uint8_t>(p)});
  expected.push_back(0);
  EXPECT_EQ(d.length, (expected.size() - 21) / 4);
  EXPECT_EQ(d.size, static_cast<int>(32 + 4 * d.length));
  EXPECT_GE(d.size - 8, static_cast<int>(expected.size()));
  EXPECT_EQ(Trimmed(d.description, expected.size()), expected);
}

TEST(LbxSortPixelList, SortsAscendingAsUnsigned) {
  const std::vector<std::vector<Pixel>> cases = {
      {}, {5}, {9, 3, 5, 4}, {0xffffffff, 0, 0x80000000, 1}, {2, 2, 1, 2}, {1, 2, 3}};
  for (std::vector<Pixel> pixels : cases) {
    std::vector<Pixel> expected = pixels;
    std::sort(expected.begin(), expected.end());
    LbxSortPixelList(pixels.data(), static_cast<int>(pixels.size()));
    EXPECT_EQ(pixels, expected);
  }
}

TEST_F(CmapGrabs, FreedCellsOfAGrabbedMapAreReportedInRuns) {
  struct Case {
    std::vector<Pixel> freed;
    std::vector<std::pair<Pixel, Pixel>> runs;
  };
  const Case cases[] = {
      {{9, 3, 5, 4}, {{3, 5}, {9, 9}}},
      {{5, 9}, {{5, 5}, {9, 9}}},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {{0, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.freed));
    ColormapPtr map = Make(kPseudo);
    Private(map, other, 10);
    ASSERT_EQ(Grab(map), Success);
    ASSERT_TRUE(LbxCheckCmapGrabbed(map));
    sent.clear();
    ASSERT_EQ(FreeColors(map, other->index, static_cast<int>(c.freed.size()), c.freed.data(), 0), Success);
    ASSERT_EQ(sent.size(), c.runs.size());
    for (size_t i = 0; i < sent.size(); i++) {
      const Bytes& ev = sent[i].bytes;
      ASSERT_EQ(ev.size(), 32u);
      EXPECT_EQ(sent[i].proxy, proxy.get());
      EXPECT_EQ(ev[0], kEventBase);
      EXPECT_EQ(ev[1], LbxFreeCellsEvent);
      EXPECT_EQ(Get32(ev, 4), map->mid);
      EXPECT_EQ(Get32(ev, 8), c.runs[i].first);
      EXPECT_EQ(Get32(ev, 12), c.runs[i].second);
    }
    ASSERT_EQ(Release(map), Success);
  }

  // A shared cell another client still holds is not free: no report. The
  // client's going frees its cells with a report.
  ColormapPtr map = Make(kPseudo);
  const Pixel white = Shared(map, owner, 0xffff, 0xffff, 0xffff);
  Shared(map, other, 0xffff, 0xffff, 0xffff);
  ASSERT_EQ(Grab(map), Success);
  sent.clear();
  ASSERT_EQ(FreeColors(map, owner->index, 1, &white, 0), Success);
  EXPECT_TRUE(sent.empty());
  FreePixels(map, other->index);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Get32(sent[0].bytes, 8), white);
  EXPECT_EQ(Get32(sent[0].bytes, 12), white);
}

TEST_F(CmapGrabs, EveryCellAPlaneMaskFreesIsReported) {
  // Pixels 0 and 4 with plane 1 free 0 and 4, then 1 and 5: the second
  // combination starts below where the first ended.
  ColormapPtr map = Make(kPseudo);
  Private(map, other, 10);
  ASSERT_EQ(Grab(map), Success);
  sent.clear();
  const Pixel pixels[] = {0, 4};
  ASSERT_EQ(FreeColors(map, other->index, 2, pixels, 1), Success);
  std::vector<Pixel> reported;
  for (const SentEvent& ev : sent) {
    ASSERT_EQ(ev.bytes[1], LbxFreeCellsEvent);
    for (Pixel p = Get32(ev.bytes, 8); p <= Get32(ev.bytes, 12); p++) reported.push_back(p);
  }
  std::sort(reported.begin(), reported.end());
  EXPECT_EQ(reported, (std::vector<Pixel>{0, 1, 4, 5}));
  ASSERT_EQ(Release(map), Success);
}

TEST_F(CmapGrabs, SmartGrabSurvivesOnlyWhileNothingChanges) {
  ColormapPtr map = Make(kPseudo);
  ASSERT_EQ(Grab(map), Success);
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->grab_status, LbxCmapGrabbed);
  EXPECT_EQ(priv->grabber, proxy.get());
  EXPECT_EQ(proxy->grabbedCmaps, map);

  ASSERT_EQ(Release(map), Success);
  EXPECT_EQ(priv->grab_status, LbxCmapNotGrabbed);
  EXPECT_EQ(proxy->grabbedCmaps, nullptr);
  EXPECT_TRUE(priv->smart_grab);
  EXPECT_EQ(priv->last_grabber, proxy->uid);

  // The same proxy's own allocation leaves the copy valid; an ordinary
  // client's request does not.
  xAllocColorReq req{X_AllocColor, 0, 4, map->mid, 0, 0, 0, 0};
  EXPECT_FALSE(LbxCheckColorRequest(proxied, map, reinterpret_cast<xReq*>(&req)));
  EXPECT_TRUE(priv->smart_grab);
  EXPECT_FALSE(LbxCheckColorRequest(other, map, reinterpret_cast<xReq*>(&req)));
  EXPECT_FALSE(priv->smart_grab);

  // Freed cells of a map no proxy holds end it too.
  ASSERT_EQ(Grab(map), Success);
  ASSERT_EQ(Release(map), Success);
  EXPECT_TRUE(priv->smart_grab);
  const std::vector<Pixel> cells = Private(map, other, 2);
  ASSERT_EQ(FreeColors(map, other->index, 1, &cells[0], 0), Success);
  EXPECT_FALSE(priv->smart_grab);

  // A grab by another proxy ends it, and a re-grab without a release is not
  // smart.
  ASSERT_EQ(Grab(map), Success);
  ASSERT_EQ(Release(map), Success);
  proxy->uid = 8;
  ASSERT_EQ(Grab(map), Success);
  EXPECT_FALSE(priv->smart_grab);
  ASSERT_EQ(Grab(map), Success);
  EXPECT_EQ(priv->grab_status, LbxCmapGrabbed);
  EXPECT_EQ(proxy->grabbedCmaps, map);
  EXPECT_EQ(priv->next, nullptr);
  EXPECT_FALSE(priv->smart_grab);
}

TEST_F(CmapGrabs, ProxyAllocatesOnlyInAMapItHolds) {
  ColormapPtr map = Make(kPseudo);
  auto alloc = [&](Pixel pixel) {
    return Run(proxied, ProcLbxAllocColor, {0, map->mid, pixel, 0xffff | 0u << 16, 0x8080});
  };
  EXPECT_EQ(alloc(0), BadAccess);
  EXPECT_EQ(Run(proxied, ProcLbxAllocColor, {0, map->mid, 0, 0}), BadLength);
  EXPECT_EQ(Run(proxied, ProcLbxAllocColor, {0, 0x7777777, 0, 0, 0}), BadColor);
  ASSERT_EQ(Grab(map), Success);
  EXPECT_EQ(alloc(0), Success);
  EXPECT_EQ(map->red[0].refcnt, 1);
  // The proxy's idea of the next free cell is wrong: refused, nothing kept.
  EXPECT_EQ(alloc(5), BadAlloc);
  EXPECT_EQ(map->red[0].refcnt, 1);
  EXPECT_EQ(map->red[5].refcnt, 0);

  // IncrementPixel takes one more reference to a shared cell; a private
  // cell cannot be shared; a pixel beyond the map is a value error.
  const std::vector<Pixel> cells = Private(map, other, 1);
  EXPECT_EQ(Run(proxied, ProcLbxIncrementPixel, {0, map->mid, 0}), Success);
  EXPECT_EQ(map->red[0].refcnt, 2);
  EXPECT_EQ(Run(proxied, ProcLbxIncrementPixel, {0, map->mid, cells[0]}), BadAlloc);
  EXPECT_EQ(map->red[cells[0]].refcnt, AllocPrivate);
  EXPECT_EQ(Run(proxied, ProcLbxIncrementPixel, {0, map->mid, 256}), BadValue);
}

TEST_F(CmapGrabs, DestroyingAGrabbedMapEndsTheGrab) {
  ColormapPtr first = Make(kPseudo);
  ColormapPtr second = Make(kPseudo);
  ASSERT_EQ(Grab(first), Success);
  ASSERT_EQ(Grab(second), Success);
  EXPECT_EQ(proxy->grabbedCmaps, second);
  FreeResource(second->mid, RT_NONE);
  EXPECT_EQ(proxy->grabbedCmaps, first);
  FreeResource(first->mid, RT_NONE);
  EXPECT_EQ(proxy->grabbedCmaps, nullptr);
}

TEST_F(CmapGrabs, AGrabOfAProxyThatWentEndsWithoutIt) {
  ColormapPtr map = Make(kPseudo);
  Private(map, other, 3);
  ASSERT_EQ(Grab(map), Success);
  LbxColormapPrivate* priv = LbxCmapPrivate(map);
  // The proxy is gone (its record may be reused for another with a new uid).
  proxyList = nullptr;
  EXPECT_FALSE(LbxCheckCmapGrabbed(map));
  sent.clear();
  const Pixel one = 1;
  ASSERT_EQ(FreeColors(map, other->index, 1, &one, 0), Success);
  EXPECT_TRUE(sent.empty());
  // A colour request goes ahead at once and finds the map free.
  xAllocColorReq req{X_AllocColor, 0, 4, map->mid, 0, 0, 0, 0};
  EXPECT_FALSE(LbxCheckColorRequest(other, map, reinterpret_cast<xReq*>(&req)));
  EXPECT_EQ(priv->grab_status, LbxCmapNotGrabbed);
  EXPECT_EQ(priv->grabber, nullptr);
  EXPECT_TRUE(sent.empty());

  // A new proxy at the same address is another proxy.
  proxyList = proxy.get();
  proxy->grabbedCmaps = nullptr;
  ASSERT_EQ(Grab(map), Success);
  proxy->uid = 9;
  EXPECT_FALSE(LbxCheckCmapGrabbed(map));
  proxy->uid = 7;
  EXPECT_TRUE(LbxCheckCmapGrabbed(map));
}

}  // namespace
