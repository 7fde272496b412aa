// The colormap and colour requests from real connections in both byte
// orders: writable cells and planes on the 8-bit PseudoColor screen, the
// read-only colours of the 24-bit TrueColor one, the errors of each request,
// ColormapNotify on the root when the installed map changes, and the stock
// xstdcmap on both screens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

// One server per screen kind for the whole suite.
ServerHarness* pseudoServer = nullptr;  // -depth 8
ServerHarness* trueServer = nullptr;    // the default screen

struct Pixels {
  std::vector<uint32_t> pixels, masks;
};

class ColormapRequests : public testing::TestWithParam<ByteOrder> {
 protected:
  static void SetUpTestSuite() {
    ServerOptions options;
    options.args = {"-depth", "8"};
    pseudoServer = new ServerHarness(options);
    ASSERT_TRUE(pseudoServer->start()) << pseudoServer->error();
    trueServer = new ServerHarness();
    ASSERT_TRUE(trueServer->start()) << trueServer->error();
  }
  static void TearDownTestSuite() {
    for (ServerHarness** s : {&pseudoServer, &trueServer}) {
      if (!*s) continue;
      EXPECT_EQ((*s)->stop(), 0) << (*s)->serverOutput();
      delete *s;
      *s = nullptr;
    }
  }

  void SetUp() override { c_ = std::make_unique<RawClient>(GetParam()); }

  // Connects to the server; the first root's fields in root_.
  void Connect(ServerHarness* server) {
    ASSERT_NE(server, nullptr);
    ASSERT_TRUE(c_->connectDisplay(server->display())) << c_->error();
    ASSERT_TRUE(c_->handshake(&setup_)) << c_->error() << " status " << int(setup_.status) << " " << setup_.reason;
    root_ = setup_.roots.at(0);
  }
  uint32_t NewId() { return setup_.ridBase | ++ids_; }

  int Send(const Request& r) { return c_->send(r); }
  Packet Answer(int seq) { return c_->readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_); }
  // The error code of a request without a reply, Success when none came.
  int ErrorOf(int seq) { return c_->errorOfSequence(static_cast<uint16_t>(seq), &lastError_, &events_); }

  uint32_t CreateColormap(uint8_t alloc = 0) {
    const uint32_t id = NewId();
    EXPECT_EQ(ErrorOf(Send(c_->request(X_CreateColormap, alloc).put32(id).put32(root_.root).put32(root_.rootVisual))),
              Success);
    return id;
  }
  Pixels AllocColorCells(uint32_t cmap, uint16_t colors, uint16_t planes, bool contiguous) {
    Packet p = Answer(Send(c_->request(X_AllocColorCells, contiguous).put32(cmap).put16(colors).put16(planes)));
    Pixels out;
    EXPECT_TRUE(p.isReply()) << "error " << int(p.errorCode());
    if (!p.isReply()) return out;
    const uint16_t n = p.card16(8), m = p.card16(10);
    EXPECT_EQ(p.replyLength(), uint32_t{n} + m);
    for (int i = 0; i < n; i++) out.pixels.push_back(p.card32(32 + 4 * i));
    for (int i = 0; i < m; i++) out.masks.push_back(p.card32(32 + 4 * (n + i)));
    return out;
  }
  Request StoreColors(uint32_t cmap, const std::vector<std::vector<uint32_t>>& items) {
    Request r = c_->request(X_StoreColors).put32(cmap);
    for (const auto& it : items)
      r.put32(it[0]).put16(uint16_t(it[1])).put16(uint16_t(it[2])).put16(uint16_t(it[3])).put8(uint8_t(it[4])).put8(0);
    return r;
  }
  std::vector<std::vector<uint16_t>> QueryColors(uint32_t cmap, const std::vector<uint32_t>& pixels) {
    Request r = c_->request(X_QueryColors).put32(cmap);
    for (uint32_t p : pixels) r.put32(p);
    Packet p = Answer(Send(r));
    std::vector<std::vector<uint16_t>> out;
    EXPECT_TRUE(p.isReply()) << "error " << int(p.errorCode()) << " value " << p.badValue();
    if (!p.isReply()) return out;
    EXPECT_EQ(p.card16(8), pixels.size());
    for (size_t i = 0; i < pixels.size(); i++)
      out.push_back({p.card16(32 + 8 * i), p.card16(34 + 8 * i), p.card16(36 + 8 * i)});
    return out;
  }
  Request Named(uint8_t opcode, uint32_t cmap, const std::string& name, uint8_t data = 0, int pixel = -1) {
    Request r = c_->request(opcode, data).put32(cmap);
    if (pixel >= 0) r.put32(uint32_t(pixel));
    return r.put16(uint16_t(name.size())).put16(0).putString(name).pad();
  }

  std::unique_ptr<RawClient> c_;
  SetupInfo setup_;
  ScreenInfo root_;
  uint32_t ids_ = 0;
  std::vector<Packet> events_;
  Packet lastError_;
};

constexpr uint8_t All = DoRed | DoGreen | DoBlue;

// ---- Writable cells on PseudoColor ------------------------------------------------

TEST_P(ColormapRequests, CellsAndPlanesOnPseudoColor) {
  Connect(pseudoServer);
  ASSERT_EQ(root_.rootDepth, 8);
  const uint32_t cmap = CreateColormap();

  Pixels cells = AllocColorCells(cmap, 2, 2, true);
  EXPECT_EQ(cells.pixels, (std::vector<uint32_t>{0, 4}));
  EXPECT_EQ(cells.masks, (std::vector<uint32_t>{1, 2}));

  ASSERT_EQ(ErrorOf(Send(StoreColors(cmap, {{0, 0x1000, 0x2000, 0x3000, All}, {5, 0xffff, 0, 0x8000, DoRed}}))),
            Success);
  auto colours = QueryColors(cmap, {0, 5});
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0], (std::vector<uint16_t>{0x1010, 0x2020, 0x3030}));
  EXPECT_EQ(colours[1][0], 0xffff);

  // Planes: one colour, a plane each, above the eight cells taken.
  Packet planes = Answer(Send(c_->request(X_AllocColorPlanes, 1).put32(cmap).put16(1).put16(1).put16(1).put16(1)));
  ASSERT_TRUE(planes.isReply());
  EXPECT_EQ(planes.card16(8), 1);
  EXPECT_EQ(planes.card32(12), 1u);  // red mask
  EXPECT_EQ(planes.card32(16), 2u);  // green
  EXPECT_EQ(planes.card32(20), 4u);  // blue
  EXPECT_EQ(planes.card32(32), 8u);  // the pixel
  // Red planes share green and blue: storing green into 8 shows in 9.
  ASSERT_EQ(ErrorOf(Send(StoreColors(cmap, {{8, 0, 0x4400, 0, DoGreen}}))), Success);
  EXPECT_EQ(QueryColors(cmap, {9}).at(0)[1], 0x4444);

  // A name into a writable cell; the same name read-only.
  ASSERT_EQ(ErrorOf(Send(Named(X_StoreNamedColor, cmap, "Red", All, 4))), Success);
  EXPECT_EQ(QueryColors(cmap, {4}).at(0), (std::vector<uint16_t>{0xffff, 0, 0}));
  Packet named = Answer(Send(Named(X_AllocNamedColor, cmap, "blue")));
  ASSERT_TRUE(named.isReply());
  const uint32_t blue = named.card32(8);
  EXPECT_EQ(named.card16(16), 0xffff);  // exact blue
  EXPECT_EQ(named.card16(22), 0xffff);  // screen blue
  EXPECT_EQ(ErrorOf(Send(StoreColors(cmap, {{blue, 0, 0, 0, All}}))), BadAccess);
  EXPECT_EQ(lastError_.badValue(), blue);

  // Freeing with a plane mask frees all four cells of the base; the next
  // single cell is the lowest free one again.
  ASSERT_EQ(ErrorOf(Send(c_->request(X_FreeColors).put32(cmap).put32(3).put32(0))), Success);
  EXPECT_EQ(AllocColorCells(cmap, 1, 0, false).pixels, (std::vector<uint32_t>{0}));
  // Partly not held: what is held is freed, then BadAccess.
  ASSERT_EQ(ErrorOf(Send(c_->request(X_FreeColors).put32(cmap).put32(0).put32(4).put32(200).put32(5))), BadAccess);
  EXPECT_EQ(lastError_.badValue(), 200u);
  EXPECT_EQ(AllocColorCells(cmap, 2, 0, false).pixels, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(AllocColorCells(cmap, 2, 0, false).pixels, (std::vector<uint32_t>{3, 4}));
  EXPECT_EQ(ErrorOf(Send(c_->request(X_FreeColors).put32(cmap).put32(0x100).put32(3))), BadValue);
  EXPECT_EQ(lastError_.badValue(), 0x103u);

  // More cells than the map has.
  EXPECT_EQ(ErrorOf(Send(c_->request(X_AllocColorCells, 0).put32(cmap).put16(300).put16(0))), BadAlloc);
  EXPECT_EQ(ErrorOf(Send(c_->request(X_AllocColorCells, 0).put32(cmap).put16(1).put16(40))), BadAlloc);

  Packet looked = Answer(Send(Named(X_LookupColor, cmap, "gray50")));
  ASSERT_TRUE(looked.isReply());
  EXPECT_EQ(looked.card16(8), 0x7f7f);   // exact
  EXPECT_EQ(looked.card16(14), 0x7f7f);  // as the screen shows it
  EXPECT_EQ(ErrorOf(Send(Named(X_AllocNamedColor, cmap, "no such colour"))), BadName);
  EXPECT_EQ(ErrorOf(Send(c_->request(X_FreeColormap).put32(cmap))), Success);
  EXPECT_EQ(ErrorOf(Send(c_->request(X_FreeColormap).put32(cmap))), BadColor);
}

TEST_P(ColormapRequests, ATakenColourIsSharedAndCopiedWithItsClient) {
  Connect(pseudoServer);
  const uint32_t cmap = CreateColormap();
  auto alloc = [&](uint16_t r, uint16_t g, uint16_t b) {
    Packet p = Answer(Send(c_->request(X_AllocColor).put32(cmap).put16(r).put16(g).put16(b).put16(0)));
    EXPECT_TRUE(p.isReply());
    return p.isReply() ? p.card32(16) : ~0u;
  };
  const uint32_t first = alloc(0x1234, 0x5678, 0x9abc);
  EXPECT_EQ(alloc(0x1234, 0x5678, 0x9abc), first);
  Pixels cells = AllocColorCells(cmap, 1, 0, false);
  ASSERT_EQ(cells.pixels.size(), 1u);
  ASSERT_EQ(ErrorOf(Send(StoreColors(cmap, {{cells.pixels[0], 0x4000, 0x5000, 0x6000, All}}))), Success);

  const uint32_t copy = NewId();
  ASSERT_EQ(ErrorOf(Send(c_->request(X_CopyColormapAndFree).put32(copy).put32(cmap))), Success);
  auto moved = QueryColors(copy, {first, cells.pixels[0]});
  ASSERT_EQ(moved.size(), 2u);
  EXPECT_EQ(moved[0], (std::vector<uint16_t>{0x1212, 0x5656, 0x9a9a}));
  EXPECT_EQ(moved[1], (std::vector<uint16_t>{0x4040, 0x5050, 0x6060}));
  // The cells left the source: a writable cell there is now the first.
  EXPECT_EQ(AllocColorCells(cmap, 1, 0, false).pixels.at(0), 0u);
  EXPECT_EQ(ErrorOf(Send(StoreColors(copy, {{cells.pixels[0], 1, 2, 3, All}}))), Success);
}

TEST_P(ColormapRequests, AClientsCellsInTheDefaultMapGoWhenItCloses) {
  Connect(pseudoServer);
  const uint32_t def = root_.defaultColormap;
  Pixels mine = AllocColorCells(def, 3, 0, false);
  ASSERT_EQ(mine.pixels.size(), 3u);
  // Another client cannot free them.
  RawClient other(GetParam());
  ASSERT_TRUE(other.connectDisplay(pseudoServer->display()));
  ASSERT_TRUE(other.handshake());
  Packet refused = other.readReplyOrError(static_cast<uint16_t>(
      other.send(other.request(X_FreeColors).put32(def).put32(0).put32(mine.pixels[0]))));
  ASSERT_TRUE(refused.isError());
  EXPECT_EQ(refused.errorCode(), BadAccess);

  c_->close();
  // The server sees the close when it next reads from that connection:
  // until then the other client gets other cells, which it gives back.
  std::vector<uint32_t> theirs;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);  // a safety limit
  while (theirs != mine.pixels && std::chrono::steady_clock::now() < limit) {
    if (!theirs.empty()) {
      Request free = other.request(X_FreeColors).put32(def).put32(0);
      for (uint32_t p : theirs) free.put32(p);
      other.send(free);
      usleep(20000);
    }
    Packet again = other.readReplyOrError(
        static_cast<uint16_t>(other.send(other.request(X_AllocColorCells, 0).put32(def).put16(3).put16(0))));
    ASSERT_TRUE(again.isReply());
    theirs.clear();
    for (int i = 0; i < 3; i++) theirs.push_back(again.card32(32 + 4 * i));
  }
  EXPECT_EQ(theirs, mine.pixels);
}

// ---- Errors --------------------------------------------------------------------------------

TEST_P(ColormapRequests, ErrorsOfEachRequest) {
  Connect(trueServer);
  const uint32_t def = root_.defaultColormap;
  const uint32_t bogus = NewId() + 1000;
  struct Case {
    const char* name;
    Request request;
    int error;
    uint32_t value;  // checked unless ~0
  };
  const Case cases[] = {
      {"CreateColormap: alloc 2",
       c_->request(X_CreateColormap, 2).put32(NewId()).put32(root_.root).put32(root_.rootVisual), BadValue, 2},
      {"CreateColormap: another client's ID",
       c_->request(X_CreateColormap, 0).put32(0x1000).put32(root_.root).put32(root_.rootVisual), BadIDChoice, 0x1000},
      {"CreateColormap: no window", c_->request(X_CreateColormap, 0).put32(NewId()).put32(bogus).put32(root_.rootVisual),
       BadWindow, bogus},
      {"CreateColormap: no such visual",
       c_->request(X_CreateColormap, 0).put32(NewId()).put32(root_.root).put32(0x7777), BadValue, 0x7777},
      {"CreateColormap: every cell of a static visual",
       c_->request(X_CreateColormap, 1).put32(NewId()).put32(root_.root).put32(root_.rootVisual), BadMatch, ~0u},
      {"CreateColormap: short", c_->request(X_CreateColormap, 0).put32(NewId()).put32(root_.root), BadLength, ~0u},
      {"FreeColormap: none", c_->request(X_FreeColormap).put32(bogus), BadColor, bogus},
      {"InstallColormap: none", c_->request(X_InstallColormap).put32(bogus), BadColor, bogus},
      {"CopyColormapAndFree: no source", c_->request(X_CopyColormapAndFree).put32(NewId()).put32(bogus), BadColor,
       bogus},
      {"CopyColormapAndFree: bad new ID", c_->request(X_CopyColormapAndFree).put32(0x1000).put32(def), BadIDChoice,
       0x1000},
      {"ListInstalledColormaps: no window", c_->request(X_ListInstalledColormaps).put32(bogus), BadWindow, bogus},
      {"AllocColor: long", c_->request(X_AllocColor).put32(def).put32(0).put32(0).put32(0), BadLength, ~0u},
      {"AllocColor: no map", c_->request(X_AllocColor).put32(bogus).put32(0).put32(0), BadColor, bogus},
      {"AllocColorCells: no colours", c_->request(X_AllocColorCells, 0).put32(def).put16(0).put16(1), BadValue, 0},
      {"AllocColorCells: contiguous 2", c_->request(X_AllocColorCells, 2).put32(def).put16(1).put16(0), BadValue, 2},
      {"AllocColorCells: static map", c_->request(X_AllocColorCells, 0).put32(def).put16(1).put16(0), BadAlloc, ~0u},
      {"AllocColorPlanes: no colours",
       c_->request(X_AllocColorPlanes, 0).put32(def).put16(0).put16(1).put16(1).put16(1), BadValue, 0},
      {"AllocColorPlanes: static map",
       c_->request(X_AllocColorPlanes, 0).put32(def).put16(1).put16(1).put16(1).put16(1), BadAlloc, ~0u},
      {"StoreColors: part of an item", c_->request(X_StoreColors).put32(def).put32(0).put32(0), BadLength, ~0u},
      {"StoreColors: static map", StoreColors(def, {{0, 0, 0, 0, All}}), BadAccess, ~0u},
      {"FreeColors: pixel not held", c_->request(X_FreeColors).put32(def).put32(0).put32(0x123456), BadAccess,
       0x123456},
      {"FreeColors: beyond the channels", c_->request(X_FreeColors).put32(def).put32(0).put32(0x1000000), BadValue,
       0x1000000},
      {"QueryColors: beyond the channels", c_->request(X_QueryColors).put32(def).put32(0).put32(0x2000000), BadValue,
       0x2000000},
      {"AllocNamedColor: name longer than the request",
       c_->request(X_AllocNamedColor).put32(def).put16(20).put16(0).putString("red").pad(), BadLength, ~0u},
      {"AllocNamedColor: unknown", Named(X_AllocNamedColor, def, "nonesuch"), BadName, ~0u},
      {"LookupColor: unknown", Named(X_LookupColor, def, "nonesuch"), BadName, ~0u},
      {"StoreNamedColor: static map", Named(X_StoreNamedColor, def, "red", All, 0), BadAccess, ~0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(Send(c.request)), c.error);
    if (c.value != ~0u) {
      EXPECT_EQ(lastError_.badValue(), c.value);
    }
  }
  // The default colormap cannot be freed, and is still there.
  EXPECT_EQ(ErrorOf(Send(c_->request(X_FreeColormap).put32(def))), Success);
  EXPECT_EQ(QueryColors(def, {root_.whitePixel}).at(0), (std::vector<uint16_t>{0xffff, 0xffff, 0xffff}));
}

TEST_P(ColormapRequests, TrueColorGivesTheNearestPixel) {
  Connect(trueServer);
  Packet p = Answer(Send(c_->request(X_AllocColor).put32(root_.defaultColormap).put16(0x1234).put16(0x5678)
                             .put16(0x9abc).put16(0)));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.card16(8), 0x1212);
  EXPECT_EQ(p.card16(10), 0x5656);
  EXPECT_EQ(p.card16(12), 0x9a9a);
  const VisualInfo* visual = nullptr;
  for (const DepthInfo& d : root_.depths)
    for (const VisualInfo& v : d.visuals)
      if (v.id == root_.rootVisual) visual = &v;
  ASSERT_NE(visual, nullptr);
  auto place = [](uint32_t mask, uint32_t value) { return (value << __builtin_ctz(mask)) & mask; };
  EXPECT_EQ(p.card32(16), place(visual->redMask, 0x12) | place(visual->greenMask, 0x56) |
                              place(visual->blueMask, 0x9a));
  EXPECT_EQ(root_.whitePixel, visual->redMask | visual->greenMask | visual->blueMask);
  EXPECT_EQ(root_.blackPixel, 0u);
}

// ---- Installing ------------------------------------------------------------------------------

TEST_P(ColormapRequests, InstallingTellsTheRootAboutItsMap) {
  Connect(pseudoServer);
  const uint32_t def = root_.defaultColormap;
  ASSERT_EQ(ErrorOf(Send(c_->request(X_ChangeWindowAttributes).put32(root_.root).put32(CWEventMask)
                             .put32(ColormapChangeMask))),
            Success);
  auto installed = [&]() {
    Packet p = Answer(Send(c_->request(X_ListInstalledColormaps).put32(root_.root)));
    std::vector<uint32_t> ids;
    if (p.isReply())
      for (int i = 0; i < p.card16(8); i++) ids.push_back(p.card32(32 + 4 * i));
    return ids;
  };
  auto notifies = [&]() {
    std::vector<std::pair<uint32_t, int>> seen;  // colormap, state
    for (const Packet& e : events_) {
      if (e.eventCode() != ColormapNotify) continue;
      EXPECT_EQ(e.card32(4), root_.root);
      EXPECT_EQ(e.card8(12), 0);  // not new
      seen.push_back({e.card32(8), e.card8(13)});
    }
    events_.clear();
    return seen;
  };
  auto rootMapInstalled = [&]() {
    Packet p = Answer(Send(c_->request(X_GetWindowAttributes).put32(root_.root)));
    EXPECT_TRUE(p.isReply());
    EXPECT_EQ(p.card32(28), def);  // the root's colormap
    return p.card8(25) != 0;
  };
  EXPECT_EQ(installed(), (std::vector<uint32_t>{def}));
  EXPECT_TRUE(rootMapInstalled());
  const uint32_t cmap = CreateColormap();
  events_.clear();
  ASSERT_EQ(ErrorOf(Send(c_->request(X_InstallColormap).put32(cmap))), Success);
  EXPECT_EQ(installed(), (std::vector<uint32_t>{cmap}));
  EXPECT_EQ(notifies(), (std::vector<std::pair<uint32_t, int>>{{def, ColormapUninstalled}}));
  EXPECT_FALSE(rootMapInstalled());
  ASSERT_EQ(ErrorOf(Send(c_->request(X_InstallColormap).put32(cmap))), Success);
  EXPECT_TRUE(notifies().empty());
  ASSERT_EQ(ErrorOf(Send(c_->request(X_UninstallColormap).put32(def))), Success);
  EXPECT_TRUE(notifies().empty());
  // Freeing the installed map brings the default back.
  ASSERT_EQ(ErrorOf(Send(c_->request(X_FreeColormap).put32(cmap))), Success);
  EXPECT_EQ(installed(), (std::vector<uint32_t>{def}));
  EXPECT_EQ(notifies(), (std::vector<std::pair<uint32_t, int>>{{def, ColormapInstalled}}));
  EXPECT_TRUE(rootMapInstalled());
  // Selecting nothing again leaves the root as other tests expect it.
  ASSERT_EQ(ErrorOf(Send(c_->request(X_ChangeWindowAttributes).put32(root_.root).put32(CWEventMask).put32(0))),
            Success);
}

// ---- A stock client --------------------------------------------------------------------------

// The stock client library speaks the host's byte order only, so the stock
// client runs once, in that order.
class ColormapStockClient : public ColormapRequests {};

TEST_P(ColormapStockClient, XstdcmapMakesTheDefaultMapOnBothScreens) {
  for (ServerHarness* server : {trueServer, pseudoServer}) {
    // The standard colormap code makes a window to hold its map's owner:
    // every request it sends is served.
    CommandResult r = server->run({"xstdcmap", "-default", "-verbose"});
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(HostOrder, ColormapStockClient,
                         testing::Values(std::endian::native == std::endian::little ? ByteOrder::LSBFirst
                                                                                    : ByteOrder::MSBFirst));

INSTANTIATE_TEST_SUITE_P(ByteOrders, ColormapRequests, testing::Values(ByteOrder::LSBFirst, ByteOrder::MSBFirst),
                         [](const testing::TestParamInfo<ByteOrder>& info) {
                           return info.param == ByteOrder::LSBFirst ? std::string("LSBFirst") : std::string("MSBFirst");
                         });

}  // namespace
}  // namespace hwtest
