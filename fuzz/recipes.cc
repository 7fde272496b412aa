#include "recipes.h"

#include <string>

#include "recipe_fields.h"

namespace fuzz {

namespace {

const char* const kFontNames[] = {"fixed", "cursor", "6x13", "9x15bold", "*", "-misc-fixed-*", "*-iso8859-1",
                                  "-*-*-*-*-*-*-*-*-*-*-*-*-*-*", "-misc-fixed-medium-r-normal--0-0-75-75-c-0-iso8859-1",
                                  "?x1?", "variable", "nosuchfont"};
const char* const kColorNames[] = {"red", "Light Goldenrod", "#12ab34", "rgb:ff/80/00", "nosuchcolor", "gray50"};

class Recipe : RecipeFields {
 public:
  using RecipeFields::RecipeFields;

  std::vector<std::vector<uint8_t>> Build(uint8_t step) {
    using Step = void (Recipe::*)();
    static constexpr Step kSteps[] = {
        &Recipe::CreateWindow,  &Recipe::CreateWindow,    &Recipe::CreateWindow,     &Recipe::WindowOnly,
        &Recipe::WindowOnly,    &Recipe::ConfigureWindow, &Recipe::ConfigureWindow,  &Recipe::ReparentWindow,
        &Recipe::WindowAttributes, &Recipe::CreatePixmap, &Recipe::CreateGC,         &Recipe::ChangeGC,
        &Recipe::Draw,          &Recipe::Draw,            &Recipe::Draw,             &Recipe::Copy,
        &Recipe::PutImage,      &Recipe::GetImage,        &Recipe::ClearArea,        &Recipe::Text,
        &Recipe::Font,          &Recipe::ListFonts,       &Recipe::Cursor,           &Recipe::Colormap,
        &Recipe::Colors,        &Recipe::Property,        &Recipe::Property,         &Recipe::Grab,
        &Recipe::Grab,          &Recipe::FakeInput,       &Recipe::FakeInput,        &Recipe::Focus,
        &Recipe::SendEvent,     &Recipe::Selection,       &Recipe::GCParts,          &Recipe::CloseDown,
    };
    static_assert(std::size(kSteps) == kCoreRecipes);
    (this->*kSteps[step % std::size(kSteps)])();
    return std::move(out_);
  }

 private:
  uint32_t WindowValue(int bit) {
    switch (bit) {
      case 0: return in_.Byte() % 3 == 0 ? Enum(2) : Pick(Kind::Pixmap);  // None, ParentRelative
      case 2: return in_.Byte() % 2 ? 0 : Pick(Kind::Pixmap);
      case 4:
      case 5: return Enum(11);
      case 6: return Enum(3);
      case 9:
      case 10: return Enum(2);
      case 11: return in_.Byte() % 4 ? 0x1ffffff & in_.U32() : 0x1ffffff;
      case 12: return 0x3f4f & in_.U32();
      case 13: return PickOrNone(Kind::Colormap);
      case 14: return PickOrNone(Kind::Cursor);
      default: return Any32();
    }
  }

  void CreateWindow() {
    // Most windows are plain InputOutput windows of the parent's depth and
    // visual; some are InputOnly or ask for what the screen lacks.
    const uint8_t shape = in_.Byte();
    const uint32_t wclass = shape % 8 == 0 ? 2 : shape % 16 == 1 ? Enum(4) : shape % 2;
    Out o(c_, X_CreateWindow, shape >= 250 ? in_.Byte() : 0);
    o.U32(New(Kind::Window)).U32(Pick(Kind::Window));
    o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U16(Enum(4)).U16(wclass);
    o.U32(shape >= 250 ? in_.U32() : 0);
    const uint32_t mask = in_.Byte() % 2 ? Mask(15) : 0x802;  // background and events
    o.U32(mask);
    Values(o, mask, 15, [this](int bit) { return WindowValue(bit); });
    Send(o);
    if (in_.Byte() % 4) Send(in_.Byte() % 4 ? X_MapWindow : X_MapSubwindows, 0, Pick(Kind::Window));
  }

  // The requests that name one window and nothing else.
  void WindowOnly() {
    static constexpr uint8_t kOps[] = {X_MapWindow,      X_MapWindow,     X_MapSubwindows,   X_UnmapWindow,
                                       X_UnmapSubwindows, X_DestroyWindow, X_DestroySubwindows, X_GetGeometry,
                                       X_QueryTree,      X_GetWindowAttributes, X_ListProperties, X_QueryPointer,
                                       X_ChangeSaveSet,  X_CirculateWindow};
    const uint8_t op = kOps[in_.Byte() % std::size(kOps)];
    Send(op, op == X_ChangeSaveSet || op == X_CirculateWindow ? Enum(2) : 0, Pick(Kind::Window));
  }

  void ConfigureWindow() {
    Out o(c_, X_ConfigureWindow, 0);
    o.U32(Pick(Kind::Window));
    const uint32_t mask = in_.Byte() >= 250 ? in_.U16() : in_.Byte() & 0x7f;
    o.U16(mask).U16(0);
    Values(o, mask, 7, [this](int bit) {
      switch (bit) {
        case 2:
        case 3: return Extent();
        case 4: return Enum(4);
        case 5: return Pick(Kind::Window);
        case 6: return Enum(5);
        default: return Coord();  // x, y: the 16-bit value sign-extended by the server
      }
    });
    Send(o);
  }

  void ReparentWindow() {
    Out o(c_, X_ReparentWindow, 0);
    o.U32(Pick(Kind::Window)).U32(Pick(Kind::Window)).U16(Coord()).U16(Coord());
    Send(o);
  }

  void WindowAttributes() {
    Out o(c_, X_ChangeWindowAttributes, 0);
    const uint32_t mask = Mask(15);
    o.U32(Pick(Kind::Window)).U32(mask);
    Values(o, mask, 15, [this](int bit) { return WindowValue(bit); });
    Send(o);
  }

  void CreatePixmap() {
    const uint8_t depths[] = {1, static_cast<uint8_t>(ctx_.screenDepth), 32, 4, in_.Byte()};
    Out o(c_, X_CreatePixmap, depths[in_.Byte() % 5]);
    o.U32(New(Kind::Pixmap)).U32(Drawable()).U16(Extent()).U16(Extent());
    Send(o);
  }

  uint32_t GCValue(int bit) {
    switch (bit) {
      case 0: return Enum(16);
      case 4: return in_.Byte() % 8 ? Enum(8) : in_.U16();  // wide lines now and then very wide
      case 5:
      case 7: return Enum(3);
      case 6:
      case 8: return Enum(4);
      case 9:
      case 15:
      case 16:
      case 22: return Enum(2);
      case 10:
      case 11: return Pick(Kind::Pixmap);
      case 12:
      case 13:
      case 17:
      case 18:
      case 20: return Coord();
      case 14: return Pick(Kind::Font);
      case 19: return PickOrNone(Kind::Pixmap);
      case 21: return 1 + in_.Byte() % 8;
      default: return Any32();
    }
  }

  void GCValues(Out& o) {
    const uint32_t mask = Mask(23);
    o.U32(mask);
    Values(o, mask, 23, [this](int bit) { return GCValue(bit); });
  }

  void CreateGC() {
    Out o(c_, X_CreateGC, 0);
    o.U32(New(Kind::Gc)).U32(Drawable());
    GCValues(o);
    Send(o);
  }

  void ChangeGC() {
    Out o(c_, X_ChangeGC, 0);
    o.U32(Pick(Kind::Gc));
    GCValues(o);
    Send(o);
  }

  // Dashes, clip rectangles, copies and frees of GCs.
  void GCParts() {
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o(c_, X_SetDashes, 0);
      const uint32_t n = Enum(8);
      o.U32(Pick(Kind::Gc)).U16(Coord()).U16(n);
      for (uint32_t i = 0; i < n; i++) o.U8(in_.Byte() % 16 == 0 ? in_.Byte() : 1 + in_.Byte() % 8);
      Send(o);
    } else if (what == 1) {
      Out o(c_, X_SetClipRectangles, Enum(4));
      o.U32(Pick(Kind::Gc)).U16(Coord()).U16(Coord());
      Rectangles(o);
      Send(o);
    } else if (what == 2) {
      Out o(c_, X_CopyGC, 0);
      o.U32(Pick(Kind::Gc)).U32(Pick(Kind::Gc)).U32(Mask(23));
      Send(o);
    } else {
      Send(X_FreeGC, 0, Pick(Kind::Gc));
    }
  }

  void Draw() {
    static constexpr uint8_t kOps[] = {X_PolyPoint, X_PolyLine,         X_PolySegment, X_PolyRectangle,
                                       X_PolyArc,   X_FillPoly,         X_PolyFillRectangle, X_PolyFillArc};
    const uint8_t op = kOps[in_.Byte() % std::size(kOps)];
    const uint32_t gc = Pick(Kind::Gc);
    // Now and then the GC's line first (width, style, caps, joins, dashes,
    // arc mode): wide and dashed lines and arcs take other paths.
    if (in_.Byte() % 3 == 0) {
      constexpr uint32_t kLineBits = 0xf0 | 1u << 21 | 1u << 22;
      Out line(c_, X_ChangeGC, 0);
      const uint32_t mask = kLineBits & Mask(23);
      line.U32(gc).U32(mask);
      Values(line, mask, 23, [this](int bit) { return GCValue(bit); });
      Send(line);
    }
    Out o(c_, op, op <= X_PolyLine ? Enum(2) : 0);
    o.U32(Drawable()).U32(gc);
    if (op == X_FillPoly) o.U8(Enum(3)).U8(Enum(2)).U16(0);
    // Points, segments, rectangles and arcs: 2, 4, 4 and 6 16-bit values.
    const int fields = op == X_PolyArc || op == X_PolyFillArc ? 6 : op == X_PolySegment || op == X_PolyRectangle || op == X_PolyFillRectangle ? 4 : 2;
    for (uint32_t n = 1 + in_.Byte() % 8; n > 0; n--)
      for (int f = 0; f < fields; f++) {
        const bool size = fields != 4 || op != X_PolySegment ? f >= 2 && f < 4 : false;
        o.U16(f >= 4 ? static_cast<uint32_t>(in_.U16()) : size ? Extent() : Coord());
      }
    Send(o);
  }

  void Copy() {
    const bool plane = in_.Byte() % 3 == 0;
    Out o(c_, plane ? X_CopyPlane : X_CopyArea, 0);
    o.U32(Drawable()).U32(Drawable()).U32(Pick(Kind::Gc));
    o.U16(Coord()).U16(Coord()).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
    if (plane) o.U32(in_.Byte() % 8 ? 1u << (in_.Byte() % 32) : in_.U32());
    Send(o);
  }

  void PutImage() {
    // Bitmap, XYPixmap or ZPixmap; the data's size is right for the
    // format and depth most of the time.
    const uint32_t format = Enum(3);
    const uint32_t w = Extent() % 48, h = Extent() % 48;
    const uint32_t leftPad = format == 2 ? 0 : in_.Byte() % 32;
    const uint32_t depth = format == 0 || in_.Byte() % 4 == 0 ? 1 : ctx_.screenDepth;
    Out o(c_, X_PutImage, format);
    o.U32(Drawable()).U32(Pick(Kind::Gc)).U16(w).U16(h).U16(Coord()).U16(Coord()).U8(leftPad).U8(depth).U16(0);
    const uint32_t bpp = depth == 1 ? 1 : depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
    const uint32_t row = format == 2 ? (w * bpp + 31) / 32 * 4 : (w + leftPad + 31) / 32 * 4;
    uint32_t bytes = row * h * (format == 1 ? depth : 1);
    if (in_.Byte() == 255) bytes = in_.Byte() * 4u;
    for (uint32_t i = 0; i < bytes; i++) o.U8(i < 64 ? in_.Byte() : i * 37);
    Send(o);
  }

  void GetImage() {
    Out o(c_, X_GetImage, 1 + Enum(2));
    o.U32(Drawable()).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U32(Any32());
    Send(o);
  }

  void ClearArea() {
    Out o(c_, X_ClearArea, Enum(2));
    o.U32(Pick(Kind::Window)).U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
    Send(o);
  }

  void Text() {
    const uint8_t how = in_.Byte();
    const bool image = how % 2;
    const bool wide = how / 2 % 2;
    const uint8_t op = image ? (wide ? X_ImageText16 : X_ImageText8) : (wide ? X_PolyText16 : X_PolyText8);
    const uint32_t n = in_.Byte() % 12;
    Out o(c_, op, image ? n : 0);
    o.U32(Drawable()).U32(Pick(Kind::Gc)).U16(Coord()).U16(Coord());
    if (image) {
      o.Text(in_.Bytes(n * (wide ? 2 : 1)));
    } else {
      for (uint32_t items = 1 + in_.Byte() % 3; items > 0; items--) {
        if (in_.Byte() % 4 == 0) {
          // A font change: its ID most significant byte first, whatever the
          // client's order.
          const uint32_t f = Pick(Kind::Font);
          o.U8(255).U8(f >> 24).U8(f >> 16).U8(f >> 8).U8(f);
        } else {
          o.U8(n).U8(in_.Byte()).Text(in_.Bytes(n * (wide ? 2 : 1)));
        }
      }
    }
    Send(o);
  }

  std::string FontName() {
    const uint8_t b = in_.Byte();
    return b >= 240 ? in_.Bytes(in_.Byte() % 64) : kFontNames[b % std::size(kFontNames)];
  }

  void Font() {
    const uint8_t what = in_.Byte() % 5;
    if (what <= 1) {
      const std::string name = FontName();
      Out o(c_, X_OpenFont, 0);
      o.U32(New(Kind::Font)).U16(name.size()).U16(0).Text(name);
      Send(o);
    } else if (what == 2) {
      Send(X_CloseFont, 0, Pick(Kind::Font));
    } else if (what == 3) {
      Send(X_QueryFont, 0, in_.Byte() % 2 ? Pick(Kind::Font) : Pick(Kind::Gc));
    } else {
      const uint32_t n = in_.Byte() % 16;
      Out o(c_, X_QueryTextExtents, n % 2);
      o.U32(in_.Byte() % 2 ? Pick(Kind::Font) : Pick(Kind::Gc)).Text(in_.Bytes(n * 2));
      Send(o);
    }
  }

  void ListFonts() {
    const std::string pattern = FontName();
    Out o(c_, in_.Byte() % 2 ? X_ListFonts : X_ListFontsWithInfo, 0);
    o.U16(in_.Byte() % 2 ? 3 : 1000).U16(pattern.size()).Text(pattern);
    Send(o);
  }

  void Color(Out& o) { o.U16(in_.U16()).U16(in_.U16()).U16(in_.U16()); }

  void Cursor() {
    const uint8_t what = in_.Byte() % 4;
    if (what == 0) {
      Out o(c_, X_CreateGlyphCursor, 0);
      o.U32(New(Kind::Cursor)).U32(Pick(Kind::Font)).U32(PickOrNone(Kind::Font));
      o.U16(in_.Byte() % 2 ? in_.Byte() : in_.U16()).U16(in_.Byte());
      Color(o);
      Color(o);
      Send(o);
    } else if (what == 1) {
      Out o(c_, X_CreateCursor, 0);
      o.U32(New(Kind::Cursor)).U32(Pick(Kind::Pixmap)).U32(PickOrNone(Kind::Pixmap));
      Color(o);
      Color(o);
      o.U16(Coord()).U16(Coord());
      Send(o);
    } else if (what == 2) {
      Out o(c_, X_RecolorCursor, 0);
      o.U32(Pick(Kind::Cursor));
      Color(o);
      Color(o);
      Send(o);
    } else {
      Send(X_FreeCursor, 0, Pick(Kind::Cursor));
    }
  }

  void Colormap() {
    const uint8_t what = in_.Byte() % 5;
    if (what == 0) {
      Out o(c_, X_CreateColormap, Enum(2));
      o.U32(New(Kind::Colormap)).U32(Pick(Kind::Window)).U32(in_.Byte() % 8 ? 0 : in_.U32());
      Send(o);
    } else if (what == 1) {
      Out o(c_, X_CopyColormapAndFree, 0);
      o.U32(New(Kind::Colormap)).U32(Pick(Kind::Colormap));
      Send(o);
    } else {
      static constexpr uint8_t kOps[] = {X_FreeColormap, X_InstallColormap, X_UninstallColormap};
      Send(kOps[what - 2], 0, Pick(Kind::Colormap));
    }
  }

  void Colors() {
    const uint32_t cmap = Pick(Kind::Colormap);
    const uint8_t what = in_.Byte() % 6;
    if (what == 0) {
      Out o(c_, X_AllocColor, 0);
      o.U32(cmap);
      Color(o);
      o.U16(0);
      Send(o);
    } else if (what == 1) {
      const std::string name = kColorNames[in_.Byte() % std::size(kColorNames)];
      Out o(c_, in_.Byte() % 2 ? X_AllocNamedColor : X_LookupColor, 0);
      o.U32(cmap).U16(name.size()).U16(0).Text(name);
      Send(o);
    } else if (what == 2) {
      const bool planes = in_.Byte() % 2;
      Out o(c_, planes ? X_AllocColorPlanes : X_AllocColorCells, Enum(2));
      o.U32(cmap).U16(Enum(16)).U16(Enum(4));
      if (planes) o.U16(Enum(4)).U16(Enum(4));
      Send(o);
    } else if (what == 3) {
      Out o(c_, X_StoreColors, 0);
      o.U32(cmap);
      for (uint32_t n = 1 + in_.Byte() % 4; n > 0; n--) {
        o.U32(in_.Byte());
        Color(o);
        o.U8(Enum(8)).U8(0);
      }
      Send(o);
    } else {
      Out o(c_, what == 4 ? X_FreeColors : X_QueryColors, 0);
      o.U32(cmap);
      if (what == 4) o.U32(Any32());
      for (uint32_t n = in_.Byte() % 4; n > 0; n--) o.U32(in_.Byte());
      Send(o);
    }
  }

  void Property() {
    const uint8_t what = in_.Byte() % 4;
    const uint32_t window = Pick(Kind::Window);
    if (what <= 1) {
      const uint32_t format = in_.Byte() % 8 ? 8u << (in_.Byte() % 3) : in_.Byte();
      const uint32_t n = in_.Byte() % 16;
      Out o(c_, X_ChangeProperty, Enum(3));
      o.U32(window).U32(Atom()).U32(Atom()).U8(format).U8(0).U16(0).U32(n);
      o.Text(in_.Bytes(n * (format == 16 ? 2 : format == 32 ? 4 : 1)));
      Send(o);
    } else if (what == 2) {
      Out o(c_, X_GetProperty, Enum(2));
      o.U32(window).U32(Atom()).U32(in_.Byte() % 2 ? 0 : Atom()).U32(in_.Byte() % 4).U32(Any32());
      Send(o);
    } else if (in_.Byte() % 2) {
      Out o(c_, X_DeleteProperty, 0);
      o.U32(window).U32(Atom());
      Send(o);
    } else {
      const uint32_t n = in_.Byte() % 4;
      Out o(c_, X_RotateProperties, 0);
      o.U32(window).U16(n).U16(Coord());
      for (uint32_t i = 0; i < n; i++) o.U32(Atom());
      Send(o);
    }
  }

  void Grab() {
    const uint8_t what = in_.Byte() % 8;
    const uint32_t events = 0x7ffc & in_.U16();
    switch (what) {
      case 0: {  // GrabButton, with a confine-to window now and then
        Out o(c_, X_GrabButton, Enum(2));
        o.U32(Pick(Kind::Window)).U16(events).U8(Enum(2)).U8(Enum(2)).U32(PickOrNone(Kind::Window));
        o.U32(PickOrNone(Kind::Cursor)).U8(Enum(6)).U8(0).U16(in_.Byte() % 2 ? 0x8000 : Enum(256));
        Send(o);
        break;
      }
      case 1: {
        Out o(c_, X_GrabPointer, Enum(2));
        o.U32(Pick(Kind::Window)).U16(events).U8(Enum(2)).U8(Enum(2)).U32(PickOrNone(Kind::Window));
        o.U32(PickOrNone(Kind::Cursor)).U32(0);
        Send(o);
        break;
      }
      case 2: {
        Out o(c_, X_GrabKeyboard, Enum(2));
        o.U32(Pick(Kind::Window)).U32(0).U8(Enum(2)).U8(Enum(2)).U16(0);
        Send(o);
        break;
      }
      case 3: {
        Out o(c_, X_GrabKey, Enum(2));
        o.U32(Pick(Kind::Window)).U16(in_.Byte() % 2 ? 0x8000 : Enum(256)).U8(in_.Byte() % 2 ? 0 : 8 + Enum(248));
        o.U8(Enum(2)).U8(Enum(2)).U8(0).U16(0);
        Send(o);
        break;
      }
      case 4: {
        Out o(c_, in_.Byte() % 2 ? X_UngrabButton : X_UngrabKey, Enum(6));
        o.U32(Pick(Kind::Window)).U16(0x8000).U16(0);
        Send(o);
        break;
      }
      case 5: {
        Out o(c_, X_ChangeActivePointerGrab, 0);
        o.U32(PickOrNone(Kind::Cursor)).U32(0).U16(events).U16(0);
        Send(o);
        break;
      }
      case 6:
        Send(X_AllowEvents, Enum(8), 0);
        break;
      default: {
        static constexpr uint8_t kOps[] = {X_UngrabPointer, X_UngrabKeyboard, X_GrabServer, X_UngrabServer};
        const uint8_t op = kOps[in_.Byte() % 4];
        Out o(c_, op, 0);
        if (op <= X_UngrabKeyboard) o.U32(0);
        Send(o);
      }
    }
  }

  // Device events through XTEST: motion over the windows, buttons and keys,
  // which run the grabs, the crossing and focus events and their delivery.
  void FakeInput() {
    if (!ctx_.xtestMajor) return;
    const uint8_t type = 2 + in_.Byte() % 5;  // KeyPress .. MotionNotify
    Out o(c_, ctx_.xtestMajor, 2);
    o.U8(type).U8(type == 6 ? Enum(2) : type >= 4 ? 1 + Enum(5) : 8 + Enum(248)).U16(0).U32(0);
    o.U32(type == 6 && in_.Byte() % 4 == 0 ? Pick(Kind::Window) : 0).U32(0).U32(0);
    o.U16(Coord()).U16(Coord());
    for (int i = 0; i < 8; i++) o.U8(0);
    Send(o);
  }

  void Focus() {
    const uint8_t what = in_.Byte() % 3;
    if (what == 0) {
      Out o(c_, X_SetInputFocus, Enum(3));
      o.U32(in_.Byte() % 4 == 0 ? Enum(2) : Pick(Kind::Window)).U32(0);
      Send(o);
    } else if (what == 1) {
      Out o(c_, X_WarpPointer, 0);
      o.U32(PickOrNone(Kind::Window)).U32(PickOrNone(Kind::Window));
      o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent()).U16(Coord()).U16(Coord());
      Send(o);
    } else {
      Out o(c_, X_TranslateCoords, 0);
      o.U32(Pick(Kind::Window)).U32(Pick(Kind::Window)).U16(Coord()).U16(Coord());
      Send(o);
    }
  }

  void SendEvent() {
    Out o(c_, X_SendEvent, Enum(2));
    o.U32(in_.Byte() % 4 == 0 ? Enum(2) : Pick(Kind::Window)).U32(in_.U32() & 0x1ffffff);
    o.U8(2 + in_.Byte() % 34).U8(in_.Byte()).U16(0);
    // The event's body: windows where most events carry them.
    for (int i = 0; i < 7; i++) o.U32(i < 3 && in_.Byte() % 2 ? Pick(Kind::Window) : in_.U32());
    Send(o);
  }

  void Selection() {
    if (in_.Byte() % 2) {
      Out o(c_, X_SetSelectionOwner, 0);
      o.U32(PickOrNone(Kind::Window)).U32(Atom()).U32(0);
      Send(o);
    } else {
      Out o(c_, X_ConvertSelection, 0);
      o.U32(Pick(Kind::Window)).U32(Atom()).U32(Atom()).U32(in_.Byte() % 2 ? 0 : Atom()).U32(0);
      Send(o);
    }
  }

  // The ends of clients' resources: kept after close-down or killed.
  void CloseDown() {
    if (in_.Byte() % 2) {
      Out o(c_, X_SetCloseDownMode, Enum(3));
      Send(o);
    } else {
      static constexpr Kind kKinds[] = {Kind::Window, Kind::Pixmap, Kind::Gc, Kind::Font};
      Send(X_KillClient, 0, in_.Byte() % 8 == 0 ? 0 : Pick(kKinds[in_.Byte() % 4]));
    }
  }
};

}  // namespace

Objects::Objects(uint32_t root, uint32_t colormap) {
  Add(Kind::Window, root);
  Add(Kind::Colormap, colormap);
}

uint32_t Objects::Pick(Kind kind, Reader& in) const {
  const std::vector<uint32_t>& pool = pools_[static_cast<int>(kind)];
  const uint8_t b = in.Byte();
  if (pool.empty()) return 0;
  // The newest ones most of the time: they are the likeliest to be alive.
  if (b < 128) return pool[pool.size() - 1 - b % std::min<size_t>(pool.size(), 4)];
  return pool[b % pool.size()];
}

std::vector<std::vector<uint8_t>> BuildRecipe(RecipeContext& ctx) {
  // The core's recipes take six rounds of the choosing byte (each as
  // likely); of the rest, about one in ten choose an extension's and one in
  // fourteen a whole situation's.
  constexpr int kCoreBytes = 6 * kCoreRecipes;
  constexpr int kExtensionBytes = 22;
  const uint8_t step = ctx.in.Byte();
  if (step < kCoreBytes) return Recipe(ctx).Build(step);
  return step < kCoreBytes + kExtensionBytes ? BuildExtensionRecipe(ctx) : BuildScenarioRecipe(ctx);
}

}  // namespace fuzz
