// The screen the server offers at each "-depth": what xdpyinfo reports
// (stock client) and what the connection set-up announces (raw client).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

struct DepthCase {
  std::vector<std::string> args;
  int rootDepth;
  int visualClass;
  uint32_t red, green, blue;
  int bitsPerRGB;
  int colormapEntries;
  std::vector<std::string> xdpyinfoLines;
};

class ScreenDepths : public testing::TestWithParam<DepthCase> {};

TEST_P(ScreenDepths, SetupAndXdpyinfo) {
  const DepthCase& c = GetParam();
  ServerOptions options;
  options.args = c.args;
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error();

  RawClient raw;
  ASSERT_TRUE(raw.connectDisplay(server.display())) << raw.error();
  SetupInfo setup;
  ASSERT_TRUE(raw.handshake(&setup));
  ASSERT_EQ(setup.roots.size(), 1u);
  const ScreenInfo& root = setup.roots[0];
  EXPECT_EQ(root.rootDepth, c.rootDepth);
  // Every pixmap format's depth is a depth of the screen, and formats
  // announce 32 bits per pixel for depth 24.
  std::vector<int> formatDepths, screenDepths;
  for (const FormatInfo& f : setup.formats) {
    formatDepths.push_back(f.depth);
    if (f.depth == 24) { EXPECT_EQ(f.bitsPerPixel, 32); }
    if (f.depth == 15) { EXPECT_EQ(f.bitsPerPixel, 16); }
  }
  for (const DepthInfo& d : root.depths) screenDepths.push_back(d.depth);
  std::sort(screenDepths.begin(), screenDepths.end());
  EXPECT_EQ(screenDepths, formatDepths);
  // One visual, of the root depth: the root visual.
  int visuals = 0;
  for (const DepthInfo& d : root.depths) {
    for (const VisualInfo& v : d.visuals) {
      visuals++;
      EXPECT_EQ(d.depth, c.rootDepth);
      EXPECT_EQ(v.id, root.rootVisual);
      EXPECT_EQ(v.visualClass, c.visualClass);
      EXPECT_EQ(v.redMask, c.red);
      EXPECT_EQ(v.greenMask, c.green);
      EXPECT_EQ(v.blueMask, c.blue);
      EXPECT_EQ(v.bitsPerRGB, c.bitsPerRGB);
      EXPECT_EQ(v.colormapEntries, c.colormapEntries);
    }
  }
  EXPECT_EQ(visuals, 1);
  raw.close();

  CommandResult r = server.run({"xdpyinfo"});
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  for (const std::string& line : c.xdpyinfoLines)
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

const DepthCase kDepthCases[] = {
    {{}, 24, TrueColor, 0xff0000, 0xff00, 0xff, 8, 256,
     {"depth of root window:    24 planes", "depths (7):    24, 1, 4, 8, 15, 16, 32", "class:    TrueColor",
      "red, green, blue masks:    0xff0000, 0xff00, 0xff", "dimensions:    1024x768 pixels"}},
    {{"-depth", "15"}, 15, TrueColor, 0x7c00, 0x3e0, 0x1f, 5, 32,
     {"depth of root window:    15 planes", "class:    TrueColor", "red, green, blue masks:    0x7c00, 0x3e0, 0x1f",
      "significant bits in color specification:    5 bits"}},
    {{"-depth", "8"}, 8, PseudoColor, 0, 0, 0, 8, 256,
     {"depth of root window:    8 planes", "depths (7):    8, 1, 4, 15, 16, 24, 32", "class:    PseudoColor",
      "available colormap entries:    256"}},
    {{"-dpi", "96"}, 24, TrueColor, 0xff0000, 0xff00, 0xff, 8, 256,
     {"1024x768 pixels (271x203 millimeters)", "resolution:    96x96 dots per inch"}},
    // The in-memory display takes the size asked for.
    {{"-size", "200", "120"}, 24, TrueColor, 0xff0000, 0xff00, 0xff, 8, 256, {"dimensions:    200x120 pixels"}},
};

INSTANTIATE_TEST_SUITE_P(Depths, ScreenDepths, testing::ValuesIn(kDepthCases),
                         [](const testing::TestParamInfo<DepthCase>& info) {
                           const auto& args = info.param.args;
                           return args.empty() ? std::string("Default") : args[0].substr(1) + args[1];
                         });

}  // namespace
}  // namespace hwtest
