// An in-process server generation with one screen of the back end, for tests
// that drive screen, pixmap, GC and drawing code directly: the screen is the
// real framebuffer screen (24-bit TrueColor, 15-bit TrueColor or 8-bit
// PseudoColor), with its root window, and fake clients whose requests run
// through the request vectors and whose output (replies, events, errors) is
// captured in memory.
//
//   class Drawing : public hwtest::ScreenFixture {};       // depth 24
//   TEST_F(Drawing, Fill) {
//     PixmapPtr p = CreatePixmap(8, 8, 24);
//     GCPtr gc = CreateGC(&p->drawable);
//     ...
//     ClientPtr c = NewClient();
//     EXPECT_EQ(Call(c, request), Success);
//     std::vector<uint8_t> out = Output(c);  // everything written to it so far
//   }
//
// A test for another depth derives with that depth:
//   class Drawing8 : public hwtest::ScreenFixture { public: Drawing8() : ScreenFixture(8) {} };
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dix/client.h"
#include "dix/screen.h"
#include "windows/gc/gc.h"
#include "windows/drawing/pixmap.h"
#include "windows/tree/window.h"

namespace hwtest {

// A pixmap's pixel as stored (bits-per-pixel wide, any depth), and a box of
// its pixels masked to its depth, row by row (the whole pixmap by default).
uint32_t ReadPixel(PixmapPtr p, int x, int y);
std::vector<uint32_t> PixmapPixels(PixmapPtr p, int x0 = 0, int y0 = 0, int w = -1, int h = -1);

// Sets a GC's function, foreground, background and line attributes in one
// ChangeGC; answers its status.
int ChangeLineGC(GCPtr gc, int alu, uint32_t fg, uint32_t bg, int width, int style, int cap, int join);

class ScreenFixture : public testing::Test {
 public:
  // depth: 24, 15 or 8, as the server's "-depth" option gives them;
  // fbBpp: 24 stores a depth-24 screen packed ("-fbbpp 24"), 0 as usual.
  explicit ScreenFixture(int depth = 24, int fbBpp = 0) : depth_(depth), fbBpp_(fbBpp) {}

 protected:
  void SetUp() override;
  void TearDown() override;

  // Called once the back end has made the screen, before its root window
  // and other objects exist: a layer a test lays over the screen (with its
  // private slots) is set up here.
  virtual void ScreenReady(ScreenPtr) {}

  ScreenPtr screen() const { return screenInfo.screens[0]; }
  WindowPtr root() const { return WindowTable[0]; }

  // A pixmap of the screen (null when the screen refuses it); freed at the
  // end of the test unless the test destroys it first with DestroyPixmap.
  PixmapPtr CreatePixmap(int width, int height, int depth);
  void DestroyPixmap(PixmapPtr pixmap);
  // A GC for the drawable with the default components and the given ones
  // (as CreateGC takes them); freed at the end of the test unless freed
  // first with FreeGC.
  GCPtr CreateGC(DrawablePtr drawable, Mask mask = 0, const std::vector<uint32_t>& values = {});
  void FreeGC(GCPtr gc);
  // The depths the screen makes pixmaps of, among those worth drawing.
  std::vector<int> PixmapDepths();

  // Opens the built-in "fixed" font as the client's resource id (the font
  // path set to the built-ins first); null when it cannot be opened. The
  // test frees the fonts (FreeFonts) when it ends.
  FontPtr OpenBuiltInFixed(ClientPtr client, XID id);
  // A client in the next free slot, running, of the given byte order
  // ('l' or 'B'); its output is kept in memory.
  ClientPtr NewClient(char byteOrder = 'l');
  // Runs one request (whole, in the client's byte order) as the request
  // loop would: through the client's request vector, an error sent back to
  // the client on failure. Returns the handler's result.
  int Call(ClientPtr client, const std::vector<uint8_t>& request);
  // Everything written to the client since the last call (flushed first).
  std::vector<uint8_t> Output(ClientPtr client);

  int depth_;
  int fbBpp_;
  // Set by RootlessScreenFixture: the generation runs in the product's mode
  // on the virtual displays of this preset, the window library bound.
  std::string preset_;
  bool pseudoramiX_ = false;

 private:
  std::vector<PixmapPtr> pixmaps_;
  std::vector<GCPtr> gcs_;
  std::vector<ClientPtr> clients_;
};

// A generation in the product's mode: the window library bound, the
// displays of a preset of the virtual Mac ("single", "side-by-side",
// "left-lower", ...), one X screen per display or, with pseudoramiX, one
// over all of them. ScreenReady is called for screen 0.
class RootlessScreenFixture : public ScreenFixture {
 public:
  explicit RootlessScreenFixture(std::string preset = "single", bool pseudoramiX = false) {
    preset_ = std::move(preset);
    pseudoramiX_ = pseudoramiX;
  }
};

// A screen for a test to run on: its depth, and 24 for a depth-24 frame
// buffer stored packed.
struct ScreenKind {
  int depth, fbBpp;
};
// The test-name suffix of a kind: "Screen24", "Screen24Packed".
std::string ScreenKindName(const testing::TestParamInfo<ScreenKind>& info);

// A screen fixture run once per ScreenKind parameter.
class ScreenKindFixture : public ScreenFixture, public testing::WithParamInterface<ScreenKind> {
 protected:
  ScreenKindFixture() : ScreenFixture(GetParam().depth, GetParam().fbBpp) {}
};

}  // namespace hwtest
