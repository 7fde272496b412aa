// The stock benchmark client's drawing tests run to completion against the
// server: fills, copies and images; points, lines, segments, rectangles and
// polygons, thin, wide and dashed; arcs of every kind; text. A fixed number
// of repetitions keeps each run short (no calibration); what is checked is
// that every test ran, with no protocol error, not how fast.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

class X11perfDrawing : public SharedServerTest {};

int CountOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(X11perfDrawing, EveryGroupRunsToCompletion) {
  struct Group {
    const char* what;
    std::vector<std::string> tests;
  } groups[] = {
      {"pixels",
       {"-rect10", "-rect100", "-rect500", "-copywinwin100", "-copypixwin100", "-putimage100", "-getimage100", "-srect10", "-osrect10", "-tilerect10", "-oddtilerect10", "-copywinwin10",
        "-copypixwin10", "-copywinpix10", "-copypixpix10", "-copyplane10", "-deepcopyplane10", "-scroll10",
        "-putimage10", "-putimagexy10", "-getimage10", "-getimagexy10"}},
      {"lines and polygons",
       {"-dot", "-seg10", "-seg100", "-seg100c2", "-dseg10", "-ddseg100", "-hseg10", "-vseg10", "-whseg10",
        "-wvseg10", "-line10", "-line100", "-dline10", "-ddline100", "-wline10", "-wdline100", "-wddline100",
        "-orect10", "-worect10", "-triangle10", "-trap10", "-complex10", "-64poly10convex", "-64poly10complex"}},
      {"arcs",
       {"-circle10", "-circle100", "-fcircle10", "-fcircle100", "-ellipse10", "-fellipse100", "-wcircle10",
        "-wellipse10", "-dcircle100", "-ddcircle100", "-pcircle10", "-pellipse10", "-fcpcircle10",
        "-fspcircle10"}},
      {"text", {"-ftext", "-f8text", "-f9text", "-fitext", "-f8itext", "-f14text16", "-f14itext16"}},
  };
  for (const Group& g : groups) {
    SCOPED_TRACE(g.what);
    std::vector<std::string> argv = {"x11perf", "-repeat", "1", "-reps", "5"};
    argv.insert(argv.end(), g.tests.begin(), g.tests.end());
    CommandOptions options;
    options.timeoutMs = 50000;
    CommandResult r = server_->run(argv, options);
    ASSERT_TRUE(r.exited()) << r.describe();
    EXPECT_EQ(r.exitCode(), 0) << r.err;
    EXPECT_EQ(r.err.find("X Error"), std::string::npos) << r.err;
    EXPECT_EQ(CountOf(r.out, "reps @"), static_cast<int>(g.tests.size())) << r.out;
  }
}

}  // namespace
}  // namespace hwtest
