// The stock bitmap editor's grid, read back from the root with xwd: its
// lines (zero-width, painted through a stipple) lie inside the editing
// widget, one per square edge, evenly spaced and centred in the widget,
// wherever the editor's window is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xwd_dump.h"

namespace hwtest {
namespace {

constexpr int kSquares = 8;

struct Area {
  int x, y, width, height;  // x and y on the screen
};

// The largest window without children in an "xwininfo -root -tree"
// listing: the editor's drawing area (its buttons are smaller, its panes
// have children).
bool LargestLeaf(const std::string& tree, Area* found) {
  static const std::regex window(R"(^\s*0x[0-9a-f]+ .*\s(\d+)x(\d+)[-+]+\d+[-+]+\d+\s+\+(-?\d+)\+(-?\d+)\s*$)");
  static const std::regex children(R"(^\s*\d+ child(ren)?:\s*$)");
  std::vector<std::string> lines;
  std::istringstream in(tree);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  long best = -1;
  for (size_t i = 0; i < lines.size(); i++) {
    std::smatch m;
    if (!std::regex_match(lines[i], m, window)) continue;
    if (i + 1 < lines.size() && std::regex_match(lines[i + 1], children)) continue;
    const Area box{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[1]), std::stoi(m[2])};
    if (long{box.width} * box.height > best) {
      best = long{box.width} * box.height;
      *found = box;
    }
  }
  return best > 0;
}

// The positions (0 .. count - 1) whose dark-pixel count is at least half
// the largest one: the grid's lines across that axis.
std::vector<int> Lines(const std::vector<int>& dark) {
  const int most = dark.empty() ? 0 : *std::max_element(dark.begin(), dark.end());
  std::vector<int> lines;
  if (most < 2 * kSquares) return lines;  // no line as long as a few squares
  for (size_t i = 0; i < dark.size(); i++)
    if (2 * dark[i] >= most) lines.push_back(static_cast<int>(i));
  return lines;
}

// kSquares + 1 lines, the inner gaps all one size, the two outer gaps
// (from the frame around the squares) within a pixel of it, and the grid
// centred in `extent` pixels.
void ExpectGrid(const std::vector<int>& lines, int extent, const char* axis) {
  SCOPED_TRACE(axis);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kSquares + 1)) << testing::PrintToString(lines);
  const int gap = lines[2] - lines[1];
  EXPECT_GE(gap, 2);
  for (int i = 1; i + 1 < kSquares; i++) EXPECT_EQ(lines[i + 1] - lines[i], gap) << testing::PrintToString(lines);
  EXPECT_LE(std::abs(lines[1] - lines[0] - gap), 1) << testing::PrintToString(lines);
  EXPECT_LE(std::abs(lines[kSquares] - lines[kSquares - 1] - gap), 1) << testing::PrintToString(lines);
  EXPECT_LE(std::abs(lines[0] + lines[kSquares] - (extent - 1)), 2) << testing::PrintToString(lines);
}

class StockBitmapGrid : public SharedServerSuite {};

TEST_F(StockBitmapGrid, GridLinesLieInTheEditingArea) {
  CommandOptions options;
  options.timeoutMs = 40000;
  // The window placed away from the screen's origin; the listing, a
  // marker, then the dump.
  CommandResult r = server_->run(
      {"sh", "-c",
       "d=$(mktemp -d) || exit 1; "
       "bitmap -size 8x8 -geometry +70+45 \"$d/grid.xbm\" & b=$!; "
       "for i in $(seq 200); do xwininfo -name bitmap >/dev/null 2>&1 && break; sleep 0.1; done; "
       "sleep 2; xwininfo -root -tree; s=$?; echo @@dump@@; xwd -root -silent || s=1; "
       "kill $b; rm -rf \"$d\"; exit $s"},
      options);
  ASSERT_TRUE(r.exited()) << r.describe();
  ASSERT_EQ(r.exitCode(), 0) << r.err;
  const size_t marker = r.out.find("@@dump@@\n");
  ASSERT_NE(marker, std::string::npos);
  Area area{};
  ASSERT_TRUE(LargestLeaf(r.out.substr(0, marker), &area)) << r.out.substr(0, marker);
  XwdDump dump;
  ASSERT_TRUE(dump.Parse(r.out.substr(marker + 9))) << "not a 32-bit xwd dump";
  ASSERT_GE(area.x, 0);
  ASSERT_GE(area.y, 0);
  ASSERT_LE(area.x + area.width, dump.width());
  ASSERT_LE(area.y + area.height, dump.height());

  std::vector<int> columns(static_cast<size_t>(area.width)), rows(static_cast<size_t>(area.height));
  for (int y = 0; y < area.height; y++)
    for (int x = 0; x < area.width; x++)
      if (dump.Dark(area.x + x, area.y + y)) {
        columns[static_cast<size_t>(x)]++;
        rows[static_cast<size_t>(y)]++;
      }
  ExpectGrid(Lines(columns), area.width, "vertical lines");
  ExpectGrid(Lines(rows), area.height, "horizontal lines");
}

}  // namespace
}  // namespace hwtest
