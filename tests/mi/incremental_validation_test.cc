// The validation that finds the marked children through the parent's index
// and changes only the rows of the parent's clip list they cover must leave
// every window exactly as the one that walks every child and recomputes the
// whole clip list: the same boxes in every clip list and border clip (not
// only the same pixels), the same visibility, and the same exposures,
// paints and clip changes in the same order. Both run the same random
// sequence of changes on the same random tree, and are compared step by
// step.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mi/miwindow.h"
#include "random_tree.h"

namespace {

class IncrementalValidation : public RandomTree {
 protected:
  void TearDown() override {
    miUseIncrementalValidation(true);
    RandomTree::TearDown();
  }

  static void Boxes(std::ostringstream& out, const Region* region) {
    if (miRegionBroken(region)) {
      out << " broken";
      return;
    }
    const Box* boxes = miRegionRects(region);
    for (int i = 0; i < miRegionNumRects(region); i++)
      out << " [" << boxes[i].x1 << "," << boxes[i].y1 << " " << boxes[i].x2 << "," << boxes[i].y2 << ")";
    const Box& e = region->extents;
    out << " extents [" << e.x1 << "," << e.y1 << " " << e.x2 << "," << e.y2 << ")";
  }

  // The rows of a pixel set as runs, for readable differences.
  static void Runs(std::ostringstream& out, const Pixels& pixels) {
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        if (!pixels[y * kW + x] || (x > 0 && pixels[y * kW + x - 1])) continue;
        int end = x;
        while (end < kW && pixels[y * kW + end]) end++;
        out << " " << y << ":" << x << "-" << end;
      }
  }

  // One line per window and per record of the last step.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    std::vector<WindowPtr> all{root};
    all.insert(all.end(), windows.begin(), windows.end());
    for (WindowPtr w : all) {
      std::ostringstream line;
      line << "window " << IdOf(w) << " visibility " << unsigned{w->visibility} << " clip";
      Boxes(line, &w->clipList);
      line << " border clip";
      Boxes(line, &w->borderClip);
      lines.push_back(line.str());
    }
    for (const PaintRecord& p : exposures) {
      std::ostringstream line;
      line << "exposure of " << IdOf(p.window) << ":";
      Runs(line, p.pixels);
      lines.push_back(line.str());
    }
    for (const PaintRecord& p : paints) {
      std::ostringstream line;
      line << "paint " << p.what << " of " << IdOf(p.window) << ":";
      Runs(line, p.pixels);
      lines.push_back(line.str());
    }
    for (const ClipNotifyRecord& c : clipNotifies) {
      std::ostringstream line;
      line << "clip change of " << IdOf(c.window) << " by " << c.dx << "," << c.dy;
      lines.push_back(line.str());
    }
    return lines;
  }

  // Each step's description and trace, from a fresh tree.
  std::vector<std::pair<std::string, std::vector<std::string>>> Run(unsigned seed, int steps, bool incremental) {
    RandomTree::TearDown();
    SetUp();
    miUseIncrementalValidation(incremental);
    rng.seed(seed);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (int i = 0; i < steps; i++) {
      ClearRecords();
      std::string what = Step();
      out.emplace_back(std::move(what), Trace());
    }
    miUseIncrementalValidation(true);
    return out;
  }
};

struct Case {
  const char* name;
  size_t population;
  bool crowdRoot;
  unsigned seeds;
  int steps;
};

TEST_F(IncrementalValidation, LeavesEveryWindowAsTheFullWalkDoes) {
  const Case cases[] = {
      {"a few windows, nested", 14, false, 12, 150},
      // Enough children of the root that they get an index, and the root a
      // clip list of many boxes.
      {"many siblings", 60, true, 8, 200},
  };
  for (const Case& c : cases) {
    population = c.population;
    crowdRoot = c.crowdRoot;
    for (unsigned seed = 1; seed <= c.seeds; seed++) {
      const auto walked = Run(seed, c.steps, false);
      const auto found = Run(seed, c.steps, true);
      ASSERT_EQ(walked.size(), found.size());
      for (size_t step = 0; step < walked.size(); step++) {
        ASSERT_EQ(walked[step].first, found[step].first) << c.name << ", seed " << seed << " step " << step;
        const std::vector<std::string>& a = walked[step].second;
        const std::vector<std::string>& b = found[step].second;
        for (size_t i = 0; i < std::max(a.size(), b.size()); i++) {
          const std::string none = "(nothing)";
          ASSERT_EQ(i < a.size() ? a[i] : none, i < b.size() ? b[i] : none)
              << c.name << ", seed " << seed << " step " << step << " (" << walked[step].first
              << "): walking every child (left) and finding the marked ones (right) differ";
        }
      }
    }
  }
}

}  // namespace
