// The stock bitmap editor's grid, read back from the root with xwd: its
// lines (zero-width, painted through a stipple) lie inside the editing
// widget, one per square edge, evenly spaced and centred in the widget,
// wherever the editor's window is placed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.h"
#include "support/conn_harness.h"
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
  // The window placed away from the screen's origin.
  conn_test::TempDir dir;
  BackgroundProcess bitmap({"bitmap", "-size", "8x8", "-geometry", "+70+45", dir.path() + "/grid.xbm"},
                           {"DISPLAY=" + server_->displayName()});
  ASSERT_TRUE(bitmap.started());
  // The editor lays out its panes and draws its grid after its window is
  // mapped: the listing and the dump are read again until the editing area
  // holds a line at every square's edge both ways (a safety limit).
  Area area{};
  XwdDump dump;
  std::vector<int> columns, rows;
  std::string last;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    CommandOptions options;
    options.timeoutMs = 40000;
    const CommandResult r =
        server_->run({"sh", "-c", "xwininfo -root -tree; s=$?; echo @@dump@@; xwd -root -silent || s=1; exit $s"},
                     options);
    const size_t marker = r.out.find("@@dump@@\n");
    bool drawn = false;
    if (r.exitCode() == 0 && marker != std::string::npos && LargestLeaf(r.out.substr(0, marker), &area) &&
        dump.Parse(r.out.substr(marker + 9)) && area.x >= 0 && area.y >= 0 && area.x + area.width <= dump.width() &&
        area.y + area.height <= dump.height()) {
      columns.assign(static_cast<size_t>(area.width), 0);
      rows.assign(static_cast<size_t>(area.height), 0);
      for (int y = 0; y < area.height; y++)
        for (int x = 0; x < area.width; x++)
          if (dump.Dark(area.x + x, area.y + y)) {
            columns[static_cast<size_t>(x)]++;
            rows[static_cast<size_t>(y)]++;
          }
      drawn = Lines(columns).size() == static_cast<size_t>(kSquares + 1) &&
              Lines(rows).size() == static_cast<size_t>(kSquares + 1);
    }
    if (drawn) break;
    last = r.describe() + "\n" + r.err + (marker == std::string::npos ? r.out : r.out.substr(0, marker));
    ASSERT_TRUE(bitmap.running()) << "bitmap " << bitmap.describe();
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the grid was never drawn whole; last look:\n" << last;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ExpectGrid(Lines(columns), area.width, "vertical lines");
  ExpectGrid(Lines(rows), area.height, "horizontal lines");
}

}  // namespace
}  // namespace hwtest
