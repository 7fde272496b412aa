// Recipes that build a whole situation at once, where a single request
// rarely leads: windows and borders at the protocol's limits (sizes up to
// 65535, borders as wide, positions near either end of the 16-bit range),
// mapped top-levels grown together with their borders; trees redirected by
// Composite (automatically or by hand, nested) with children reaching past
// their parents, ParentRelative backgrounds and pixmap borders, shaped
// InputOnly windows among them, then moved, cleared and read back; RENDER
// pictures on windows partly off the screen, repeating, made into cursors;
// XKEYBOARD's compatibility map grown by thousands of interpretations, then
// the keyboard mapping changed; and objects of one client naming another's
// resources (GCs tiled with its pixmaps, pictures, cursors, windows inside
// its windows, selections, grabs) before that client is killed.
#include <string>

#include "extensions/composite/compositeproto.h"
#include "proto/renderproto.h"
#include "proto/shapeproto.h"
#include "proto/xfixesproto.h"
#include "proto/xkbproto.h"
#include "recipe_fields.h"
#include "recipes.h"

namespace fuzz {

namespace {

class ScenarioRecipe : RecipeFields {
 public:
  using RecipeFields::RecipeFields;

  std::vector<std::vector<uint8_t>> Build() {
    using Step = void (ScenarioRecipe::*)();
    static constexpr Step kSteps[] = {
        &ScenarioRecipe::LimitWindow,   &ScenarioRecipe::LimitWindow,   &ScenarioRecipe::GrowWindow,
        &ScenarioRecipe::CompositeTree, &ScenarioRecipe::CompositeTree, &ScenarioRecipe::ShapedInputOnly,
        &ScenarioRecipe::EdgeCursor,    &ScenarioRecipe::CompatGrowth,  &ScenarioRecipe::NamedThenKilled,
        &ScenarioRecipe::NamedThenKilled,
    };
    (this->*kSteps[in_.Byte() % std::size(kSteps)])();
    return std::move(out_);
  }

 private:
  // A position near an end of the 16-bit range, near the screen's edges,
  // or an ordinary one.
  uint32_t LimitCoord(int edge) {
    const uint8_t b = in_.Byte();
    static constexpr int16_t kEnds[] = {-32768, 32767, -32000, 32000, -1};
    if (b < 64) return static_cast<uint16_t>(kEnds[b % std::size(kEnds)]);
    if (b < 128) return static_cast<uint16_t>(edge - static_cast<int>(in_.Byte() % 128));
    return Coord();
  }
  // A side at the protocol's limit, past a frame's, or an ordinary one.
  uint32_t LimitExtent() {
    const uint8_t b = in_.Byte();
    static constexpr uint16_t kLimits[] = {65535, 32767, 32768, 16384, 32757};
    if (b < 64) return kLimits[b % std::size(kLimits)];
    return Size();
  }
  uint32_t LimitBorder() {
    const uint8_t b = in_.Byte();
    static constexpr uint16_t kBorders[] = {0, 1, 10, 1000, 32767, 65535};
    return b < 128 ? kBorders[b % std::size(kBorders)] : Enum(16);
  }
  // A side of a window on a real screen: up to a few hundred pixels.
  uint32_t Size() { return Extent() * (1 + in_.Byte() % 8); }

  // Two sides both in the thousands make a frame (or a redirected window's
  // pixmap) of gigabytes, which says nothing more than one such side: the
  // second is kept small unless the border takes the window past what a
  // frame may be.
  static void KeepArea(uint32_t w, uint32_t& h, uint32_t border) {
    constexpr uint32_t kLargest = 32767;
    if (w > 4096 && h > 4096 && w + 2 * border <= kLargest && h + 2 * border <= kLargest) h = 1 + h % 512;
  }

  // A background and a border: a pixel, None, ParentRelative or a pixmap,
  // and a pixel or a pixmap (the border's pixmap tiles it).
  struct Look {
    uint32_t mask = 0;
    uint32_t values[4] = {};
    int n = 0;
  };
  Look WindowLook(bool parentRelativeMostly) {
    Look look;
    const uint8_t b = in_.Byte();
    const uint8_t background = parentRelativeMostly && b % 4 ? 1 : b % 4;
    if (background == 0) {
      look.mask |= CWBackPixel;
      look.values[look.n++] = Any32();
    } else {
      look.mask |= CWBackPixmap;
      look.values[look.n++] = background == 1 ? 1 : background == 2 ? 0 : Pick(Kind::Pixmap);  // ParentRelative, None
    }
    if (in_.Byte() % 2) {
      look.mask |= CWBorderPixmap;
      look.values[look.n++] = in_.Byte() % 4 ? Pick(Kind::Pixmap) : 0;  // CopyFromParent
    } else {
      look.mask |= CWBorderPixel;
      look.values[look.n++] = Any32();
    }
    return look;
  }

  uint32_t Window(uint32_t parent, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t border, uint32_t wclass,
                  const Look& look) {
    const uint32_t id = New(Kind::Window);
    Out o(c_, X_CreateWindow, 0);
    o.U32(id).U32(parent).U16(x).U16(y).U16(w).U16(h).U16(border).U16(wclass).U32(0);
    if (wclass == InputOnly) {
      o.U32(0);  // an InputOnly window takes neither background nor border
    } else {
      o.U32(look.mask);
      for (int i = 0; i < look.n; i++) o.U32(look.values[i]);
    }
    Send(o);
    return id;
  }

  void Configure(uint32_t window, uint32_t mask, const std::vector<uint32_t>& values) {
    Out o(c_, X_ConfigureWindow, 0);
    o.U32(window).U16(mask).U16(0);
    for (uint32_t v : values) o.U32(v);
    Send(o);
  }

  void GetImage(uint32_t drawable) {
    Out o(c_, X_GetImage, 1 + Enum(2));
    o.U32(drawable).U16(Coord()).U16(Coord()).U16(Size()).U16(Size()).U32(0xffffffff);
    Send(o);
  }

  // A top-level (now and then a child of another window) at the limits,
  // mapped most of the time.
  void LimitWindow() {
    const uint32_t parent = in_.Byte() % 4 ? ctx_.root : Pick(Kind::Window);
    const uint32_t x = LimitCoord(ctx_.screenWidth), y = LimitCoord(ctx_.screenHeight);
    const uint32_t w = LimitExtent();
    uint32_t h = LimitExtent();
    const uint32_t border = LimitBorder();
    KeepArea(w, h, border);
    const uint32_t window = Window(parent, x, y, w, h, border, InputOutput, WindowLook(false));
    if (in_.Byte() % 4) Send(X_MapWindow, 0, window);
  }

  // A mapped top-level grown with its border in one request (width, height
  // and border width, now and then its position too), or any window so.
  void GrowWindow() {
    uint32_t window;
    if (in_.Byte() % 2) {
      window = Window(ctx_.root, Coord(), Coord(), Size(), Size(), Enum(2), InputOutput, WindowLook(false));
      Send(X_MapWindow, 0, window);
    } else {
      window = Pick(Kind::Window);
    }
    const bool moved = in_.Byte() % 4 == 0;
    const uint32_t w = in_.Byte() % 4 ? Size() * 4 : LimitExtent();
    uint32_t h = in_.Byte() % 4 ? Size() * 4 : LimitExtent();
    const uint32_t border = in_.Byte() % 2 ? 1 + Enum(4) : LimitBorder();
    KeepArea(w, h, border);
    if (moved)
      Configure(window, 0x1f, {LimitCoord(ctx_.screenWidth), LimitCoord(ctx_.screenHeight), w, h, border});
    else
      Configure(window, 0x1c, {w, h, border});
  }

  void Redirect(uint32_t window) {
    Out o(c_, ctx_.compositeMajor, in_.Byte() % 2 ? X_CompositeRedirectSubwindows : X_CompositeRedirectWindow);
    o.U32(window).U8(in_.Byte() % 3 ? CompositeRedirectAutomatic : CompositeRedirectManual).U8(0).U16(0);
    Send(o);
  }

  // After a tree is built: its parent moved or resized, a child's border
  // changed, a child cleared or read back past its parent.
  void Disturb(uint32_t parent, uint32_t child) {
    for (uint32_t n = 1 + in_.Byte() % 3; n > 0; n--) {
      switch (in_.Byte() % 5) {
        case 0: Configure(parent, 0x3, {Coord(), Coord()}); break;
        case 1: Configure(parent, 0xc, {Size(), Size()}); break;
        case 2: Configure(child, 0x10, {1 + Enum(8)}); break;
        case 3: {
          Out o(c_, X_ClearArea, Enum(2));
          o.U32(child).U16(Coord()).U16(Coord()).U16(Size()).U16(Size());
          Send(o);
          break;
        }
        default: GetImage(child); break;
      }
    }
  }

  // A parent redirected (its subwindows or itself), a child reaching past
  // it with a ParentRelative background most of the time, now and then a
  // grandchild past the child, redirected too; all mapped, then disturbed.
  void CompositeTree() {
    if (!ctx_.compositeMajor) return;
    const uint32_t outer = in_.Byte() % 4 ? ctx_.root : Pick(Kind::Window);
    const uint32_t pw = Size(), ph = Size();
    const uint32_t parent = Window(outer, Coord(), Coord(), pw, ph, Enum(4), InputOutput, WindowLook(false));
    Redirect(in_.Byte() % 2 ? parent : outer);
    if (in_.Byte() % 2) Redirect(parent);
    // Past the parent: to its left and above, or wider and taller than it.
    const bool before = in_.Byte() % 2;
    const uint32_t cx = before ? static_cast<uint16_t>(-static_cast<int>(Extent())) : pw / 2;
    const uint32_t cy = before ? static_cast<uint16_t>(-static_cast<int>(Extent())) : ph / 2;
    const uint32_t child = Window(parent, cx, cy, pw + Size(), ph + Size(), Enum(8), InputOutput, WindowLook(true));
    uint32_t last = child;
    if (in_.Byte() % 2) {
      if (in_.Byte() % 2) Redirect(child);
      last = Window(child, Coord(), Coord(), pw + Size(), ph + Size(), Enum(4), InputOutput, WindowLook(true));
    }
    Send(X_MapSubwindows, 0, parent);
    if (last != child) Send(X_MapSubwindows, 0, child);
    Send(X_MapWindow, 0, parent);
    Disturb(parent, last);
  }

  // A shaped InputOnly window in a redirected parent, which is then moved:
  // nothing of it is ever painted.
  void ShapedInputOnly() {
    if (!ctx_.compositeMajor || !ctx_.shapeMajor) return;
    const uint32_t parent = Window(ctx_.root, Coord(), Coord(), Size(), Size(), Enum(4), InputOutput, WindowLook(false));
    Redirect(parent);
    const uint32_t input = Window(parent, Coord(), Coord(), Size(), Size(), 0, InputOnly, Look{});
    Out shape(c_, ctx_.shapeMajor, X_ShapeRectangles);
    shape.U8(Enum(5)).U8(in_.Byte() % 4 ? ShapeBounding : Enum(3)).U8(Enum(4)).U8(0).U32(input);
    shape.U16(Coord()).U16(Coord());
    Rectangles(shape);
    Send(shape);
    Send(X_MapWindow, 0, input);
    Send(X_MapWindow, 0, parent);
    Disturb(parent, input);
  }

  // A picture on a window that lies partly below or right of the screen
  // (mapped or not), repeating most of the time, made into a cursor, which
  // is then shown and read back.
  void EdgeCursor() {
    if (!ctx_.renderMajor) return;
    const PictFormatName* format = FormatOf(ctx_.screenDepth);
    if (!format) return;
    const uint32_t x = static_cast<uint16_t>(ctx_.screenWidth - Size()), y = static_cast<uint16_t>(ctx_.screenHeight - Size());
    const uint32_t window = Window(ctx_.root, x, y, Size(), Size(), Enum(4), InputOutput, WindowLook(false));
    if (in_.Byte() % 2) Send(X_MapWindow, 0, window);
    const uint32_t picture = New(Kind::Picture);
    Out create(c_, ctx_.renderMajor, X_RenderCreatePicture);
    create.U32(picture).U32(window).U32(format->id).U32(CPRepeat).U32(in_.Byte() % 4 ? 1 : Enum(4));
    Send(create);
    const uint32_t cursor = New(Kind::Cursor);
    Out make(c_, ctx_.renderMajor, X_RenderCreateCursor);
    make.U32(cursor).U32(picture).U16(Enum(64)).U16(Enum(64));
    Send(make);
    if (in_.Byte() % 2) {
      Out show(c_, X_ChangeWindowAttributes, 0);
      show.U32(ctx_.root).U32(CWCursor).U32(cursor);
      Send(show);
      if (ctx_.xfixesMajor) {
        Out version(c_, ctx_.xfixesMajor, X_XFixesQueryVersion);  // the other requests need it
        version.U32(4).U32(0);
        Send(version);
        Out image(c_, ctx_.xfixesMajor, X_XFixesGetCursorImage);
        Send(image);
      }
    }
  }

  // The compatibility map grown by many interpretations at once (a few
  // from the input, the rest a pattern of distinct symbols), then the
  // keyboard's mapping changed, which looks each key's symbols up in it.
  void CompatGrowth() {
    if (!ctx_.xkbMajor) return;
    Out use(c_, ctx_.xkbMajor, X_kbUseExtension);
    use.U16(1).U16(0);
    Send(use);
    for (uint32_t round = 1 + in_.Byte() % 3; round > 0; round--) {
      const uint32_t count = in_.Byte() % 4 ? 1 + in_.U16() % 4000 : 1 + Enum(64);
      const uint32_t first = in_.Byte() % 4 ? 0 : Enum(512);
      Out o(c_, ctx_.xkbMajor, X_kbSetCompatMap);
      o.U16(0x100).U8(0).U8(Enum(2)).U8(in_.Byte() % 8 == 0).U8(0).U16(first).U16(count).U16(0);
      for (uint32_t i = 0; i < count; i++) {
        const bool read = i < 8;
        o.U32(read ? in_.U32() : 0x1000000 + i).U8(read ? in_.Byte() : i).U8(read ? Enum(5) : i % 5);
        o.U8(read ? in_.Byte() : 0xff).U8(read ? Enum(4) : 0);
        o.U8(read ? Enum(20) : 0).U8(0).U16(0).U32(0);  // the action
      }
      Send(o);
    }
    const uint32_t keys = 1 + in_.Byte() % 16, width = 1 + in_.Byte() % 4;
    Out map(c_, X_ChangeKeyboardMapping, keys);
    map.U8(8 + in_.Byte() % 200).U8(width).U16(0);
    for (uint32_t i = 0; i < keys * width; i++) map.U32(in_.Byte() % 4 ? 0x61 + in_.Byte() % 26 : in_.U32());
    Send(map);
  }

  // Objects of this client that name other objects (most of them another
  // client's, as the pools mix them), then the client owning the named one
  // killed, or this one's close-down mode changed first.
  void NamedThenKilled() {
    uint32_t named = 0;
    auto name = [&](Kind kind) { return named = Pick(kind); };
    for (uint32_t n = 1 + in_.Byte() % 3; n > 0; n--) {
      switch (in_.Byte() % 6) {
        case 0: {  // a GC tiled and stippled with its pixmaps
          Out o(c_, X_CreateGC, 0);
          o.U32(New(Kind::Gc)).U32(Drawable()).U32(GCFillStyle | GCTile | GCStipple);
          o.U32(Enum(4)).U32(name(Kind::Pixmap)).U32(Pick(Kind::Pixmap));
          Send(o);
          break;
        }
        case 1: {  // a picture on its window, with its pixmap as the clip
          if (!ctx_.renderMajor) break;
          const PictFormatName* format = FormatOf(ctx_.screenDepth);
          Out o(c_, ctx_.renderMajor, X_RenderCreatePicture);
          o.U32(New(Kind::Picture)).U32(name(Kind::Window)).U32(format ? format->id : 0);
          o.U32(CPClipMask).U32(Pick(Kind::Pixmap));
          Send(o);
          break;
        }
        case 2: {  // a cursor from its pixmaps
          Out o(c_, X_CreateCursor, 0);
          o.U32(New(Kind::Cursor)).U32(name(Kind::Pixmap)).U32(PickOrNone(Kind::Pixmap));
          for (int i = 0; i < 6; i++) o.U16(in_.U16());
          o.U16(Enum(16)).U16(Enum(16));
          Send(o);
          break;
        }
        case 3: {  // a window inside its window, with its pixmap and cursor
          const uint32_t window = New(Kind::Window);
          Out o(c_, X_CreateWindow, 0);
          o.U32(window).U32(name(Kind::Window)).U16(Coord()).U16(Coord()).U16(Size()).U16(Size()).U16(Enum(4));
          o.U16(InputOutput).U32(0).U32(CWBackPixmap | CWBorderPixmap | CWCursor);
          o.U32(Pick(Kind::Pixmap)).U32(Pick(Kind::Pixmap)).U32(Pick(Kind::Cursor));
          Send(o);
          Send(X_MapWindow, 0, window);
          break;
        }
        case 4: {  // a selection on its window
          Out o(c_, X_SetSelectionOwner, 0);
          o.U32(name(Kind::Window)).U32(1 + in_.Byte() % XA_LAST_PREDEFINED).U32(0);
          Send(o);
          break;
        }
        default: {  // the pointer grabbed on its window, confined to another, with its cursor
          Out o(c_, X_GrabPointer, Enum(2));
          o.U32(name(Kind::Window)).U16(0x7ffc & in_.U16()).U8(Enum(2)).U8(Enum(2));
          o.U32(PickOrNone(Kind::Window)).U32(PickOrNone(Kind::Cursor)).U32(0);
          Send(o);
          break;
        }
      }
    }
    if (in_.Byte() % 4 == 0) {
      Out mode(c_, X_SetCloseDownMode, Enum(3));
      Send(mode);
    }
    Send(X_KillClient, 0, named);
  }
};

}  // namespace

std::vector<std::vector<uint8_t>> BuildScenarioRecipe(RecipeContext& ctx) { return ScenarioRecipe(ctx).Build(); }

}  // namespace fuzz
