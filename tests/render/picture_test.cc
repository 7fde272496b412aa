// Pictures: creation and defaults, attribute changes by value mask with
// their errors, alpha maps (references, loops refused), copying attributes,
// client clips and the composite clip, transforms, filters with aliases,
// private areas, and pictures dying with their window.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dix/resource.h"
#include "render/picture.h"
#include "mi/mipict.h"
#include "proto/xproto.h"
#include "regions/region.h"
#include "support/screen_fixture.h"
#include "windows/tree/window.h"

namespace hwtest {
namespace {

class Pictures : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    client_ = NewClient();
  }
  void TearDown() override {
    for (PicturePtr p : pictures_) FreePicture(p, 0);
    ScreenFixture::TearDown();
  }
  PictFormatPtr Format(int depth, uint32_t code) { return PictureMatchFormat(screen(), depth, code); }
  // A picture on a new pixmap, freed at the end of the test; registered
  // under an id when one is given.
  PicturePtr Make(int depth = 32, uint32_t code = PICT_a8r8g8b8, int size = 16, XID id = 0) {
    PixmapPtr pixmap = CreatePixmap(size, size, depth);
    int error = Success;
    PicturePtr p = CreatePicture(id, &pixmap->drawable, Format(depth, code), 0, nullptr, client_, &error);
    EXPECT_EQ(error, Success);
    if (id) AddResource(id, PictureType, p);
    else pictures_.push_back(p);
    return p;
  }
  XID NewId() { return FakeClientID(client_->index); }
  // A region's boxes as x1, y1, x2, y2.
  static std::vector<std::array<int, 4>> Boxes(const Region* r) {
    std::vector<std::array<int, 4>> out;
    for (int i = 0; i < miRegionNumRects(r); i++) {
      const Box& b = miRegionRects(r)[i];
      out.push_back({b.x1, b.y1, b.x2, b.y2});
    }
    return out;
  }

  ClientPtr client_ = nullptr;
  std::vector<PicturePtr> pictures_;
};

TEST_F(Pictures, DefaultsAndThePixmapReference) {
  PixmapPtr pixmap = CreatePixmap(8, 8, 32);
  int error = -1;
  PicturePtr p = CreatePicture(0, &pixmap->drawable, Format(32, PICT_a8r8g8b8), 0, nullptr, client_, &error);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(error, Success);
  EXPECT_EQ(pixmap->refcnt, 2);
  EXPECT_EQ(p->format, PICT_a8r8g8b8);
  EXPECT_EQ(p->refcnt, 1);
  EXPECT_EQ(p->filter, PictFilterNearest);
  EXPECT_EQ(p->serialNumber, 0x80000000u);
  EXPECT_EQ(p->stateChanges, CPAllChanges);
  EXPECT_EQ(p->transform, nullptr);
  EXPECT_EQ(p->clientClipType, unsigned(CT_NONE));
  FreePicture(p, 0);
  EXPECT_EQ(pixmap->refcnt, 1);
}

// Records the masks the screen's ChangePicture procedure is told.
std::vector<Mask> toldMasks;
void RecordChange(PicturePtr, Mask mask) { toldMasks.push_back(mask); }

TEST_F(Pictures, ChangeStopsAtTheFirstErrorAndTellsTheWholeMask) {
  PicturePtr p = Make();
  GetPictureScreen(screen())->ChangePicture = RecordChange;
  toldMasks.clear();
  struct Case {
    Mask mask;
    std::vector<XID> values;
    int error;
    XID errorValue;
  };
  const Case cases[] = {
      {CPAlphaXOrigin | CPPolyEdge, {5, 2}, BadValue, 2},
      {CPRepeat, {1}, Success, 0},
      {CPComponentAlpha, {7}, BadValue, 7},
      {1u << 13, {0}, BadValue, 1u << 13},
      {CPRepeat | (1u << 20), {0, 0}, BadValue, CPRepeat | (1u << 20)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.mask);
    client_->errorValue = 0;
    EXPECT_EQ(ChangePicture(p, c.mask, c.values.data(), nullptr, client_), c.error);
    if (c.error != Success) { EXPECT_EQ(client_->errorValue, c.errorValue); }
    EXPECT_EQ(toldMasks.back(), c.mask);
  }
  // The alpha x origin, before the refused bit, was taken.
  EXPECT_EQ(p->alphaOrigin.x, 5);
  // The last case took repeat (0) before the undefined bit.
  EXPECT_EQ(p->repeat, 0u);
  GetPictureScreen(screen())->ChangePicture = miChangePicture;
}

TEST_F(Pictures, AlphaMapErrors) {
  PicturePtr p = Make();
  const XID alphaId = NewId();
  PicturePtr alpha = Make(8, PICT_a8, 16, alphaId);
  // A picture on a window cannot be an alpha map.
  int error = Success;
  const XID winPictId = NewId();
  PicturePtr onWindow = CreatePicture(winPictId, &root()->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr,
                                      client_, &error);
  ASSERT_NE(onWindow, nullptr);
  AddResource(winPictId, PictureType, onWindow);
  struct Case {
    XID id;
    int error;
  };
  const Case cases[] = {{0x7777777, BadPixmap}, {winPictId, BadMatch}, {alphaId, Success}, {None, Success}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ChangePicture(p, CPAlphaMap, &c.id, nullptr, client_), c.error);
    if (c.error != Success) { EXPECT_EQ(client_->errorValue, c.id); }
  }
  EXPECT_EQ(p->alphaMap, nullptr);
  EXPECT_EQ(alpha->refcnt, 1);
  FreeResource(winPictId, RT_NONE);
  FreeResource(alphaId, RT_NONE);
}

// An alpha map that leads back, through alpha maps, to the picture itself
// would have pictures hold each other forever and validation chase its
// tail: refused with BadMatch.
TEST_F(Pictures, AlphaMapLoopsAreRefused) {
  const XID ids[3] = {NewId(), NewId(), NewId()};
  PicturePtr a = Make(8, PICT_a8, 16, ids[0]);
  PicturePtr b = Make(8, PICT_a8, 16, ids[1]);
  PicturePtr c = Make(8, PICT_a8, 16, ids[2]);
  struct Step {
    PicturePtr picture;
    XID alpha;
    int error;
  };
  const Step steps[] = {
      {a, ids[0], BadMatch},  // itself
      {a, ids[1], Success},   // a -> b
      {b, ids[0], BadMatch},  // b -> a -> b
      {b, ids[2], Success},   // a -> b -> c
      {c, ids[0], BadMatch},  // c -> a -> b -> c
  };
  for (const Step& s : steps) EXPECT_EQ(ChangePicture(s.picture, CPAlphaMap, &s.alpha, nullptr, client_), s.error);
  EXPECT_EQ(a->alphaMap, b);
  EXPECT_EQ(b->alphaMap, c);
  EXPECT_EQ(c->alphaMap, nullptr);
  // Server callers passing pointers are held to the same rule.
  PictureValue v{};
  v.ptr = a;
  EXPECT_EQ(ChangePicture(c, CPAlphaMap, nullptr, &v, nullptr), BadMatch);
  // Copying an alpha map that would loop leaves the destination's own.
  CopyPicture(a, CPAlphaMap, c);
  EXPECT_EQ(c->alphaMap, nullptr);
  for (XID id : ids) FreeResource(id, RT_NONE);
}

TEST_F(Pictures, AnAlphaMapLivesWhileAPictureUsesIt) {
  const XID alphaId = NewId();
  PicturePtr alpha = Make(8, PICT_a8, 16, alphaId);
  PicturePtr p = Make();
  ASSERT_EQ(ChangePicture(p, CPAlphaMap, &alphaId, nullptr, client_), Success);
  EXPECT_EQ(alpha->refcnt, 2);
  FreeResource(alphaId, RT_NONE);
  EXPECT_EQ(LookupIDByType(alphaId, PictureType), nullptr);
  EXPECT_EQ(alpha->refcnt, 1);
  ValidatePicture(p);  // validates the alpha map too
  EXPECT_EQ(alpha->stateChanges, 0u);
  const XID none = None;
  ASSERT_EQ(ChangePicture(p, CPAlphaMap, &none, nullptr, client_), Success);  // the last reference goes
}

TEST_F(Pictures, CopyPictureCopiesARegionClip) {
  PicturePtr source = Make();
  PicturePtr destination = Make();
  const xRectangle rects[] = {{0, 0, 2, 2}, {5, 5, 1, 1}, {10, 10, 3, 1}};
  ASSERT_EQ(SetPictureClipRects(source, 1, 2, 3, rects), Success);
  source->repeat = 1;
  CopyPicture(source, CPClipMask | CPRepeat | CPClipXOrigin | CPClipYOrigin, destination);
  ASSERT_EQ(destination->clientClipType, unsigned(CT_REGION));
  EXPECT_NE(destination->clientClip, source->clientClip);
  EXPECT_EQ(Boxes(static_cast<Region*>(destination->clientClip)), Boxes(static_cast<Region*>(source->clientClip)));
  EXPECT_EQ(miRegionNumRects(static_cast<Region*>(destination->clientClip)), 3);
  EXPECT_EQ(destination->repeat, 1u);
  EXPECT_EQ(destination->clipOrigin.x, 1);
  EXPECT_EQ(destination->clipOrigin.y, 2);
  // From a picture without a clip, the clip goes.
  CopyPicture(Make(), CPClipMask, destination);
  EXPECT_EQ(destination->clientClipType, unsigned(CT_NONE));
}

TEST_F(Pictures, ClipRectanglesOnAPixmapAreMovedByTheClipOrigin) {
  PicturePtr p = Make(32, PICT_a8r8g8b8, 64);
  const xRectangle rects[] = {{0, 0, 4, 4}, {20, 20, 100, 100}};
  ASSERT_EQ(SetPictureClipRects(p, 10, 10, 2, rects), Success);
  ValidatePicture(p);
  ASSERT_NE(p->pCompositeClip, nullptr);
  EXPECT_EQ(Boxes(p->pCompositeClip), (std::vector<std::array<int, 4>>{{10, 10, 14, 14}, {30, 30, 64, 64}}));
  // A region clip is copied, not taken; null removes the clip.
  Region* r = miRegionCreate(nullptr, 0);
  const Box box{1, 1, 3, 3};
  miRegionReset(r, &box);
  ASSERT_EQ(SetPictureClipRegion(p, 0, 0, r), Success);
  EXPECT_NE(p->clientClip, r);
  miRegionDestroy(r);
  ValidatePicture(p);
  EXPECT_EQ(Boxes(p->pCompositeClip), (std::vector<std::array<int, 4>>{{1, 1, 3, 3}}));
  ASSERT_EQ(SetPictureClipRegion(p, 0, 0, nullptr), Success);
  ValidatePicture(p);
  EXPECT_EQ(Boxes(p->pCompositeClip), (std::vector<std::array<int, 4>>{{0, 0, 64, 64}}));
}

TEST_F(Pictures, ClipMaskPixmapMustBeABitmap) {
  PicturePtr p = Make();
  PixmapPtr deep = CreatePixmap(4, 4, 8);
  PixmapPtr bitmap = CreatePixmap(4, 4, 1);
  PictureValue v{};
  v.ptr = deep;
  EXPECT_EQ(ChangePicture(p, CPClipMask, nullptr, &v, nullptr), BadMatch);
  v.ptr = bitmap;
  EXPECT_EQ(ChangePicture(p, CPClipMask, nullptr, &v, nullptr), Success);
  // The picture keeps a region made from the bitmap, not the bitmap.
  EXPECT_EQ(p->clientClipType, unsigned(CT_REGION));
  EXPECT_EQ(bitmap->refcnt, 1);
}

TEST_F(Pictures, IdentityTransformIsNoTransform) {
  PicturePtr p = Make();
  const PictTransform scale = {{{2 * xFixed1, 0, 0}, {0, 2 * xFixed1, 0}, {0, 0, xFixed1}}};
  const PictTransform identity = {{{xFixed1, 0, 0}, {0, xFixed1, 0}, {0, 0, xFixed1}}};
  ASSERT_EQ(SetPictureTransform(p, &scale), Success);
  ASSERT_NE(p->transform, nullptr);
  EXPECT_EQ(p->transform->matrix[0][0], 2 * xFixed1);
  ASSERT_EQ(SetPictureTransform(p, &identity), Success);
  EXPECT_EQ(p->transform, nullptr);
}

TEST(TransformPoint, Rows) {
  struct Case {
    PictTransform t;
    xFixed in[2];
    bool ok;
    xFixed out[2];
  };
  const xFixed one = xFixed1;
  const Case cases[] = {
      {{{{2 * one, 0, 0}, {0, 3 * one, 0}, {0, 0, one}}}, {one, one}, true, {2 * one, 3 * one}},
      {{{{one, 0, 5 * one}, {0, one, -7 * one}, {0, 0, one}}}, {one / 2, 0}, true, {5 * one + one / 2, -7 * one}},
      // w = 2: the point is divided by it.
      {{{{one, 0, 0}, {0, one, 0}, {0, 0, 2 * one}}}, {4 * one, -6 * one}, true, {2 * one, -3 * one}},
      // w = 0.
      {{{{one, 0, 0}, {0, one, 0}, {0, 0, 0}}}, {one, one}, false, {0, 0}},
      // A row sum beyond 32 bits.
      {{{{0x7fffffff, 0x7fffffff, 0}, {0, one, 0}, {0, 0, one}}}, {0x7fff0000, 0x7fff0000}, false, {0, 0}},
      // The division's result beyond 32 bits.
      {{{{one, 0, 0}, {0, one, 0}, {0, 0, 1}}}, {0x7fff0000, 0}, false, {0, 0}},
  };
  for (const Case& c : cases) {
    PictVector v{{c.in[0], c.in[1], one}};
    ASSERT_EQ(PictureTransformPoint(&c.t, &v), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(v.vector[0], c.out[0]);
    EXPECT_EQ(v.vector[1], c.out[1]);
    EXPECT_EQ(v.vector[2], one);
  }
}

TEST_F(Pictures, FiltersAndAliases) {
  PicturePtr p = Make();
  const xFixed param = xFixed1;
  struct Case {
    const char* name;
    int nparams;
    int error;
    int filter;
  };
  const Case cases[] = {
      {"BEST", 0, Success, PictFilterBilinear},    {"fast", 0, Success, PictFilterNearest},
      {"Good", 0, Success, PictFilterBilinear},    {"bilinear", 0, Success, PictFilterBilinear},
      {"nearest", 1, BadMatch, PictFilterBilinear}, {"gaussian", 0, BadName, PictFilterBilinear},
      {"nearest", 0, Success, PictFilterNearest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SetPictureFilter(p, c.name, -1, &param, c.nparams), c.error);
    EXPECT_EQ(p->filter, c.filter);
  }
  EXPECT_STREQ(PictureGetFilterName(PictFilterBest), "best");
  EXPECT_EQ(PictureGetFilterId("Nearest", 7, false), 0);
  EXPECT_EQ(PictureGetFilterId("nearestX", 7, false), 0);  // only the length given is compared
  EXPECT_EQ(PictureGetFilterId("unknown", -1, false), -1);
  // A second registration of a filter on a screen is refused; a new alias
  // of an old name retargets it.
  EXPECT_EQ(PictureAddFilter(screen(), "nearest", nullptr), -1);
  EXPECT_TRUE(PictureSetFilterAlias(screen(), "nearest", "best"));
  EXPECT_EQ(PictureFindFilter(screen(), "best", -1)->id, PictFilterNearest);
  EXPECT_FALSE(PictureSetFilterAlias(screen(), "no-such-filter", "alias"));
}

TEST_F(Pictures, PrivateAreasAreSeparateAndAligned) {
  const int a = AllocatePicturePrivateIndex();
  const int b = AllocatePicturePrivateIndex();
  const int c = AllocatePicturePrivateIndex();
  ASSERT_TRUE(AllocatePicturePrivate(screen(), a, 3));
  ASSERT_TRUE(AllocatePicturePrivate(screen(), c, 16));
  PicturePtr p = Make();
  ASSERT_NE(p->devPrivates[a].ptr, nullptr);
  EXPECT_EQ(p->devPrivates[b].ptr, nullptr);
  ASSERT_NE(p->devPrivates[c].ptr, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p->devPrivates[c].ptr) % sizeof(void*), 0u);
  EXPECT_GE(static_cast<char*>(p->devPrivates[c].ptr) - static_cast<char*>(p->devPrivates[a].ptr), 3);
  std::memset(p->devPrivates[c].ptr, 0xab, 16);  // inside the block (ASan)
  ResetPicturePrivateIndex();
}

TEST_F(Pictures, PicturesDieWithTheirWindow) {
  int error = Success;
  const XID windowId = NewId();
  WindowPtr window = CreateWindow(windowId, root(), 0, 0, 10, 10, 0, InputOutput, 0, nullptr, 24, serverClient, 0,
                                  &error);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(AddResource(windowId, RT_WINDOW, window));
  const XID ids[2] = {NewId(), NewId()};
  for (XID id : ids) {
    PicturePtr p = CreatePicture(id, &window->drawable, Format(24, PICT_x8r8g8b8), 0, nullptr, client_, &error);
    ASSERT_NE(p, nullptr);
    AddResource(id, PictureType, p);
  }
  EXPECT_NE(GetPictureWindow(window), nullptr);
  FreeResource(windowId, RT_NONE);
  for (XID id : ids) EXPECT_EQ(LookupIDByType(id, PictureType), nullptr);
}

TEST_F(Pictures, DrawingEntriesValidateFirst) {
  PicturePtr p = Make();
  EXPECT_EQ(p->pCompositeClip, nullptr);
  const xRenderColor color{};
  // No rectangles: only validation happens.
  if (GetPictureScreen(screen())->CompositeRects) {
    CompositeRects(PictOpSrc, p, &color, 0, nullptr);
  } else {
    ValidatePicture(p);
  }
  ASSERT_NE(p->pCompositeClip, nullptr);
  EXPECT_EQ(p->stateChanges, 0u);
  EXPECT_EQ(p->serialNumber, p->pDrawable->serialNumber);
}

}  // namespace
}  // namespace hwtest
