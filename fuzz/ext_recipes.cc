// Recipes for the extensions that draw and track drawing: RENDER's pictures
// on windows and pixmaps of a format's depth, solid fills, transforms,
// filters, trapezoids and triangles, glyph sets with glyphs and the glyph
// items that draw them (glyph-set switches among them), cursors made from
// pictures and animated ones; SHAPE's shapes on the windows; DAMAGE's
// trackers at each level on the windows and pixmaps; XFIXES's regions made
// from rectangles, bitmaps, window shapes, GC and picture clips, combined,
// read back and set as clips and shapes, with its save-set, selection and
// cursor requests. An extension the server lacks gets no requests.
#include <string>

#include "extensions/damage/damageproto.h"
#include "proto/renderproto.h"
#include "proto/shapeproto.h"
#include "proto/xfixesproto.h"
#include "recipe_fields.h"
#include "recipes.h"

namespace fuzz {

namespace {

const char* const kFilterNames[] = {"nearest", "bilinear", "fast", "good", "best", "convolution", "Nearest", ""};

class ExtensionRecipe : RecipeFields {
 public:
  using RecipeFields::RecipeFields;

  std::vector<std::vector<uint8_t>> Build() {
    using Step = void (ExtensionRecipe::*)();
    struct Row {
      uint8_t RecipeContext::*major;
      Step step;
    };
    static constexpr Row kSteps[] = {
        {&RecipeContext::renderMajor, &ExtensionRecipe::RenderQueries},
        {&RecipeContext::renderMajor, &ExtensionRecipe::CreatePicture},
        {&RecipeContext::renderMajor, &ExtensionRecipe::CreatePicture},
        {&RecipeContext::renderMajor, &ExtensionRecipe::ChangePicture},
        {&RecipeContext::renderMajor, &ExtensionRecipe::PictureClip},
        {&RecipeContext::renderMajor, &ExtensionRecipe::Composite},
        {&RecipeContext::renderMajor, &ExtensionRecipe::Composite},
        {&RecipeContext::renderMajor, &ExtensionRecipe::Shapes},
        {&RecipeContext::renderMajor, &ExtensionRecipe::FillRectangles},
        {&RecipeContext::renderMajor, &ExtensionRecipe::Transform},
        {&RecipeContext::renderMajor, &ExtensionRecipe::Filter},
        {&RecipeContext::renderMajor, &ExtensionRecipe::GlyphSet},
        {&RecipeContext::renderMajor, &ExtensionRecipe::AddGlyphs},
        {&RecipeContext::renderMajor, &ExtensionRecipe::AddGlyphs},
        {&RecipeContext::renderMajor, &ExtensionRecipe::CompositeGlyphs},
        {&RecipeContext::renderMajor, &ExtensionRecipe::CompositeGlyphs},
        {&RecipeContext::renderMajor, &ExtensionRecipe::PictureCursor},
        {&RecipeContext::renderMajor, &ExtensionRecipe::AnimCursor},
        {&RecipeContext::shapeMajor, &ExtensionRecipe::ShapeRectangles},
        {&RecipeContext::shapeMajor, &ExtensionRecipe::ShapeFromObject},
        {&RecipeContext::shapeMajor, &ExtensionRecipe::ShapeOther},
        {&RecipeContext::damageMajor, &ExtensionRecipe::DamageCreate},
        {&RecipeContext::damageMajor, &ExtensionRecipe::DamageOther},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::RegionCreate},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::RegionCreate},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::RegionOps},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::RegionOps},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::RegionApply},
        {&RecipeContext::xfixesMajor, &ExtensionRecipe::XFixesOther},
    };
    const Row& row = kSteps[in_.Byte() % std::size(kSteps)];
    major_ = ctx_.*row.major;
    if (major_) (this->*row.step)();
    return std::move(out_);
  }

 private:
  // A signed coordinate as a 16.16 number: whole most of the time, a
  // fraction or anything now and then.
  uint32_t Fixed() {
    const uint8_t b = in_.Byte();
    if (b >= 250) return in_.U32();
    const auto whole = static_cast<uint32_t>(IntToxFixed(static_cast<int16_t>(Coord())));
    return b % 4 == 0 ? whole + in_.U16() : whole;
  }
  void Color(Out& o) {
    for (int i = 0; i < 4; i++) o.U16(in_.Byte() % 4 ? 0xffff * (in_.Byte() % 2) : in_.U16());
  }
  // A format the screen has (of a depth when asked and one has it), or
  // now and then anything.
  const PictFormatName* FormatOf(int depth) {
    const std::vector<PictFormatName>& all = ctx_.pictFormats;
    if (all.empty()) return nullptr;
    const uint8_t b = in_.Byte();
    for (size_t i = 0; depth && i < all.size(); i++) {
      const PictFormatName& f = all[(b + i) % all.size()];
      if (f.depth == depth) return &f;
    }
    return &all[b % all.size()];
  }
  uint32_t Format() {
    if (in_.Byte() % 16 == 0) return Any32();
    const PictFormatName* f = FormatOf(0);
    return f ? f->id : 0;
  }
  // The mask format of the shapes and glyphs: none, an alpha one or any.
  uint32_t MaskFormat() {
    const uint8_t b = in_.Byte() % 4;
    if (b == 0) return 0;
    const PictFormatName* f = FormatOf(b == 1 ? 1 : 8);
    return b == 3 ? Format() : f ? f->id : 0;
  }
  uint32_t Op() {
    const uint8_t b = in_.Byte();
    return b < 160 ? b % 14 : b < 240 ? 0x10 + b % 0x1c : b;
  }
  Out Render(uint8_t minor) { return Out(c_, major_, minor); }

  void RenderQueries() {
    switch (in_.Byte() % 5) {
      case 0: {
        Out o = Render(X_RenderQueryVersion);
        o.U32(in_.Byte() % 2 ? 0 : in_.U32()).U32(in_.Byte() % 2 ? 11 : in_.U32());
        Send(o);
        break;
      }
      case 1: {
        Out o = Render(X_RenderQueryPictFormats);
        Send(o);
        break;
      }
      case 2: Send(major_, X_RenderQueryPictIndexValues, Format()); break;
      case 3: Send(major_, X_RenderQueryFilters, Drawable()); break;
      default: Send(major_, X_RenderFreePicture, Pick(Kind::Picture)); break;
    }
  }

  uint32_t PictureValue(int bit) {
    switch (bit) {
      case 0: return Enum(4);  // repeat
      case 1: return PickOrNone(Kind::Picture);
      case 6: return PickOrNone(Kind::Pixmap);
      case 7:
      case 9:
      case 10:
      case 12: return Enum(2);
      case 8: return Enum(2);  // subwindow mode
      case 11: return Atom();
      default: return Coord();
    }
  }
  void PictureValues(Out& o) {
    const uint32_t mask = in_.Byte() % 2 ? Mask(CPLastBit + 1) : 0;
    o.U32(mask);
    Values(o, mask, CPLastBit + 1, [this](int bit) { return PictureValue(bit); });
  }

  // A picture on a new pixmap of its format's depth, on a window in a
  // format of the screen's depth, or on anything in any format; or a
  // solid fill.
  void CreatePicture() {
    const uint8_t how = in_.Byte() % 5;
    if (how == 4) {
      Out o = Render(X_RenderCreateSolidFill);
      o.U32(New(Kind::Picture));
      Color(o);
      Send(o);
      return;
    }
    uint32_t drawable, format;
    if (how <= 1) {
      const PictFormatName* f = FormatOf(0);
      if (!f) return;
      Out pixmap(c_, X_CreatePixmap, f->depth);
      drawable = New(Kind::Pixmap);
      pixmap.U32(drawable).U32(Pick(Kind::Window)).U16(Extent()).U16(Extent());
      Send(pixmap);
      format = f->id;
    } else if (how == 2) {
      drawable = Pick(Kind::Window);
      const PictFormatName* f = FormatOf(ctx_.screenDepth);
      format = f ? f->id : 0;
    } else {
      drawable = Drawable();
      format = Format();
    }
    Out o = Render(X_RenderCreatePicture);
    o.U32(New(Kind::Picture)).U32(drawable).U32(format);
    PictureValues(o);
    Send(o);
  }

  void ChangePicture() {
    Out o = Render(X_RenderChangePicture);
    o.U32(Pick(Kind::Picture));
    PictureValues(o);
    Send(o);
  }

  void PictureClip() {
    Out o = Render(X_RenderSetPictureClipRectangles);
    o.U32(Pick(Kind::Picture)).U16(Coord()).U16(Coord());
    Rectangles(o);
    Send(o);
  }

  void Composite() {
    Out o = Render(X_RenderComposite);
    o.U8(Op()).U8(0).U16(0).U32(Pick(Kind::Picture)).U32(PickOrNone(Kind::Picture)).U32(Pick(Kind::Picture));
    for (int i = 0; i < 6; i++) o.U16(Coord());
    o.U16(Extent()).U16(Extent());
    Send(o);
  }

  // Trapezoids, triangles, strips and fans, and traps added to an alpha
  // picture: 10, 6, 2, 2 and 6 fixed values each.
  void Shapes() {
    static constexpr uint8_t kMinors[] = {X_RenderTrapezoids, X_RenderTriangles, X_RenderTriStrip, X_RenderTriFan,
                                          X_RenderAddTraps};
    const uint8_t minor = kMinors[in_.Byte() % std::size(kMinors)];
    const int fields = minor == X_RenderTrapezoids ? 10 : minor == X_RenderTriangles || minor == X_RenderAddTraps ? 6 : 2;
    Out o = Render(minor);
    if (minor == X_RenderAddTraps) {
      o.U32(Pick(Kind::Picture)).U16(Coord()).U16(Coord());
    } else {
      o.U8(Op()).U8(0).U16(0).U32(Pick(Kind::Picture)).U32(Pick(Kind::Picture)).U32(MaskFormat());
      o.U16(Coord()).U16(Coord());
    }
    for (uint32_t n = in_.Byte() % 6; n > 0; n--)
      for (int f = 0; f < fields; f++) o.U32(Fixed());
    // Now and then half a shape more: the length is not a whole number of
    // them.
    if (in_.Byte() % 16 == 0) o.U32(Fixed());
    Send(o);
  }

  void FillRectangles() {
    Out o = Render(X_RenderFillRectangles);
    o.U8(Op()).U8(0).U16(0).U32(Pick(Kind::Picture));
    Color(o);
    Rectangles(o);
    Send(o);
  }

  // The identity, a scale, a rotation-like shear or anything.
  void Transform() {
    Out o = Render(X_RenderSetPictureTransform);
    o.U32(Pick(Kind::Picture));
    const uint8_t how = in_.Byte() % 4;
    for (int i = 0; i < 9; i++) {
      const bool diagonal = i % 4 == 0;
      if (how == 0)
        o.U32(diagonal ? xFixed1 : 0);
      else if (how == 1)
        o.U32(diagonal ? (i == 8 ? xFixed1 : xFixed1 / 2 * (1 + in_.Byte() % 4)) : 0);
      else if (how == 2)
        o.U32(i == 8 ? xFixed1 : i < 6 ? (in_.Byte() % 3 == 0 ? 0 : xFixed1 / (1 + in_.Byte() % 4)) : 0);
      else
        o.U32(Fixed());
    }
    Send(o);
  }

  // A filter by name (a convolution with its kernel's size first), an
  // unknown name, or a name whose length runs past the request.
  void Filter() {
    const uint8_t b = in_.Byte();
    const std::string name = b >= 240 ? in_.Bytes(in_.Byte() % 16) : kFilterNames[b % std::size(kFilterNames)];
    Out o = Render(X_RenderSetPictureFilter);
    o.U32(Pick(Kind::Picture)).U16(in_.Byte() == 255 ? in_.U16() : name.size()).U16(0).Text(name);
    o.Align();
    uint32_t params = in_.Byte() % 4;
    if (name == "convolution") {
      const uint32_t w = Enum(4), h = Enum(4);
      o.U32(IntToxFixed(w)).U32(IntToxFixed(h));
      params = in_.Byte() % 8 ? w * h : Enum(8);
    }
    for (; params > 0; params--) o.U32(in_.Byte() % 2 ? xFixed1 / 4 : Fixed());
    Send(o);
  }

  void GlyphSet() {
    const uint8_t what = in_.Byte() % 4;
    if (what <= 1) {
      Out o = Render(X_RenderCreateGlyphSet);
      o.U32(New(Kind::GlyphSet)).U32(Format());
      Send(o);
    } else if (what == 2) {
      Out o = Render(X_RenderReferenceGlyphSet);
      o.U32(New(Kind::GlyphSet)).U32(Pick(Kind::GlyphSet));
      Send(o);
    } else if (in_.Byte() % 2) {
      Send(major_, X_RenderFreeGlyphSet, Pick(Kind::GlyphSet));
    } else {
      Out o = Render(X_RenderFreeGlyphs);
      o.U32(Pick(Kind::GlyphSet));
      for (uint32_t n = in_.Byte() % 6; n > 0; n--) o.U32(GlyphId());
      Send(o);
    }
  }

  uint32_t GlyphId() { return in_.Byte() % 16 ? in_.Byte() % 16 : in_.U32(); }

  // Glyphs with their images: into a new set of an alpha format made just
  // before (the images sized for it), or into any set with images sized
  // for a depth the input picks.
  void AddGlyphs() {
    uint32_t set;
    int depth;
    if (in_.Byte() % 2) {
      static constexpr int kDepths[] = {1, 4, 8, 32};
      const PictFormatName* f = FormatOf(kDepths[in_.Byte() % 4]);
      if (!f) return;
      Out create = Render(X_RenderCreateGlyphSet);
      set = New(Kind::GlyphSet);
      create.U32(set).U32(f->id);
      Send(create);
      depth = f->depth;
    } else {
      set = Pick(Kind::GlyphSet);
      static constexpr int kDepths[] = {1, 4, 8, 32};
      depth = kDepths[in_.Byte() % 4];
    }
    const uint32_t n = in_.Byte() % 5;
    Out o = Render(X_RenderAddGlyphs);
    o.U32(set).U32(in_.Byte() % 16 ? n : in_.U32());
    for (uint32_t i = 0; i < n; i++) o.U32(GlyphId());
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < n; i++) {
      const uint32_t w = in_.Byte() % 16 ? in_.Byte() % 24 : in_.U16();
      const uint32_t h = in_.Byte() % 16 ? in_.Byte() % 24 : in_.U16();
      o.U16(w).U16(h).U16(Coord()).U16(Coord()).U16(Coord()).U16(Coord());
      sizes.push_back((w * depth + 31) / 32 * 4 * h);
    }
    for (uint32_t bytes : sizes) {
      if (in_.Byte() % 16 == 0) bytes = in_.Byte() * 4u;
      for (uint32_t i = 0; i < bytes && i < 4096; i++) o.U8(i < 32 ? in_.Byte() : i * 37);
    }
    Send(o);
  }

  // Items of glyphs (8, 16 or 32 bits each) with glyph-set switches
  // between them, drawn through a mask format or none.
  void CompositeGlyphs() {
    const uint8_t size = in_.Byte() % 3;
    Out o = Render(X_RenderCompositeGlyphs8 + size);
    o.U8(Op()).U8(0).U16(0).U32(Pick(Kind::Picture)).U32(Pick(Kind::Picture)).U32(MaskFormat());
    o.U32(Pick(Kind::GlyphSet)).U16(Coord()).U16(Coord());
    for (uint32_t items = 1 + in_.Byte() % 4; items > 0; items--) {
      if (in_.Byte() % 4 == 0) {
        o.U8(GlyphEltSwitchSet).U8(0).U16(0).U16(Coord()).U16(Coord()).U32(Pick(Kind::GlyphSet));
        continue;
      }
      const uint32_t n = in_.Byte() % 16 ? in_.Byte() % 12 : in_.Byte();
      o.U8(n).U8(0).U16(0).U16(Coord()).U16(Coord());
      for (uint32_t i = 0; i < n; i++) {
        const uint32_t glyph = GlyphId();
        size == 0 ? o.U8(glyph) : size == 1 ? o.U16(glyph) : o.U32(glyph);
      }
      o.Align();
    }
    Send(o);
  }

  void PictureCursor() {
    Out o = Render(X_RenderCreateCursor);
    o.U32(New(Kind::Cursor)).U32(Pick(Kind::Picture)).U16(Coord()).U16(Coord());
    Send(o);
  }

  // Frames of picture cursors, core cursors, nothing, or an animated cursor
  // itself.
  void AnimCursor() {
    Out o = Render(X_RenderCreateAnimCursor);
    o.U32(New(Kind::Cursor));
    for (uint32_t n = in_.Byte() % 5; n > 0; n--) o.U32(Pick(Kind::Cursor)).U32(in_.Byte() % 8 ? Enum(100) : in_.U32());
    Send(o);
  }

  uint32_t ShapeKind() { return in_.Byte() % 16 ? Enum(2) : Enum(3); }  // bounding, clip, input

  void ShapeRectangles() {
    Out o(c_, major_, X_ShapeRectangles);
    o.U8(Enum(5)).U8(ShapeKind()).U8(Enum(4)).U8(0).U32(Pick(Kind::Window)).U16(Coord()).U16(Coord());
    Rectangles(o);
    Send(o);
  }

  // A shape from a bitmap (or none) or from another window's shape.
  void ShapeFromObject() {
    const bool mask = in_.Byte() % 2;
    Out o(c_, major_, mask ? X_ShapeMask : X_ShapeCombine);
    o.U8(Enum(5)).U8(ShapeKind()).U8(mask ? 0 : ShapeKind()).U8(0).U32(Pick(Kind::Window)).U16(Coord()).U16(Coord());
    o.U32(mask ? PickOrNone(Kind::Pixmap) : Pick(Kind::Window));
    Send(o);
  }

  void ShapeOther() {
    const uint8_t what = in_.Byte() % 6;
    const uint32_t window = Pick(Kind::Window);
    Out o(c_, major_, what == 5 ? X_ShapeQueryVersion : X_ShapeOffset + what);
    if (what == 0) o.U8(ShapeKind()).U8(0).U16(0).U32(window).U16(Coord()).U16(Coord());  // Offset
    if (what >= 1 && what <= 4) o.U32(window);  // QueryExtents, SelectInput, InputSelected, GetRectangles
    if (what == 2) o.U8(Enum(2)).U8(0).U16(0);
    if (what == 4) o.U8(ShapeKind()).U8(0).U16(0);
    Send(o);
  }

  // A tracker at one of the four levels, after the version the extension
  // asks for first (most of the time).
  void DamageCreate() {
    if (in_.Byte() % 4) {
      Out version(c_, major_, X_DamageQueryVersion);
      version.U32(1).U32(1);
      Send(version);
    }
    Out o(c_, major_, X_DamageCreate);
    o.U32(New(Kind::Damage)).U32(Drawable()).U8(Enum(4)).U8(0).U16(0);
    Send(o);
  }

  void DamageOther() {
    if (in_.Byte() % 2) {
      Send(major_, X_DamageDestroy, Pick(Kind::Damage));
      return;
    }
    Out o(c_, major_, X_DamageSubtract);
    o.U32(Pick(Kind::Damage)).U32(RegionOrNone()).U32(RegionOrNone());
    Send(o);
  }

  // A region a client made (or tried to), none, or now and then anything.
  uint32_t RegionOrNone() {
    const uint8_t b = in_.Byte() % 8;
    return b == 0 ? Any32() : b < 3 ? 0 : Pick(Kind::Region);
  }

  // XFIXES answers nothing but its version until the client has agreed one:
  // most recipes agree the newest first, now and then an older or any.
  Out XFixes(uint8_t minor) {
    if (in_.Byte() % 4) {
      Out version(c_, major_, X_XFixesQueryVersion);
      const uint8_t b = in_.Byte();
      version.U32(b < 200 ? XFixesMajorVersion + b % 3 : b < 250 ? b % 3 : in_.U32()).U32(0);
      Send(version);
    }
    return Out(c_, major_, minor);
  }

  // A new region from rectangles, a bitmap, a window's shape, a GC's or a
  // picture's clip.
  void RegionCreate() {
    const uint8_t from = in_.Byte() % 5;
    Out o = XFixes(X_XFixesCreateRegion + from);
    o.U32(New(Kind::Region));
    switch (from) {
      case 0: Rectangles(o); break;
      case 1: o.U32(Pick(Kind::Pixmap)); break;
      case 2: o.U32(Pick(Kind::Window)).U8(ShapeKind()).U8(0).U16(0); break;
      case 3: o.U32(Pick(Kind::Gc)); break;
      default: o.U32(Pick(Kind::Picture)); break;
    }
    Send(o);
  }

  // A region set, copied, combined, inverted, moved, bounded, read back or
  // destroyed.
  void RegionOps() {
    static constexpr uint8_t kMinors[] = {X_XFixesSetRegion,       X_XFixesCopyRegion,     X_XFixesUnionRegion,
                                          X_XFixesIntersectRegion, X_XFixesSubtractRegion, X_XFixesInvertRegion,
                                          X_XFixesTranslateRegion, X_XFixesRegionExtents,  X_XFixesFetchRegion,
                                          X_XFixesDestroyRegion};
    const uint8_t minor = kMinors[in_.Byte() % std::size(kMinors)];
    Out o = XFixes(minor);
    o.U32(Pick(Kind::Region));
    switch (minor) {
      case X_XFixesSetRegion: Rectangles(o); break;
      case X_XFixesUnionRegion:
      case X_XFixesIntersectRegion:
      case X_XFixesSubtractRegion: o.U32(Pick(Kind::Region)).U32(Pick(Kind::Region)); break;
      case X_XFixesInvertRegion:
        o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U32(Pick(Kind::Region));
        break;
      case X_XFixesTranslateRegion: o.U16(Coord()).U16(Coord()); break;
      case X_XFixesCopyRegion:
      case X_XFixesRegionExtents: o.U32(Pick(Kind::Region)); break;
      default: break;  // FetchRegion, DestroyRegion
    }
    Send(o);
  }

  // A region (or none) set as a GC's or a picture's clip or a window's
  // shape, or grown into another.
  void RegionApply() {
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o = XFixes(X_XFixesSetWindowShapeRegion);
      o.U32(Pick(Kind::Window)).U8(ShapeKind()).U8(0).U16(0).U16(Coord()).U16(Coord()).U32(RegionOrNone());
      Send(o);
    } else if (what == 1) {
      Out o = XFixes(X_XFixesExpandRegion);
      o.U32(Pick(Kind::Region)).U32(Pick(Kind::Region));
      for (int i = 0; i < 4; i++) o.U16(in_.Byte() % 8 ? in_.Byte() % 8 : in_.U16());
      Send(o);
    } else {
      const bool gc = what == 2;
      Out o = XFixes(gc ? X_XFixesSetGCClipRegion : X_XFixesSetPictureClipRegion);
      o.U32(Pick(gc ? Kind::Gc : Kind::Picture)).U32(RegionOrNone()).U16(Coord()).U16(Coord());
      Send(o);
    }
  }

  // The save set, selection and cursor requests.
  void XFixesOther() {
    const uint8_t what = in_.Byte() % 7;
    static constexpr uint8_t kMinors[] = {X_XFixesChangeSaveSet,  X_XFixesSelectSelectionInput,
                                          X_XFixesSelectCursorInput, X_XFixesSetCursorName,
                                          X_XFixesChangeCursor,   X_XFixesChangeCursorByName};
    if (what == 6) {
      static constexpr uint8_t kQueries[] = {X_XFixesGetCursorImage, X_XFixesGetCursorName,
                                             X_XFixesGetCursorImageAndName};
      const uint8_t minor = kQueries[in_.Byte() % std::size(kQueries)];
      Out o = XFixes(minor);
      if (minor == X_XFixesGetCursorName) o.U32(Pick(Kind::Cursor));
      Send(o);
      return;
    }
    const uint8_t minor = kMinors[what];
    Out o = XFixes(minor);
    switch (minor) {
      case X_XFixesChangeSaveSet: o.U8(Enum(2)).U8(Enum(2)).U8(Enum(2)).U8(0).U32(Pick(Kind::Window)); break;
      case X_XFixesSelectSelectionInput: o.U32(Pick(Kind::Window)).U32(Atom()).U32(Mask(3)); break;
      case X_XFixesSelectCursorInput: o.U32(Pick(Kind::Window)).U32(Mask(1)); break;
      case X_XFixesChangeCursor: o.U32(Pick(Kind::Cursor)).U32(Pick(Kind::Cursor)); break;
      default: {  // a cursor's name, its length now and then past the request
        const std::string name = in_.Bytes(in_.Byte() % 12);
        o.U32(Pick(Kind::Cursor)).U16(in_.Byte() == 255 ? in_.U16() : name.size()).U16(0).Text(name);
        break;
      }
    }
    Send(o);
  }

  uint8_t major_ = 0;
};

}  // namespace

std::vector<std::vector<uint8_t>> BuildExtensionRecipe(RecipeContext& ctx) { return ExtensionRecipe(ctx).Build(); }

}  // namespace fuzz
