// Recipes for the extensions that draw and track drawing: RENDER's pictures
// on windows and pixmaps of a format's depth, solid fills, transforms,
// filters, trapezoids and triangles, glyph sets with glyphs and the glyph
// items that draw them (glyph-set switches among them), cursors made from
// pictures and animated ones; SHAPE's shapes on the windows; DAMAGE's
// trackers at each level on the windows and pixmaps; XFIXES's regions made
// from rectangles, bitmaps, window shapes, GC and picture clips, combined,
// read back and set as clips and shapes, with its save-set, selection and
// cursor requests. SYNC's counters (set, changed past their limits,
// queried, destroyed), alarms on them and on the system counters, short
// waits and priorities; DOUBLE-BUFFER's back buffers on the windows, drawn
// on by name and swapped with each swap action; XKEYBOARD's events, bell,
// state, controls, small parts of the map, compatibility and indicator
// maps, names and device information (never by keymap name: that runs the
// compiler); X Input's device list, selections of device events, do-not-
// propagate lists, device state and sent events; Composite's redirections
// of the windows, their pixmaps and border clips; MIT-SCREEN-SAVER's
// selections, attributes and state, with the saver forced on and off;
// DEC-XTRAP's configurations, traps, state and injected input.
// XVideo's queries, grabs, notifications, attributes, videos and images on
// the server's ports (a test build's adaptor: the product has none) and
// XVideo-MotionCompensation's contexts, surfaces and subpictures on them;
// XEVIE started, given masks, handed events back and ended;
// RECORD's contexts over the fuzzed clients (all of them, some, future
// ones) with ranges of every kind, read back, enabled on a connection that
// then receives the stream, disabled and freed by another. An extension
// the server lacks gets no requests.
#include <algorithm>
#include <string>

#include "extensions/damage/damageproto.h"
#include "extensions/composite/compositeproto.h"
#include "proto/dbeproto.h"
#include "proto/recordproto.h"
#include "proto/renderproto.h"
#include "proto/saverproto.h"
#include "proto/shapeproto.h"
#include "proto/syncproto.h"
#include "proto/xfixesproto.h"
#include "proto/xevieproto.h"
#include "proto/xiproto.h"
#include "proto/xkbproto.h"
#include "proto/xvmcproto.h"
#include "proto/xvproto.h"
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
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncCounter},
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncCounter},
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncAlarm},
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncAlarm},
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncAwait},
        {&RecipeContext::syncMajor, &ExtensionRecipe::SyncOther},
        {&RecipeContext::dbeMajor, &ExtensionRecipe::DbeAllocate},
        {&RecipeContext::dbeMajor, &ExtensionRecipe::DbeSwap},
        {&RecipeContext::dbeMajor, &ExtensionRecipe::DbeDraw},
        {&RecipeContext::dbeMajor, &ExtensionRecipe::DbeOther},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbSelectEvents},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbStateAndBell},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbControls},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbGetMap},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbSetMap},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbIndicators},
        {&RecipeContext::xkbMajor, &ExtensionRecipe::XkbOther},
        {&RecipeContext::xiMajor, &ExtensionRecipe::XiDevices},
        {&RecipeContext::xiMajor, &ExtensionRecipe::XiSelect},
        {&RecipeContext::xiMajor, &ExtensionRecipe::XiSelect},
        {&RecipeContext::xiMajor, &ExtensionRecipe::XiSendEvent},
        {&RecipeContext::compositeMajor, &ExtensionRecipe::CompositeRedirect},
        {&RecipeContext::compositeMajor, &ExtensionRecipe::CompositeRedirect},
        {&RecipeContext::compositeMajor, &ExtensionRecipe::CompositeOther},
        {&RecipeContext::saverMajor, &ExtensionRecipe::SaverSelect},
        {&RecipeContext::saverMajor, &ExtensionRecipe::SaverAttributes},
        {&RecipeContext::xtrapMajor, &ExtensionRecipe::XTrapConfig},
        {&RecipeContext::xtrapMajor, &ExtensionRecipe::XTrapOther},
        {&RecipeContext::xtrapMajor, &ExtensionRecipe::XTrapSimulate},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvQueries},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvGrabAndSelect},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvAttribute},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvVideo},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvImage},
        {&RecipeContext::xvMajor, &ExtensionRecipe::XvImage},
        {&RecipeContext::xvmcMajor, &ExtensionRecipe::XvMCCreate},
        {&RecipeContext::xvmcMajor, &ExtensionRecipe::XvMCCreate},
        {&RecipeContext::xvmcMajor, &ExtensionRecipe::XvMCOther},
        {&RecipeContext::xevieMajor, &ExtensionRecipe::XevieControl},
        {&RecipeContext::xevieMajor, &ExtensionRecipe::XevieSend},
        {&RecipeContext::recordMajor, &ExtensionRecipe::RecordCreate},
        {&RecipeContext::recordMajor, &ExtensionRecipe::RecordEverything},
        {&RecipeContext::recordMajor, &ExtensionRecipe::RecordOther},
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

  // A request of its header alone.
  void Bare(uint8_t major, uint8_t data) {
    Out o(c_, major, data);
    Send(o);
  }

  // ---- SYNC ------------------------------------------------------------------------------

  // A 64-bit value as two words, the high one first: small most of the
  // time, now and then near either end.
  void Value64(Out& o) {
    const uint8_t b = in_.Byte();
    if (b < 200) {
      const int32_t v = static_cast<int8_t>(in_.Byte());
      o.U32(v < 0 ? 0xffffffffu : 0).U32(static_cast<uint32_t>(v));
    } else if (b < 230) {
      o.U32(b % 2 ? 0x7fffffffu : 0x80000000u).U32(b % 4 < 2 ? 0xffffffffu - in_.Byte() : in_.Byte());
    } else {
      o.U32(in_.U32()).U32(in_.U32());
    }
  }
  // A counter a client made, a system counter or none.
  uint32_t CounterOf() {
    const uint8_t b = in_.Byte() % 8;
    if (b < 2 && !ctx_.systemCounters.empty()) return ctx_.systemCounters[in_.Byte() % ctx_.systemCounters.size()];
    return b == 2 ? 0 : Pick(Kind::Counter);
  }
  Out Sync(uint8_t minor) {
    if (in_.Byte() % 8 == 0) {
      Out init(c_, major_, X_SyncInitialize);
      init.U8(SyncMajorVersion).U8(in_.Byte() % 2 ? SyncMinorVersion : in_.Byte()).U16(0);
      Send(init);
    }
    return Out(c_, major_, minor);
  }

  void SyncCounter() {
    const uint8_t what = in_.Byte() % 6;
    if (what <= 1) {
      Out o = Sync(X_SyncCreateCounter);
      o.U32(New(Kind::Counter));
      Value64(o);
      Send(o);
    } else if (what <= 3) {
      Out o = Sync(what == 2 ? X_SyncSetCounter : X_SyncChangeCounter);
      o.U32(CounterOf());
      Value64(o);
      Send(o);
    } else if (what == 4) {
      Out o = Sync(X_SyncQueryCounter);
      o.U32(CounterOf());
      Send(o);
    } else if (in_.Byte() % 4) {
      Out o = Sync(X_SyncDestroyCounter);
      o.U32(CounterOf());
      Send(o);
    } else {
      Out o = Sync(X_SyncListSystemCounters);
      Send(o);
    }
  }

  // An alarm's values in their mask order: the counter, the value type, the
  // value, the test, the delta and whether it sends events.
  void AlarmValues(Out& o) {
    const uint32_t mask = in_.Byte() % 4 ? Mask(6) : XSyncCAAll;
    o.U32(mask);
    if (mask & XSyncCACounter) o.U32(CounterOf());
    if (mask & XSyncCAValueType) o.U32(Enum(2));
    if (mask & XSyncCAValue) Value64(o);
    if (mask & XSyncCATestType) o.U32(Enum(4));
    if (mask & XSyncCADelta) Value64(o);
    if (mask & XSyncCAEvents) o.U32(Enum(2));
  }

  void SyncAlarm() {
    const uint8_t what = in_.Byte() % 5;
    if (what <= 2) {
      Out o = Sync(what == 2 ? X_SyncChangeAlarm : X_SyncCreateAlarm);
      o.U32(what == 2 ? Pick(Kind::Alarm) : New(Kind::Alarm));
      AlarmValues(o);
      Send(o);
    } else {
      Out o = Sync(what == 3 ? X_SyncQueryAlarm : X_SyncDestroyAlarm);
      o.U32(Pick(Kind::Alarm));
      Send(o);
    }
  }

  // Conditions that hold soon: a relative wait of a few milliseconds on a
  // system counter (the clock moves on), or a comparison that a counter
  // already passes; now and then anything, which may hold the client until
  // the generation ends (the server reads nothing more from it).
  void SyncAwait() {
    Out o = Sync(X_SyncAwait);
    for (uint32_t n = 1 + in_.Byte() % 3; n > 0; n--) {
      const uint8_t how = in_.Byte() % 16;
      if (how < 8 && !ctx_.systemCounters.empty()) {
        o.U32(ctx_.systemCounters[in_.Byte() % ctx_.systemCounters.size()]).U32(XSyncRelative);
        o.U32(0).U32(in_.Byte() % 8).U32(in_.Byte() % 2 ? XSyncPositiveComparison : XSyncPositiveTransition);
      } else if (how < 14) {
        o.U32(CounterOf()).U32(XSyncRelative).U32(0).U32(0).U32(XSyncPositiveComparison + Enum(2));
      } else {
        o.U32(CounterOf()).U32(Enum(2));
        Value64(o);
        o.U32(Enum(4));
      }
      Value64(o);  // the event threshold
    }
    Send(o);
  }

  void SyncOther() {
    const bool set = in_.Byte() % 2;
    Out o = Sync(set ? X_SyncSetPriority : X_SyncGetPriority);
    // This client, another's resource or anything.
    const uint8_t b = in_.Byte() % 4;
    o.U32(b == 0 ? 0 : b == 1 ? Any32() : Pick(b == 2 ? Kind::Window : Kind::Counter));
    if (set) o.U32(in_.Byte() % 8 ? static_cast<uint32_t>(in_.Byte() % 16 - 8) : in_.U32());
    Send(o);
  }

  // ---- DOUBLE-BUFFER ---------------------------------------------------------------------

  uint32_t SwapAction() { return Enum(4); }  // undefined, background, untouched, copied

  void DbeAllocate() {
    if (in_.Byte() % 4 == 0) {
      Out version(c_, major_, X_DbeGetVersion);
      version.U8(DbeMajorVersion).U8(DbeMinorVersion).U16(0);
      Send(version);
    }
    Out o(c_, major_, X_DbeAllocateBackBufferName);
    o.U32(Pick(Kind::Window)).U32(New(Kind::BackBuffer)).U8(SwapAction()).U8(0).U16(0);
    Send(o);
  }

  // Swaps of one or more windows (now and then one twice, or one without a
  // back buffer), inside an idiom now and then.
  void DbeSwap() {
    const bool idiom = in_.Byte() % 4 == 0;
    if (idiom) Bare(major_, X_DbeBeginIdiom);
    const uint32_t n = in_.Byte() % 16 ? 1 + in_.Byte() % 3 : in_.Byte() % 8;
    Out o(c_, major_, X_DbeSwapBuffers);
    o.U32(n);
    for (uint32_t i = 0; i < n; i++) o.U32(Pick(Kind::Window)).U8(SwapAction()).U8(0).U16(0);
    Send(o);
    if (idiom) Bare(major_, X_DbeEndIdiom);
  }

  // Core drawing on a back buffer by its name, and copies between it and
  // its window.
  void DbeDraw() {
    const uint32_t buffer = Pick(Kind::BackBuffer);
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o(c_, X_PolyFillRectangle, 0);
      o.U32(buffer).U32(Pick(Kind::Gc));
      Rectangles(o);
      Send(o);
    } else if (what == 1) {
      const bool from = in_.Byte() % 2;
      Out o(c_, X_CopyArea, 0);
      o.U32(from ? buffer : Drawable()).U32(from ? Drawable() : buffer).U32(Pick(Kind::Gc));
      o.U16(Coord()).U16(Coord()).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
      Send(o);
    } else if (what == 2) {
      Out o(c_, X_GetImage, 1 + Enum(2));
      o.U32(buffer).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U32(Any32());
      Send(o);
    } else {
      static constexpr uint8_t kOps[] = {X_GetGeometry, X_FreePixmap, X_DestroyWindow, X_ClearArea};
      const uint8_t op = kOps[in_.Byte() % std::size(kOps)];
      Out o(c_, op, 0);
      o.U32(buffer);
      if (op == X_ClearArea) o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
      Send(o);
    }
  }

  void DbeOther() {
    const uint8_t what = in_.Byte() % 3;
    if (what == 0) {
      Send(major_, X_DbeDeallocateBackBufferName, Pick(Kind::BackBuffer));
    } else if (what == 1) {
      Send(major_, X_DbeGetBackBufferAttributes, in_.Byte() % 8 ? Pick(Kind::BackBuffer) : Pick(Kind::Window));
    } else {
      const uint32_t n = in_.Byte() % 3;
      Out o(c_, major_, X_DbeGetVisualInfo);
      o.U32(n);
      for (uint32_t i = 0; i < n; i++) o.U32(Drawable());
      Send(o);
    }
  }

  // ---- XKEYBOARD -------------------------------------------------------------------------

  // XKEYBOARD answers little but its version until the client has agreed
  // one: most recipes agree it first.
  Out Xkb(uint8_t minor) {
    if (in_.Byte() % 4) {
      Out use(c_, major_, X_kbUseExtension);
      use.U16(1).U16(in_.Byte() % 8 ? 0 : in_.Byte());
      Send(use);
    }
    return Out(c_, major_, minor);
  }
  // The core keyboard most of the time, the core pointer, a device by its
  // number or anything.
  uint32_t DeviceSpec() {
    const uint8_t b = in_.Byte() % 8;
    return b < 5 ? 0x100 : b == 5 ? 0x200 : b == 6 ? Enum(4) : in_.U16();
  }
  uint32_t KeyCode() { return in_.Byte() % 8 ? 8 + in_.Byte() % 248 : in_.Byte(); }

  // Each selectable kind's detail width in bytes, MapNotify (in the fixed
  // part) aside.
  static constexpr uint8_t kXkbDetailBytes[12] = {2, 0, 2, 4, 4, 4, 2, 1, 1, 1, 2, 2};

  void XkbSelectEvents() {
    Out o = Xkb(X_kbSelectEvents);
    const uint32_t which = Mask(12);
    const uint8_t how = in_.Byte() % 4;
    const uint32_t clear = how == 0 ? which : how == 1 ? which & in_.U16() : 0;
    const uint32_t all = how == 2 ? which & ~clear : how == 3 ? which & in_.U16() & ~clear : 0;
    o.U16(DeviceSpec()).U16(which).U16(clear).U16(all).U16(in_.U16()).U16(in_.U16());
    for (int kind = 0; kind < 12; kind++) {
      const uint32_t bit = 1u << kind;
      if (!(which & bit) || (clear & bit) || (all & bit) || kind == 1) continue;
      const int width = kXkbDetailBytes[kind];
      for (int mask = 0; mask < 2; mask++) {
        if (width == 1) o.U8(in_.Byte());
        if (width == 2) o.U16(in_.U16());
        if (width == 4) o.U32(in_.U32());
      }
      if (width == 1) o.U16(0);
    }
    Send(o);
  }

  void XkbStateAndBell() {
    const uint8_t what = in_.Byte() % 3;
    if (what == 0) {
      Out o = Xkb(X_kbBell);
      o.U16(DeviceSpec()).U16(in_.Byte() % 2 ? 0x300 : Enum(6)).U16(in_.Byte() % 2 ? 0x400 : Enum(4));
      o.U8(in_.Byte() % 4 ? in_.Byte() % 201 - 100 : in_.Byte()).U8(Enum(2)).U8(Enum(2)).U8(0);
      o.U16(in_.Byte() % 2 ? 0 : in_.U16()).U16(in_.Byte() % 2 ? 0 : in_.Byte()).U16(0);
      o.U32(in_.Byte() % 2 ? 0 : Atom()).U32(PickOrNone(Kind::Window));
      Send(o);
    } else if (what == 1) {
      Out o = Xkb(X_kbGetState);
      o.U16(DeviceSpec()).U16(0);
      Send(o);
    } else {
      Out o = Xkb(X_kbLatchLockState);
      o.U16(DeviceSpec()).U8(in_.Byte()).U8(in_.Byte()).U8(Enum(2)).U8(Enum(4));
      o.U8(in_.Byte()).U8(in_.Byte()).U8(0).U8(Enum(2)).U16(in_.Byte() % 8 - 4);
      Send(o);
    }
  }

  // Controls read back, or set: a few of them changed and enabled at a
  // time, with delays and intervals short enough for the timers to fire.
  void XkbControls() {
    if (in_.Byte() % 3 == 0) {
      Out o = Xkb(X_kbGetControls);
      o.U16(DeviceSpec()).U16(0);
      Send(o);
      return;
    }
    auto delay = [this] { return in_.Byte() % 8 ? 1 + in_.Byte() % 50 : in_.U16(); };
    Out o = Xkb(X_kbSetControls);
    o.U16(DeviceSpec()).U8(in_.Byte()).U8(in_.Byte()).U8(in_.Byte()).U8(in_.Byte());
    o.U16(in_.U16()).U16(in_.U16()).U16(in_.U16()).U16(in_.U16());
    o.U8(1 + Enum(5)).U8(in_.Byte() % 4 ? Enum(4) : in_.Byte()).U16(in_.U16()).U16(0);
    o.U32(Mask(13)).U32(Mask(13)).U32(in_.Byte() % 4 ? in_.U32() & 0x1fff : in_.U32() | 0x8000000);
    for (int i = 0; i < 8; i++) o.U16(delay());  // repeat, slow keys, debounce, mouse keys
    o.U16(in_.Byte() % 4 ? static_cast<uint16_t>(in_.Byte() % 200 - 100) : in_.U16()).U16(delay());
    o.U32(Mask(13)).U32(Mask(13)).U16(in_.U16()).U16(in_.U16());
    for (int i = 0; i < 32; i++) o.U8(in_.Byte() % 4 ? 0xff : in_.Byte());
    Send(o);
  }

  void XkbGetMap() {
    Out o = Xkb(X_kbGetMap);
    const uint32_t full = in_.Byte() % 2 ? Mask(8) : 0;
    const uint32_t partial = Mask(8) & ~full;
    o.U16(DeviceSpec()).U16(full).U16(partial);
    o.U8(Enum(4)).U8(Enum(4));  // types
    for (int part = 0; part < 3; part++) o.U8(KeyCode()).U8(in_.Byte() % 16);  // syms, actions, behaviors
    o.U16(in_.U16());
    for (int part = 0; part < 3; part++) o.U8(KeyCode()).U8(in_.Byte() % 16);  // explicit, modmap, vmodmap
    o.U16(0);
    Send(o);
  }

  // Small parts of the map: one key's symbols, modifier, explicit and
  // virtual-modifier map entries, the virtual modifiers.
  void XkbSetMap() {
    const uint8_t what = in_.Byte() % 5;
    static constexpr uint16_t kParts[] = {0x02, 0x04, 0x08, 0x80, 0x40};
    const uint32_t part = kParts[what];
    const uint32_t key = KeyCode();
    const uint32_t n = 1 + in_.Byte() % 3;
    Out o = Xkb(X_kbSetMap);
    o.U16(DeviceSpec()).U16(in_.Byte() % 16 ? part : in_.U16()).U16(Enum(4)).U8(8).U8(255);
    o.U8(0).U8(0);  // types
    o.U8(what == 0 ? key : 0).U8(what == 0 ? 1 : 0).U16(what == 0 ? n : 0);
    o.U8(0).U8(0).U16(0);  // actions
    o.U8(0).U8(0).U8(0);   // behaviors
    for (int p = 1; p <= 3; p++) {  // modmap, explicit, vmodmap: 1..3 entries each
      const int at = p == 1 ? 2 : p == 2 ? 1 : 3;  // their order on the wire: explicit, modmap, vmodmap
      o.U8(what == at ? key : 0).U8(what == at ? n : 0).U8(what == at ? n : 0);
    }
    const uint32_t vmods = what == 4 ? Mask(16) : 0;
    o.U16(vmods);
    switch (what) {
      case 0:  // one key: its types, group count and width, then its symbols
        o.U8(Enum(4)).U8(Enum(4)).U8(Enum(4)).U8(Enum(4)).U8(in_.Byte() % 4 ? 1 : in_.Byte()).U8(n).U16(n);
        for (uint32_t i = 0; i < n; i++) o.U32(in_.Byte() % 4 ? 0x61 + in_.Byte() % 26 : in_.U32());
        break;
      case 1:
      case 2:  // explicit or modifier map entries: key and value, padded
        for (uint32_t i = 0; i < n; i++) o.U8(in_.Byte() % 4 ? key + i : KeyCode()).U8(in_.Byte());
        o.Align();
        break;
      case 3:  // virtual-modifier map entries
        for (uint32_t i = 0; i < n; i++) o.U8(key + i).U8(0).U16(in_.U16());
        break;
      default:
        for (uint32_t bit = 0; bit < 16; bit++)
          if (vmods & (1u << bit)) o.U8(in_.Byte());
        o.Align();
        break;
    }
    Send(o);
  }

  void XkbIndicators() {
    const uint8_t what = in_.Byte() % 4;
    const uint32_t which = in_.Byte() % 4 ? in_.U32() & 0x7 : in_.U32();
    if (what == 0) {
      Out o = Xkb(X_kbGetIndicatorMap);
      o.U16(DeviceSpec()).U16(0).U32(which);
      Send(o);
    } else if (what == 1) {
      Out o = Xkb(X_kbSetIndicatorMap);
      o.U16(DeviceSpec()).U16(0).U32(which);
      for (int bit = 0; bit < 32; bit++) {
        if (!(which & (1u << bit))) continue;
        o.U8(in_.Byte() & 0xe0).U8(Mask(5)).U8(in_.Byte()).U8(Mask(5)).U8(in_.Byte()).U8(in_.Byte());
        o.U16(in_.U16()).U32(in_.Byte() % 4 ? Mask(13) : in_.U32());
      }
      Send(o);
    } else if (what == 2) {
      Out o = Xkb(X_kbGetIndicatorState);
      o.U16(DeviceSpec()).U16(0);
      Send(o);
    } else {
      Out o = Xkb(X_kbGetCompatMap);
      o.U16(DeviceSpec()).U8(Mask(4)).U8(Enum(2)).U16(in_.Byte() % 8).U16(in_.Byte() % 8 ? in_.Byte() % 8 : in_.U16());
      Send(o);
    }
  }

  void XkbOther() {
    const uint8_t what = in_.Byte() % 3;
    if (what == 0) {
      Out o = Xkb(X_kbGetNames);
      o.U16(DeviceSpec()).U16(0).U32(in_.Byte() % 4 ? Mask(14) : in_.U32());
      Send(o);
    } else if (what == 1) {
      Out o = Xkb(X_kbPerClientFlags);
      o.U16(DeviceSpec()).U16(0).U32(Mask(5)).U32(Mask(5)).U32(Mask(13)).U32(Mask(13)).U32(Mask(13));
      Send(o);
    } else {
      Out o = Xkb(X_kbGetDeviceInfo);
      const uint8_t b = in_.Byte();
      o.U16(DeviceSpec()).U16(Mask(5)).U8(Enum(2)).U8(b % 4 ? 0 : in_.Byte()).U8(b % 4 ? 0 : in_.Byte() % 8).U8(0);
      o.U16(in_.Byte() % 2 ? 0x300 : in_.Byte() % 2 ? 0x500 : Enum(6)).U16(in_.Byte() % 2 ? 0x400 : in_.Byte() % 2 ? 0x600 : Enum(4));
      Send(o);
    }
  }

  // ---- X Input ---------------------------------------------------------------------------

  uint32_t DeviceId() { return in_.Byte() % 8 ? Enum(4) : in_.Byte(); }
  // An event class: a device's number and one of the extension's events.
  uint32_t EventClass() {
    const uint32_t event = in_.Byte() % 8 ? ctx_.xiFirstEvent + Enum(XINumberEvents) : in_.Byte();
    return DeviceId() << 8 | (event & 0xff);
  }

  void XiDevices() {
    const uint8_t what = in_.Byte() % 6;
    if (what == 0) {
      Bare(major_, X_ListInputDevices);
    } else if (what == 1) {
      const std::string name = in_.Byte() % 4 ? "XInputExtension" : in_.Bytes(in_.Byte() % 16);
      Out o(c_, major_, X_GetExtensionVersion);
      o.U16(name.size()).U16(0).Text(name);
      Send(o);
    } else {
      static constexpr uint8_t kMinors[] = {X_OpenDevice, X_CloseDevice, X_QueryDeviceState, X_GetDeviceFocus};
      Out o(c_, major_, kMinors[what - 2]);
      o.U8(DeviceId()).U8(0).U16(0);
      Send(o);
    }
  }

  // Device events selected on a window or kept from propagating past it,
  // and both read back.
  void XiSelect() {
    const uint8_t what = in_.Byte() % 4;
    const uint32_t window = Pick(Kind::Window);
    if (what <= 1) {
      const uint32_t n = in_.Byte() % 5;
      Out o(c_, major_, what == 0 ? X_SelectExtensionEvent : X_ChangeDeviceDontPropagateList);
      o.U32(window).U16(in_.Byte() % 16 ? n : in_.Byte()).U8(Enum(2)).U8(0);
      for (uint32_t i = 0; i < n; i++) o.U32(EventClass());
      Send(o);
    } else {
      Send(major_, what == 2 ? X_GetSelectedExtensionEvents : X_GetDeviceDontPropagateList, window);
    }
  }

  // Device events sent to a window (or the pointer's or the focus's, 0 and
  // 1), one or two of them, to the classes the input picks.
  void XiSendEvent() {
    const uint32_t events = in_.Byte() % 8 ? 1 + in_.Byte() % 2 : in_.Byte() % 4;
    const uint32_t classes = in_.Byte() % 4;
    Out o(c_, major_, X_SendExtensionEvent);
    o.U32(in_.Byte() % 4 == 0 ? Enum(2) : Pick(Kind::Window)).U8(DeviceId()).U8(Enum(2)).U16(classes);
    o.U8(events).U8(0).U16(0);
    for (uint32_t e = 0; e < events; e++) {
      const uint8_t type = in_.Byte() % 8 ? ctx_.xiFirstEvent + Enum(XINumberEvents) : in_.Byte();
      o.U8(e && in_.Byte() % 2 ? ctx_.xiFirstEvent + XI_DeviceValuator : type).U8(in_.Byte()).U16(0);
      for (int i = 0; i < 7; i++) o.U32(i < 3 && in_.Byte() % 2 ? Pick(Kind::Window) : in_.U32());
    }
    for (uint32_t i = 0; i < classes; i++) o.U32(EventClass());
    Send(o);
  }

  // ---- Composite -------------------------------------------------------------------------

  void CompositeRedirect() {
    if (in_.Byte() % 8 == 0) {
      Out version(c_, major_, X_CompositeQueryVersion);
      version.U32(CompositeMajorVersion).U32(CompositeMinorVersion);
      Send(version);
    }
    static constexpr uint8_t kMinors[] = {X_CompositeRedirectWindow, X_CompositeRedirectSubwindows,
                                          X_CompositeUnredirectWindow, X_CompositeUnredirectSubwindows};
    Out o(c_, major_, kMinors[in_.Byte() % std::size(kMinors)]);
    o.U32(Pick(Kind::Window)).U8(Enum(2)).U8(0).U16(0);
    Send(o);
  }

  // A redirected window's pixmap named (and drawn on, read, freed by the
  // drawing recipes), or its border clip as a region.
  void CompositeOther() {
    if (in_.Byte() % 2) {
      Out o(c_, major_, X_CompositeNameWindowPixmap);
      o.U32(Pick(Kind::Window)).U32(New(Kind::Pixmap));
      Send(o);
    } else {
      Out o(c_, major_, X_CompositeCreateRegionFromBorderClip);
      o.U32(New(Kind::Region)).U32(Pick(Kind::Window));
      Send(o);
    }
  }

  // ---- RECORD ------------------------------------------------------------------------------
  // A client specifier: the current, future or all clients, or an ID of
  // some client's object (it stands for that client), now and then anything.
  uint32_t ClientSpec() {
    const uint8_t b = in_.Byte();
    if (b < 96) return 1 + b % 3;
    if (b < 240) return Pick(b % 2 ? Kind::Window : Kind::Gc);
    return in_.U32();
  }
  // A pair of a range: nothing, a sane one from `lowest` up to `highest`,
  // or now and then anything (reversed, below the lowest).
  void Pair8(Out& o, int lowest, int highest) {
    const uint8_t b = in_.Byte();
    if (b < 64) {
      o.U8(0).U8(0);
    } else if (b < 240) {
      const int span = highest - lowest + 1;
      const int first = lowest + in_.Byte() % span;
      o.U8(first).U8(first + in_.Byte() % (highest - first + 1));
    } else {
      o.U8(in_.Byte()).U8(in_.Byte());
    }
  }
  void Pair16(Out& o) {
    const uint8_t b = in_.Byte();
    const uint32_t first = b < 200 ? in_.Byte() % 16 : in_.U16();
    o.U16(first).U16(b == 255 ? in_.U16() : first + in_.Byte() % 32);
  }
  void RecordRange(Out& o) {
    Pair8(o, 1, 127);           // core requests
    Pair8(o, 1, 127);           // core replies
    Pair8(o, 128, 255);         // extension requests' majors
    Pair16(o);                  // and minors
    Pair8(o, 128, 255);         // extension replies' majors
    Pair16(o);                  // and minors
    Pair8(o, 2, 127);           // delivered events
    Pair8(o, 2, 6);             // device events
    Pair8(o, 0, 255);           // errors
    o.U8(Enum(2)).U8(Enum(2));  // client started, client died
  }
  // CreateContext or RegisterClients with a few specifiers and ranges; the
  // counts are wrong now and then.
  void RecordRegister(uint8_t minor, uint32_t context) {
    const uint32_t nClients = in_.Byte() % 4, nRanges = in_.Byte() % 4;
    Out o(c_, major_, minor);
    o.U32(context).U8(Enum(8)).U8(0).U16(0);
    const uint8_t skew = in_.Byte();
    o.U32(skew == 255 ? in_.U32() : nClients).U32(skew == 254 ? in_.U32() : nRanges);
    for (uint32_t i = 0; i < nClients; i++) o.U32(ClientSpec());
    for (uint32_t i = 0; i < nRanges; i++) RecordRange(o);
    Send(o);
  }
  void RecordCreate() {
    if (in_.Byte() % 3 == 0 && ctx_.objects.Has(Kind::RecordContext))
      RecordRegister(X_RecordRegisterClients, Pick(Kind::RecordContext));
    else
      RecordRegister(X_RecordCreateContext, New(Kind::RecordContext));
  }
  // A context over all the clients and everything they exchange, enabled on
  // this connection: it stops reading requests and receives the stream
  // until another client disables or frees the context.
  void RecordEverything() {
    const uint32_t context = New(Kind::RecordContext);
    Out o(c_, major_, X_RecordCreateContext);
    o.U32(context).U8(Enum(8)).U8(0).U16(0).U32(1).U32(2);
    o.U32(XRecordAllClients);
    o.U8(1).U8(127).U8(1).U8(127).U8(128).U8(255).U16(0).U16(0xffff);
    o.U8(128).U8(255).U16(0).U16(0xffff).U8(2).U8(127).U8(2).U8(6).U8(0).U8(255).U8(1).U8(1);
    RecordRange(o);
    Send(o);
    if (in_.Byte() % 2) Send(major_, X_RecordEnableContext, context);
  }
  void RecordOther() {
    const uint32_t context = ctx_.objects.Has(Kind::RecordContext) && in_.Byte() % 8 ? Pick(Kind::RecordContext)
                                                                                     : Any32();
    switch (in_.Byte() % 6) {
      case 0: {
        Out o(c_, major_, X_RecordQueryVersion);
        o.U16(1).U16(13);
        Send(o);
        break;
      }
      case 1: {
        const uint32_t n = in_.Byte() % 4;
        Out o(c_, major_, X_RecordUnregisterClients);
        o.U32(context).U32(in_.Byte() == 255 ? in_.U32() : n);
        for (uint32_t i = 0; i < n; i++) o.U32(ClientSpec());
        Send(o);
        break;
      }
      case 2: Send(major_, X_RecordGetContext, context); break;
      case 3: Send(major_, X_RecordDisableContext, context); break;
      case 4: Send(major_, X_RecordFreeContext, context); break;
      default: Send(major_, X_RecordEnableContext, context); break;
    }
  }

  // ---- MIT-SCREEN-SAVER ------------------------------------------------------------------

  void SaverSelect() {
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o(c_, major_, X_ScreenSaverQueryVersion);
      o.U8(1).U8(0).U16(0);
      Send(o);
    } else if (what == 1) {
      Send(major_, X_ScreenSaverQueryInfo, Drawable());
    } else if (what == 2) {
      Out o(c_, major_, X_ScreenSaverSelectInput);
      o.U32(Drawable()).U32(in_.Byte() % 8 ? Enum(4) : in_.U32());
      Send(o);
    } else {
      // The saver on or off (it shows the attributes' window when set).
      Bare(X_ForceScreenSaver, Enum(2));
    }
  }

  // The saver's window set by a client with a window's values (geometry,
  // class, depth, visual) and taken back.
  void SaverAttributes() {
    if (in_.Byte() % 4 == 0) {
      Send(major_, X_ScreenSaverUnsetAttributes, Drawable());
      return;
    }
    const uint8_t shape = in_.Byte();
    Out o(c_, major_, X_ScreenSaverSetAttributes);
    o.U32(Drawable()).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U16(Enum(4));
    o.U8(shape % 8 == 0 ? 2 : shape % 16 == 1 ? Enum(4) : shape % 2).U8(shape >= 250 ? in_.Byte() : 0);
    o.U32(shape >= 250 ? in_.U32() : 0);
    const uint32_t mask = in_.Byte() % 2 ? Mask(15) & ~(1u << 5) : 0x2;  // never a parent-relative parent
    o.U32(mask);
    Values(o, mask, 15, [this](int bit) -> uint32_t {
      switch (bit) {
        case 0:
        case 2: return PickOrNone(Kind::Pixmap);
        case 13: return PickOrNone(Kind::Colormap);
        case 14: return PickOrNone(Kind::Cursor);
        case 4:
        case 5: return Enum(11);
        case 6: return Enum(3);
        case 11: return 0x1ffffff & in_.U32();
        case 12: return 0x3f4f & in_.U32();
        default: return Any32();
      }
    });
    Send(o);
  }

  // ---- DEC-XTRAP ---------------------------------------------------------------------------

  // A configuration of flags, the core requests most clients send (or any
  // opcodes), the device event types, a packet size and a command key; then
  // trapping on most of the time.
  void XTrapConfig() {
    Out o(c_, major_, 2);
    const uint8_t b = in_.Byte();
    o.U8(b < 240 ? in_.Byte() | 0x18 : in_.Byte()).U8(in_.Byte()).U8(0).U8(0);  // valid
    o.U8(b < 240 ? in_.Byte() | 0x18 : in_.Byte()).U8(in_.Byte()).U8(0).U8(0);  // data
    uint8_t requests[32] = {};
    if (b % 8 == 0) {
      for (uint8_t& r : requests) r = in_.Byte();
    } else {
      for (const int m : {X_CreateWindow, X_MapWindow, X_ConfigureWindow, X_ChangeProperty, X_SendEvent,
                          X_GrabServer, X_UngrabServer, X_PolyLine, X_PutImage, X_ChangeKeyboardMapping})
        if (in_.Byte() % 2) requests[m / 8] |= static_cast<uint8_t>(1 << (m % 8));
    }
    for (const uint8_t r : requests) o.U8(r);
    o.U8(b % 16 == 1 ? in_.Byte() : in_.Byte() & 0x7c).U8(0).U8(0).U8(0);  // events
    const uint8_t size = in_.Byte();
    o.U16(size < 128 ? 48 + size : size < 250 ? 0xffff : in_.U16());
    o.U8(8 + in_.Byte() % 24).U8(0);
    Send(o);
    if (in_.Byte() % 4) Plain(3);
  }

  void XTrapOther() {
    const uint8_t what = in_.Byte() % 8;
    if (what == 1 || what == 7) {
      Out o(c_, major_, what == 1 ? 1 : 8);
      const uint8_t p = in_.Byte();
      o.U16(p % 3 == 0 ? 31 : p % 3 == 1 ? 32 : in_.U16()).U16(0);
      Send(o);
    } else {
      Plain(what == 2 ? 9 : what);  // Reset, StartTrap, StopTrap, GetCurrent, GetStatistics, GetLastInpTime
    }
  }

  // Keys, buttons and motion, as the devices would give them or not.
  void XTrapSimulate() {
    Out o(c_, major_, 7);
    const uint8_t b = in_.Byte();
    o.U32(0).U8(b < 240 ? 2 + b % 5 : in_.Byte());
    o.U8(b % 2 ? 8 + in_.Byte() % 24 : in_.Byte()).U8(b >= 250 ? in_.Byte() : 0).U8(0);
    o.U16(Coord()).U16(Coord());
    Send(o);
  }

  void Plain(uint8_t minor) {
    Out o(c_, major_, minor);
    o.U32(0);
    Send(o);
  }

  // ---- XVideo and its motion compensation ------------------------------------------------------

  // One of the server's ports most of the time, else anything.
  uint32_t Port() {
    const std::vector<uint32_t>* ports = ctx_.xvPorts;
    const uint8_t b = in_.Byte();
    if (!ports || ports->empty() || b >= 240) return Any32();
    return (*ports)[b % ports->size()];
  }
  // The image formats an adaptor may have, or anything.
  uint32_t ImageId() {
    static constexpr uint32_t kIds[] = {0x32595559 /* YUY2 */, 0x30323449 /* I420 */, 0x34344149 /* IA44 */};
    const uint8_t b = in_.Byte();
    return b >= 240 ? in_.U32() : kIds[b % std::size(kIds)];
  }
  uint32_t PortAttribute() {
    const std::vector<uint32_t>* atoms = ctx_.xvAttributes;
    const uint8_t b = in_.Byte();
    if (!atoms || atoms->empty() || b >= 224) return Atom();
    return (*atoms)[b % atoms->size()];
  }
  // A source or video rectangle and a drawable rectangle.
  void Rectangles2(Out& o) {
    for (int i = 0; i < 2; i++) o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
  }

  void XvQueries() {
    switch (in_.Byte() % 7) {
      case 0: {
        Out o(c_, major_, xv_QueryExtension);
        Send(o);
        break;
      }
      case 1: Send(major_, xv_QueryAdaptors, in_.Byte() % 4 ? ctx_.root : Drawable()); break;
      case 2: Send(major_, xv_QueryEncodings, Port()); break;
      case 3: Send(major_, xv_QueryPortAttributes, Port()); break;
      case 4: Send(major_, xv_ListImageFormats, Port()); break;
      case 5: {
        Out o(c_, major_, xv_QueryImageAttributes);
        o.U32(Port()).U32(ImageId()).U16(Extent()).U16(Extent());
        Send(o);
        break;
      }
      default: {
        Out o(c_, major_, xv_QueryBestSize);
        o.U32(Port()).U16(Extent()).U16(Extent()).U16(Extent()).U16(Extent()).U8(Enum(2)).U8(0).U16(0);
        Send(o);
      }
    }
  }

  void XvGrabAndSelect() {
    const uint8_t what = in_.Byte() % 4;
    if (what < 2) {
      Out o(c_, major_, what == 0 ? xv_GrabPort : xv_UngrabPort);
      o.U32(Port()).U32(in_.Byte() % 4 ? 0 : in_.U32());
      Send(o);
    } else {
      Out o(c_, major_, what == 2 ? xv_SelectVideoNotify : xv_SelectPortNotify);
      o.U32(what == 2 ? Drawable() : Port()).U8(Enum(2)).U8(0).U16(0);
      Send(o);
    }
  }

  void XvAttribute() {
    if (in_.Byte() % 3 == 0) {
      Out o(c_, major_, xv_GetPortAttribute);
      o.U32(Port()).U32(PortAttribute());
      Send(o);
      return;
    }
    Out o(c_, major_, xv_SetPortAttribute);
    o.U32(Port()).U32(PortAttribute()).U32(Any32());
    Send(o);
  }

  // A video or still put into (or taken from) a drawable, or stopped.
  void XvVideo() {
    static constexpr uint8_t kMinors[] = {xv_PutVideo, xv_PutStill, xv_GetVideo, xv_GetStill, xv_StopVideo};
    const uint8_t minor = kMinors[in_.Byte() % std::size(kMinors)];
    Out o(c_, major_, minor);
    o.U32(Port()).U32(Drawable());
    if (minor != xv_StopVideo) {
      o.U32(Pick(Kind::Gc));
      Rectangles2(o);
    }
    Send(o);
  }

  // An image from the request, its data about the size the format needs
  // (now and then short of it), or from a segment that is mostly not there.
  void XvImage() {
    const bool shm = in_.Byte() % 8 == 0;
    const uint32_t id = ImageId();
    const uint32_t w = Extent(), h = Extent();
    Out o(c_, major_, shm ? xv_ShmPutImage : xv_PutImage);
    o.U32(Port()).U32(Drawable()).U32(Pick(Kind::Gc));
    if (shm) o.U32(Any32());
    o.U32(id);
    if (shm) o.U32(Any32());
    for (int i = 0; i < 2; i++) o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
    o.U16(w).U16(h);
    if (shm) {
      o.U8(Enum(2)).U8(0).U16(0);
    } else {
      // Whole sizes only: a 16-bit extent squared can pass a request's limit.
      const uint64_t side = 64;
      uint64_t bytes = std::min<uint64_t>(w, side) * std::min<uint64_t>(h, side) * 2;
      if (in_.Byte() % 8 == 0) bytes = bytes > 4 ? bytes - 4 : 0;
      for (uint64_t i = 0; i < bytes; i++) o.U8(in_.Byte());
      o.Align();
    }
    Send(o);
  }

  void XvMCCreate() {
    const uint8_t what = in_.Byte() % 3;
    const uint32_t surfaceType = in_.Byte() % 8 ? 0x101 : Any32();
    if (what == 0 || !ctx_.objects.Has(Kind::McContext)) {
      Out o(c_, major_, xvmc_CreateContext);
      o.U32(New(Kind::McContext)).U32(Port()).U32(surfaceType).U16(Extent() * 12).U16(Extent() * 9).U32(Any32());
      Send(o);
    } else if (what == 1) {
      Out o(c_, major_, xvmc_CreateSurface);
      o.U32(New(Kind::McSurface)).U32(Pick(Kind::McContext));
      Send(o);
    } else {
      Out o(c_, major_, xvmc_CreateSubpicture);
      o.U32(New(Kind::McSubpicture)).U32(Pick(Kind::McContext)).U32(ImageId()).U16(Extent()).U16(Extent());
      Send(o);
    }
  }

  void XvMCOther() {
    switch (in_.Byte() % 6) {
      case 0: Send(major_, xvmc_DestroyContext, Pick(Kind::McContext)); break;
      case 1: Send(major_, xvmc_DestroySurface, Pick(Kind::McSurface)); break;
      case 2: Send(major_, xvmc_DestroySubpicture, Pick(Kind::McSubpicture)); break;
      case 3: Send(major_, xvmc_ListSurfaceTypes, Port()); break;
      case 4: {
        Out o(c_, major_, xvmc_ListSubpictureTypes);
        o.U32(Port()).U32(in_.Byte() % 8 ? 0x101 : Any32());
        Send(o);
        break;
      }
      default: {
        Out o(c_, major_, xvmc_QueryVersion);
        Send(o);
      }
    }
  }

  // ---- XEVIE -----------------------------------------------------------------------------

  // Start, the mask (the input events, in any mix), End, or the version.
  void XevieControl() {
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o(c_, major_, X_XevieQueryVersion);
      o.U16(XevieMajorVersion).U16(XevieMinorVersion);
      Send(o);
    } else if (what == 1) {
      Send(major_, X_XevieStart, in_.Byte() % 8 ? 0 : Any32());
    } else if (what == 2) {
      constexpr uint32_t kInput = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                                  PointerMotionMask;
      Send(major_, X_XevieSelectInput, in_.Byte() % 8 ? in_.U32() & kInput : in_.U32());
    } else {
      Send(major_, X_XevieEnd, 0);
    }
  }

  // An input event handed back: mostly a key, button or motion event on
  // the windows, now and then any event at all.
  void XevieSend() {
    Out o(c_, major_, X_XevieSend);
    const uint8_t b = in_.Byte();
    o.U8(b < 240 ? KeyPress + b % 5 : in_.Byte()).U8(in_.Byte()).U16(0);
    o.U32(in_.U32()).U32(ctx_.root).U32(Pick(Kind::Window)).U32(PickOrNone(Kind::Window));
    o.U16(Coord()).U16(Coord()).U16(Coord()).U16(Coord()).U16(in_.U16()).U8(1).U8(0);
    o.U32(in_.U32());
    Send(o);
  }

  uint8_t major_ = 0;
};

}  // namespace

std::vector<std::vector<uint8_t>> BuildExtensionRecipe(RecipeContext& ctx) { return ExtensionRecipe(ctx).Build(); }

}  // namespace fuzz
