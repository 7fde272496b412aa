// Random window trees on a small screen, changed by map, unmap, move,
// resize, border, restack, circulate, reparent and subwindow operations
// through the window code and the drawing layer's procedures, with the
// checks each step can be put to.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "window_tree_fixture.h"

class RandomTree : public WindowTreeFixture {
 protected:
  std::mt19937 rng;
  WindowPtr remapped = nullptr;  // the window a step unmapped and mapped again
  size_t population = 14;        // steps create windows up to this many
  bool crowdRoot = false;        // most new windows go straight under the root
  int Rand(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  void AddRandomWindow() {
    // Parents: the root or an InputOutput window, at most three levels deep.
    std::vector<WindowPtr> parents{root};
    for (WindowPtr w : windows) {
      int depth = 0;
      for (WindowPtr p = w; p != root; p = p->parent) depth++;
      if (w->drawable.c_class == InputOutput && depth < 3) parents.push_back(w);
    }
    WindowPtr parent = parents[Rand(0, static_cast<int>(parents.size()) - 1)];
    if (crowdRoot && Rand(0, 3)) parent = root;
    const int pw = parent->drawable.width, ph = parent->drawable.height;
    const int cls = Rand(0, 9) == 0 ? InputOnly : InputOutput;
    const int bw = cls == InputOnly ? 0 : Rand(0, 3);
    Create(parent, Rand(-8, pw), Rand(-8, ph), Rand(1, 30), Rand(1, 24), bw, Rand(0, 10), Rand(0, 10), cls);
    if (Rand(0, 3)) Map(windows.back());
  }

  // One random operation; a description of it for failure messages.
  std::string Step() {
    std::ostringstream what;
    if (windows.empty() || (windows.size() < population && Rand(0, 5) == 0)) {
      AddRandomWindow();
      what << "create window " << IdOf(windows.back()) << (windows.back()->mapped ? " mapped" : "");
      return what.str();
    }
    WindowPtr w = windows[Rand(0, static_cast<int>(windows.size()) - 1)];
    what << "window " << IdOf(w) << ": ";
    switch (Rand(0, 13)) {
      case 0:
        what << "map";
        Map(w);
        break;
      case 1:
        what << "unmap";
        Unmap(w);
        break;
      case 2: {
        const int x = Rand(-10, 60), y = Rand(-10, 44);
        what << "move to " << x << "," << y;
        Configure(w, CWX | CWY, {static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
        break;
      }
      case 3:
      case 4: {
        const int width = Rand(1, 40), height = Rand(1, 30);
        what << "resize to " << width << "x" << height << " (bit gravity " << w->bitGravity << ")";
        Configure(w, CWWidth | CWHeight, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)});
        break;
      }
      case 5: {
        const int x = Rand(-10, 60), y = Rand(-10, 44), width = Rand(1, 40), height = Rand(1, 30);
        what << "move and resize to " << x << "," << y << " " << width << "x" << height << " (bit gravity "
             << w->bitGravity << ")";
        Configure(w, CWX | CWY | CWWidth | CWHeight,
                  {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(width),
                   static_cast<uint32_t>(height)});
        break;
      }
      case 6: {
        if (w->drawable.c_class == InputOnly) return what.str() + "nothing";
        const int bw = Rand(0, 4);
        what << "border width " << bw;
        Configure(w, CWBorderWidth, {static_cast<uint32_t>(bw)});
        break;
      }
      case 7: {
        const int mode = Rand(0, 4);  // Above, Below, TopIf, BottomIf, Opposite
        what << "stack mode " << mode;
        Configure(w, CWStackMode, {static_cast<uint32_t>(mode)});
        break;
      }
      case 8: {
        WindowPtr sibling = nullptr;
        for (WindowPtr s = w->parent->firstChild; s; s = s->nextSib)
          if (s != w && Rand(0, 2) == 0) sibling = s;
        if (!sibling) return what.str() + "nothing";
        // Directly above or below the sibling (the windows are not in the
        // resource database, so the restack goes straight to the stack).
        const bool above = Rand(0, 1) == 0;
        WindowPtr next = above ? sibling : sibling->nextSib;
        if (next == w) next = w->nextSib;
        what << (above ? "above " : "below ") << IdOf(sibling);
        if (w->nextSib != next) ReflectStackChange(w, next, VTOther);
        break;
      }
      case 9: {
        const int direction = Rand(0, 1);  // RaiseLowest, LowerHighest
        what << "circulate children " << (direction ? "lower highest" : "raise lowest");
        EXPECT_EQ(CirculateWindow(w, direction, serverClient), Success);
        break;
      }
      case 10: {
        // Into the root or another InputOutput window outside its subtree.
        std::vector<WindowPtr> parents{root};
        for (WindowPtr p : windows) {
          bool inside = false;
          for (WindowPtr a = p; a; a = a->parent) inside |= a == w;
          if (!inside && p->drawable.c_class == InputOutput) parents.push_back(p);
        }
        WindowPtr parent = parents[Rand(0, static_cast<int>(parents.size()) - 1)];
        const int x = Rand(-8, 40), y = Rand(-8, 30);
        what << "reparent into " << IdOf(parent) << " at " << x << "," << y;
        EXPECT_EQ(ReparentWindow(w, parent, x, y, serverClient), Success);
        remapped = w;  // unmapped and mapped again: shown afresh
        break;
      }
      case 11:
        what << "map subwindows";
        EXPECT_EQ(MapSubwindows(w, serverClient), Success);
        break;
      case 12:
        what << "unmap subwindows";
        EXPECT_EQ(UnmapSubwindows(w), Success);
        break;
      default: {
        const int x = Rand(-10, 60), y = Rand(-10, 44), bw = Rand(0, 4);
        if (w->drawable.c_class == InputOnly) return what.str() + "nothing";
        what << "move to " << x << "," << y << " with border " << bw;
        Configure(w, CWX | CWY | CWBorderWidth,
                  {static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(bw)});
        break;
      }
    }
    return what.str();
  }

  // Before a step: where each window is and what it shows.
  struct Before {
    WindowPtr parent;
    int x, y, w, h, bw;
    Pixels clip, border;
  };

  std::map<WindowPtr, Before> Snapshot() const {
    std::map<WindowPtr, Before> s;
    for (WindowPtr w : windows)
      s[w] = Before{w->parent, w->drawable.x, w->drawable.y, w->drawable.width, w->drawable.height, w->borderWidth,
                    PixelsOf(&w->clipList), PixelsOf(&w->borderClip)};
    return s;
  }

  static Pixels Shifted(const Pixels& p, int dx, int dy) {
    Pixels out(kW * kH);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const int sx = x - dx, sy = y - dy;
        if (sx >= 0 && sx < kW && sy >= 0 && sy < kH) out[y * kW + x] = p[sy * kW + sx];
      }
    return out;
  }

  // A window whose contents only moved with it (it and its ancestors kept
  // their parents, sizes and borders) has what it showed before copied to
  // the new place: it may be exposed (or have its border painted) only
  // where it shows more than that.
  std::string CheckNoExtraExposures(const std::map<WindowPtr, Before>& before) const {
    std::ostringstream errors;
    for (const auto& [w, b] : before) {
      if (!w->viewable) continue;
      bool onlyMoved = true;
      for (WindowPtr a = w; a != root && onlyMoved; a = a->parent) {
        if (a == remapped) onlyMoved = false;
        const Before& ab = before.at(a);
        onlyMoved = onlyMoved && ab.parent == a->parent && ab.w == a->drawable.width && ab.h == a->drawable.height &&
                    ab.bw == a->borderWidth;
      }
      if (!onlyMoved) continue;
      const int dx = w->drawable.x - b.x, dy = w->drawable.y - b.y;
      for (const PaintRecord& p : paints) {
        if (p.window != w) continue;
        const Pixels old = Shifted(p.what == PW_BACKGROUND ? b.clip : b.border, dx, dy);
        const Pixels now = PixelsOf(p.what == PW_BACKGROUND ? &w->clipList : &w->borderClip);
        for (int i = 0; i < kW * kH; i++)
          if (p.pixels[i] && old[i] && now[i]) {
            errors << "window " << IdOf(w) << (p.what == PW_BACKGROUND ? " inside" : " border")
                   << " repainted at " << i % kW << "," << i / kW << " though it showed there before\n";
            break;
          }
      }
    }
    return errors.str();
  }

  // HW_SEED reproduces one run; otherwise seeds 1 to lastSeed.
  void RunSeeds(unsigned lastSeed, int steps) {
    std::vector<unsigned> seeds;
    if (const char* env = std::getenv("HW_SEED"))
      seeds.push_back(static_cast<unsigned>(std::strtoul(env, nullptr, 10)));
    else
      for (unsigned s = 1; s <= lastSeed; s++) seeds.push_back(s);
    for (unsigned seed : seeds) {
      // A fresh tree for each seed.
      TearDown();
      SetUp();
      rng.seed(seed);
      for (int i = 0; i < steps; i++) {
        ClearRecords();
        remapped = nullptr;
        const std::map<WindowPtr, Before> before = Snapshot();
        const std::string what = Step();
        std::string errors = CheckClips();
        if (errors.empty()) errors = CheckCanvas();
        if (errors.empty()) errors = CheckNoExtraExposures(before);
        if (errors.empty() && paintOutside) errors = "painted outside a window's visible area\n";
        if (!errors.empty()) {
          ADD_FAILURE() << "seed " << seed << " step " << i << " (" << what << "):\n" << errors;
          return;
        }
      }
    }
  }
};
