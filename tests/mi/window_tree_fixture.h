// An in-process screen of 64 x 48 pixels whose window procedures are the
// drawing layer's, with a canvas standing in for the frame buffer: copies
// move canvas pixels as a frame buffer would, and painting writes each
// window's own pattern (inside) or the negative of its number (border).
//
// A brute-force oracle computes, pixel by pixel, which window shows there
// (the topmost viewable window whose box holds the pixel, inside the boxes
// of all its ancestors); clip lists, border clips, visibility and the canvas
// are compared with it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/fake_clients.h"
#include "dix/screen.h"
#include "mi/miwindow.h"
#include "regions/region.h"
#include "os/os.h"
#include "proto/xproto.h"
#include "windows/tree/childindex.h"
#include "windows/tree/configure.h"
#include "windows/events/events.h"
#include "windows/gc/gc.h"
#include "windows/tree/window.h"

class WindowTreeFixture : public FakeClients {
 public:
  static constexpr int kW = 64;
  static constexpr int kH = 48;
  // The canvas value of a pixel nothing has painted (or copied from off-screen).
  static constexpr int32_t kGarbage = 0x7fffffff;

  struct Owner {
    WindowPtr window = nullptr;
    bool border = false;
  };

  // A region as a set of pixels, for comparisons and messages.
  using Pixels = std::vector<uint8_t>;  // kW * kH

 protected:
  void SetUp() override {
    FakeClients::SetUp();
    InitEvents();
    current_ = this;
    screen = static_cast<ScreenPtr>(Xcalloc(sizeof(ScreenRecord)));
    screen->myNum = 0;
    screen->width = kW;
    screen->height = kH;
    screen->rootDepth = 24;
    screen->totalWindowSize = sizeof(WindowRecord);
    screen->totalGCSize = sizeof(GCRec);
    screen->CreateWindow = [](WindowPtr) { return true; };
    screen->DestroyWindow = [](WindowPtr) { return true; };
    screen->PositionWindow = [](WindowPtr, int, int) { return true; };
    screen->ChangeWindowAttributes = [](WindowPtr, unsigned long) { return true; };
    screen->RealizeWindow = [](WindowPtr) { return true; };
    screen->UnrealizeWindow = [](WindowPtr) { return true; };
    screen->RestackWindow = [](WindowPtr, WindowPtr) {};
    miInitWindowProcs(screen);
    screen->CopyWindow = CopyWindowProc;
    screen->PaintWindowBackground = PaintProc;
    screen->PaintWindowBorder = PaintProc;
    screen->WindowExposures = WindowExposuresProc;
    screen->ResizeWindow = ResizeWindowProc;
    screen->ClipNotify = ClipNotifyProc;
    savedScreens_ = screenInfo.numScreens;
    savedScreen0_ = screenInfo.screens[0];
    screenInfo.numScreens = 1;
    screenInfo.screens[0] = screen;

    std::memset(table_, 0, sizeof(table_));
    savedTable_ = WindowTable;
    WindowTable = table_;
    root = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    table_[0] = root;
    DrawableRec& d = root->drawable;
    d.type = DRAWABLE_WINDOW;
    d.c_class = InputOutput;
    d.depth = 24;
    d.bitsPerPixel = 32;
    d.id = 1;
    d.width = kW;
    d.height = kH;
    d.pScreen = screen;
    d.serialNumber = NextSerialNumber();
    const Box box{0, 0, kW, kH};
    miRegionInit(&root->clipList, &box, 1);
    miRegionInit(&root->borderClip, &box, 1);
    miRegionInit(&root->winSize, &box, 1);
    miRegionInit(&root->borderSize, &box, 1);
    root->backgroundState = 2;
    root->borderIsPixel = 1;
    root->winGravity = NorthWestGravity;
    root->mapped = root->realized = root->viewable = 1;
    root->visibility = VisibilityUnobscured;
    root->optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
    root->optional->backingBitPlanes = ~0u;
    ids_[root] = 1;
    canvas.assign(kW * kH, 0);
    Repaint(root);
  }

  void TearDown() override {
    for (WindowPtr w : windows) FreeWindow(w);
    FreeWindow(root);
    windows.clear();
    ids_.clear();
    contentOffset_.clear();
    WindowTable = savedTable_;
    screenInfo.numScreens = savedScreens_;
    screenInfo.screens[0] = savedScreen0_;
    Xfree(screen);
    current_ = nullptr;
    CloseDownEvents();
    FakeClients::TearDown();
  }

  static void FreeWindow(WindowPtr w) {
    DropChildIndex(w);
    miRegionUninit(&w->clipList);
    miRegionUninit(&w->borderClip);
    miRegionUninit(&w->winSize);
    miRegionUninit(&w->borderSize);
    if (w->valdata && w->valdata != UnmapValData) Xfree(w->valdata);
    Xfree(w->optional);
    Xfree(w);
  }

  // A new unmapped window on top of parent's children; x, y are the outer
  // corner relative to the parent's inside.
  WindowPtr Create(WindowPtr parent, int x, int y, int w, int h, int bw, unsigned bitGravity = NorthWestGravity,
                   unsigned winGravity = NorthWestGravity, int windowClass = InputOutput) {
    auto* win = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    const int id = static_cast<int>(windows.size()) + 2;
    DrawableRec& d = win->drawable;
    d.type = windowClass == InputOnly ? UNDRAWABLE_WINDOW : DRAWABLE_WINDOW;
    d.c_class = static_cast<uint8_t>(windowClass);
    d.depth = windowClass == InputOnly ? 0 : 24;
    d.bitsPerPixel = 32;
    d.id = static_cast<XID>(id);
    d.x = static_cast<int16_t>(parent->drawable.x + x + bw);
    d.y = static_cast<int16_t>(parent->drawable.y + y + bw);
    d.width = static_cast<uint16_t>(w);
    d.height = static_cast<uint16_t>(h);
    d.pScreen = screen;
    d.serialNumber = NextSerialNumber();
    win->origin = DDXPointRec{static_cast<int16_t>(x + bw), static_cast<int16_t>(y + bw)};
    win->borderWidth = static_cast<uint16_t>(bw);
    win->parent = parent;
    LinkOnTopOfSiblings(win, parent);
    miRegionInit(&win->clipList, nullptr, 1);
    miRegionInit(&win->borderClip, nullptr, 1);
    miRegionInit(&win->winSize, nullptr, 1);
    miRegionInit(&win->borderSize, nullptr, 1);
    SetWinSize(win);
    SetBorderSize(win);
    win->backgroundState = 2;
    win->borderIsPixel = 1;
    win->bitGravity = bitGravity;
    win->winGravity = winGravity;
    win->visibility = 3;
    windows.push_back(win);
    ids_[win] = id;
    return win;
  }

  void Map(WindowPtr w) { ASSERT_EQ(MapWindow(w, serverClient), Success); }
  void Unmap(WindowPtr w) { ASSERT_EQ(UnmapWindow(w, false), Success); }
  // ConfigureWindow with the values in mask order.
  void Configure(WindowPtr w, Mask mask, std::vector<uint32_t> values) {
    ASSERT_EQ(ConfigureWindow(w, mask, values.data(), serverClient), Success);
  }

  int IdOf(WindowPtr w) const { return ids_.at(w); }

  // ---- The oracle ---------------------------------------------------------
  Owner OwnerAt(int x, int y, std::vector<WindowPtr>* path = nullptr) const {
    WindowPtr w = root;
    if (path) path->assign(1, root);
    for (;;) {
      WindowPtr hit = nullptr;
      bool border = false;
      for (WindowPtr c = w->firstChild; c; c = c->nextSib) {
        if (!c->mapped || c->drawable.c_class != InputOutput) continue;
        const int bw = c->borderWidth;
        const int x1 = c->drawable.x - bw, y1 = c->drawable.y - bw;
        const int x2 = c->drawable.x + c->drawable.width + bw, y2 = c->drawable.y + c->drawable.height + bw;
        if (x < x1 || x >= x2 || y < y1 || y >= y2) continue;
        hit = c;
        border = x < c->drawable.x || x >= c->drawable.x + c->drawable.width || y < c->drawable.y ||
                 y >= c->drawable.y + c->drawable.height;
        break;
      }
      if (!hit) return Owner{w, false};
      if (path) path->push_back(hit);
      if (border) return Owner{hit, true};
      w = hit;
    }
  }

  // What a fresh rendering shows at a pixel.
  int32_t Expected(int x, int y) const {
    const Owner o = OwnerAt(x, y);
    return o.border ? -IdOf(o.window) : InsideValue(o.window, x, y);
  }

  // A window's pattern: its number and the pixel's place in its contents.
  int32_t InsideValue(WindowPtr w, int x, int y) const {
    auto it = contentOffset_.find(w);
    const int cx = it == contentOffset_.end() ? 0 : it->second.first;
    const int cy = it == contentOffset_.end() ? 0 : it->second.second;
    return IdOf(w) * 4096 + ((x - w->drawable.x - cx) & 63) * 64 + ((y - w->drawable.y - cy) & 63);
  }

  static Pixels PixelsOf(const Region* r) {
    Pixels p(kW * kH);
    const int n = miRegionNumRects(r);
    const Box* b = miRegionRects(r);
    for (int i = 0; i < n; i++)
      for (int y = std::max<int>(b[i].y1, 0); y < std::min<int>(b[i].y2, kH); y++)
        for (int x = std::max<int>(b[i].x1, 0); x < std::min<int>(b[i].x2, kW); x++) p[y * kW + x] = 1;
    return p;
  }

  static bool InsideScreen(const Region* r) {
    if (miRegionNil(r)) return true;
    const Box& e = r->extents;
    return e.x1 >= 0 && e.y1 >= 0 && e.x2 <= kW && e.y2 <= kH;
  }

  static std::string Describe(const Pixels& p) {
    std::ostringstream out;
    for (int y = 0; y < kH; y++) {
      for (int x = 0; x < kW; x++) out << (p[y * kW + x] ? '#' : '.');
      out << '\n';
    }
    return out.str();
  }

  // Every viewable window's clip list, border clip and visibility against
  // the oracle, and no marks left behind. Empty when all agree.
  std::string CheckClips() const {
    std::ostringstream errors;
    std::vector<WindowPtr> all(windows);
    all.push_back(root);
    std::map<WindowPtr, Pixels> clip, border;
    for (WindowPtr w : all) clip[w] = border[w] = Pixels(kW * kH);
    std::vector<WindowPtr> path;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const Owner o = OwnerAt(x, y, &path);
        if (!o.border) clip[o.window][y * kW + x] = 1;
        for (WindowPtr w : path) border[w][y * kW + x] = 1;
      }
    for (WindowPtr w : all) {
      if (w->valdata) errors << "window " << IdOf(w) << " still marked\n";
      if (!w->viewable) continue;
      const Pixels gotClip = PixelsOf(&w->clipList), gotBorder = PixelsOf(&w->borderClip);
      if (!InsideScreen(&w->clipList) || gotClip != clip[w])
        errors << "window " << IdOf(w) << " clipList\n got:\n"
               << Describe(gotClip) << " want:\n"
               << Describe(clip[w]);
      if (!InsideScreen(&w->borderClip) || gotBorder != border[w])
        errors << "window " << IdOf(w) << " borderClip\n got:\n"
               << Describe(gotBorder) << " want:\n"
               << Describe(border[w]);
      if (w == root) continue;
      // Visibility: the whole border box shown, none of it, or some.
      long shown = 0;
      for (uint8_t v : border[w]) shown += v;
      const long area = long{w->drawable.width + 2 * w->borderWidth} * (w->drawable.height + 2 * w->borderWidth);
      const unsigned want = shown == 0      ? VisibilityFullyObscured
                            : shown == area ? VisibilityUnobscured
                                            : VisibilityPartiallyObscured;
      if (w->visibility != want) errors << "window " << IdOf(w) << " visibility " << w->visibility << " want " << want << "\n";
    }
    return errors.str();
  }

  // The canvas against a fresh rendering; empty when equal.
  std::string CheckCanvas() const {
    std::ostringstream errors;
    int bad = 0;
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        const int32_t want = Expected(x, y), got = canvas[y * kW + x];
        if (want != got && bad++ < 8) errors << "pixel " << x << "," << y << " got " << got << " want " << want << "\n";
      }
    if (bad) errors << bad << " pixels differ\n";
    return errors.str();
  }

  // Paints a window's whole visible inside and its subtree's (test set-up).
  void Repaint(WindowPtr w) {
    Region r;
    miRegionInit(&r, nullptr, 1);
    miRegionCopy(&r, &w->clipList);
    PaintProc(w, &r, PW_BACKGROUND);
    miRegionUninit(&r);
  }

  // ---- The screen's procedures ----------------------------------------------
  static void CopyWindowProc(WindowPtr w, DDXPointRec oldOrigin, RegionPtr source) {
    WindowTreeFixture* self = current_;
    const int dx = w->drawable.x - oldOrigin.x, dy = w->drawable.y - oldOrigin.y;
    self->copies.push_back(CopyRecord{w, dx, dy, PixelsOf(source)});
    const std::vector<int32_t> before = self->canvas;
    miTranslateRegion(source, dx, dy);
    Region dst;
    miRegionInit(&dst, nullptr, 1);
    miIntersect(&dst, &w->borderClip, source);
    const Pixels p = PixelsOf(&dst);
    for (int y = 0; y < kH; y++)
      for (int x = 0; x < kW; x++) {
        if (!p[y * kW + x]) continue;
        const int sx = x - dx, sy = y - dy;
        self->canvas[y * kW + x] = (sx >= 0 && sx < kW && sy >= 0 && sy < kH) ? before[sy * kW + sx] : kGarbage;
      }
    miRegionUninit(&dst);
  }

  static void PaintProc(WindowPtr w, RegionPtr region, int what) {
    WindowTreeFixture* self = current_;
    if (!self->record) {
      PaintBoxes(self, w, region, what);
      return;
    }
    const Pixels p = PixelsOf(region);
    self->paints.push_back(PaintRecord{w, what, p});
    // Painting never reaches outside what the window shows.
    Region allowed;
    miRegionInit(&allowed, nullptr, 1);
    if (what == PW_BACKGROUND)
      miRegionCopy(&allowed, &w->clipList);
    else
      miSubtract(&allowed, &w->borderClip, &w->winSize);
    const Pixels ok = PixelsOf(&allowed);
    miRegionUninit(&allowed);
    for (int i = 0; i < kW * kH; i++) {
      if (!p[i]) continue;
      if (!ok[i]) self->paintOutside++;
      const int x = i % kW, y = i / kW;
      self->canvas[i] = what == PW_BACKGROUND ? self->InsideValue(w, x, y) : -self->IdOf(w);
    }
  }

  // Painting without the records, for trees too big to record.
  static void PaintBoxes(WindowTreeFixture* self, WindowPtr w, RegionPtr region, int what) {
    const int n = miRegionNumRects(region);
    const Box* b = miRegionRects(region);
    for (int i = 0; i < n; i++)
      for (int y = std::max<int>(b[i].y1, 0); y < std::min<int>(b[i].y2, kH); y++)
        for (int x = std::max<int>(b[i].x1, 0); x < std::min<int>(b[i].x2, kW); x++)
          self->canvas[y * kW + x] = what == PW_BACKGROUND ? self->InsideValue(w, x, y) : -self->IdOf(w);
  }

  static void WindowExposuresProc(WindowPtr w, RegionPtr paint, RegionPtr other) {
    if (paint && current_->record) current_->exposures.push_back(PaintRecord{w, PW_BACKGROUND, PixelsOf(paint)});
    miWindowExposures(w, paint, other);
  }

  static void ClipNotifyProc(WindowPtr w, int dx, int dy) {
    if (current_->record) current_->clipNotifies.push_back({w, dx, dy});
  }

  // Bit gravity moves a window's contents: the pattern follows them.
  static void ResizeWindowProc(WindowPtr w, int x, int y, unsigned width, unsigned height, WindowPtr sibling) {
    WindowTreeFixture* self = current_;
    if (w->parent && w->bitGravity != ForgetGravity) {
      const int newx = w->parent->drawable.x + x + w->borderWidth;
      const int newy = w->parent->drawable.y + y + w->borderWidth;
      const int dw = static_cast<int>(width) - w->drawable.width, dh = static_cast<int>(height) - w->drawable.height;
      int nx, ny;
      GravityPoint(newx, newy, w->drawable.x, w->drawable.y, dw, dh, w->bitGravity, &nx, &ny);
      auto& off = self->contentOffset_[w];
      off.first += nx - newx;
      off.second += ny - newy;
    }
    miSlideAndSizeWindow(w, x, y, width, height, sibling);
  }

  // Where a window's contents (or a child) go when it is resized: the
  // protocol's gravity table.
  static void GravityPoint(int x, int y, int oldx, int oldy, int dw, int dh, unsigned g, int* ox, int* oy) {
    *ox = x;
    *oy = y;
    switch (g) {
      case 2: *ox = x + dw / 2; break;
      case 3: *ox = x + dw; break;
      case 4: *oy = y + dh / 2; break;
      case 5: *ox = x + dw / 2; *oy = y + dh / 2; break;
      case 6: *ox = x + dw; *oy = y + dh / 2; break;
      case 7: *oy = y + dh; break;
      case 8: *ox = x + dw / 2; *oy = y + dh; break;
      case 9: *ox = x + dw; *oy = y + dh; break;
      case 10: *ox = oldx; *oy = oldy; break;
      default: break;
    }
  }

  struct PaintRecord {
    WindowPtr window;
    int what;
    Pixels pixels;
  };
  struct CopyRecord {
    WindowPtr window;
    int dx, dy;
    Pixels source;
  };
  struct ClipNotifyRecord {
    WindowPtr window;
    int dx, dy;
  };

  void ClearRecords() {
    paints.clear();
    exposures.clear();
    copies.clear();
    clipNotifies.clear();
    paintOutside = 0;
  }

  ScreenPtr screen = nullptr;
  WindowPtr root = nullptr;
  std::vector<WindowPtr> windows;
  std::vector<int32_t> canvas;
  std::vector<PaintRecord> paints;
  std::vector<PaintRecord> exposures;
  std::vector<CopyRecord> copies;
  std::vector<ClipNotifyRecord> clipNotifies;
  int paintOutside = 0;
  bool record = true;  // keep paint, exposure and clip-change records

 private:
  static inline WindowTreeFixture* current_ = nullptr;
  WindowPtr table_[MAXSCREENS];
  WindowPtr* savedTable_ = nullptr;
  int savedScreens_ = 0;
  ScreenPtr savedScreen0_ = nullptr;
  std::map<WindowPtr, int> ids_;
  std::map<WindowPtr, std::pair<int, int>> contentOffset_;
};
