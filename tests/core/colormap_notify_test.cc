// ColormapNotify on the 8-bit PseudoColor screen of the back end: which
// windows hear about a map being installed, uninstalled and freed.
#include <gtest/gtest.h>

#include <vector>

#include "dix/resource.h"
#include "mi/micmap.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/colormaps/colormap.h"
#include "windows/events/events.h"

namespace {

using hwtest::ByteOrder;
using hwtest::Request;

struct Notify {
  uint32_t window, colormap;
  int isNew, state;
  bool operator==(const Notify&) const = default;
};

class ColormapNotifies : public hwtest::ScreenFixture {
 public:
  ColormapNotifies() : ScreenFixture(8) {}

 protected:
  void TearDown() override {
    ScreenFixture::TearDown();
    CloseDownEvents();
  }
  void SetUp() override {
    ScreenFixture::SetUp();
    InitEvents();  // the event filters
    // The generation loop's default colormap step, unless the fixture ran it.
    if (!LookupIDByType(screen()->defColormap, RT_COLORMAP)) {
      ASSERT_TRUE(miCreateDefColormap(screen()));
    }
  }

  // The ColormapNotify events among what the client was sent.
  static std::vector<Notify> Notifies(const std::vector<uint8_t>& out) {
    std::vector<Notify> seen;
    for (size_t at = 0; at + 32 <= out.size(); at += 32) {
      hwtest::WireReader r(ByteOrder::MSBFirst, out.data() + at, 32);
      if ((r.card8(0) & 0x7f) == ColormapNotify) seen.push_back({r.card32(4), r.card32(8), r.card8(12), r.card8(13)});
    }
    return seen;
  }
};

TEST_F(ColormapNotifies, AWindowHearsOfItsOwnMapOnly) {
  ClientPtr c = NewClient('B');
  const uint32_t rootId = root()->drawable.id;
  const uint32_t def = screen()->defColormap;
  const uint32_t map = c->resourceBase | 1;
  auto call = [&](const Request& r) { return Call(c, r.encode()); };
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_ChangeWindowAttributes).put32(rootId).put32(CWEventMask)
                     .put32(ColormapChangeMask)),
            Success);
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_CreateColormap, AllocNone).put32(map).put32(rootId)
                     .put32(screen()->rootVisual)),
            Success);
  Output(c);

  // Installing: the root loses the default map.
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_InstallColormap).put32(map)), Success);
  EXPECT_EQ(Notifies(Output(c)), (std::vector<Notify>{{rootId, def, 0, ColormapUninstalled}}));

  // The root takes the new map (as a window given it as its colormap).
  root()->optional->colormap = map;
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_UninstallColormap).put32(map)), Success);
  EXPECT_EQ(Notifies(Output(c)), (std::vector<Notify>{{rootId, map, 0, ColormapUninstalled}}));
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_InstallColormap).put32(map)), Success);
  EXPECT_EQ(Notifies(Output(c)), (std::vector<Notify>{{rootId, map, 0, ColormapInstalled}}));

  // Freeing it: uninstalled first, then the window is left without a map.
  ASSERT_EQ(call(Request(ByteOrder::MSBFirst, X_FreeColormap).put32(map)), Success);
  EXPECT_EQ(Notifies(Output(c)),
            (std::vector<Notify>{{rootId, map, 0, ColormapUninstalled}, {rootId, None, 1, ColormapUninstalled}}));
  EXPECT_EQ(root()->optional->colormap, static_cast<Colormap>(None));
  EXPECT_EQ(miInstalledMaps[0]->mid, def);
  root()->optional->colormap = def;
}

TEST_F(ColormapNotifies, ADefaultPseudoColorMapHasWhiteAndBlackAndIsInstalled) {
  auto* def = static_cast<ColormapPtr>(LookupIDByType(screen()->defColormap, RT_COLORMAP));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->c_class, PseudoColor);
  EXPECT_EQ(miInstalledMaps[0], def);
  EXPECT_EQ(def->freeRed, 254);
  const LOCO& white = def->red[screen()->whitePixel].co.local;
  const LOCO& black = def->red[screen()->blackPixel].co.local;
  EXPECT_EQ(white.red & white.green & white.blue, 0xffff);
  EXPECT_EQ(black.red | black.green | black.blue, 0);
}

}  // namespace
