// Views and the controls the application's panels are made of. No drawing:
// each keeps the state a user would see and change, and every view can be
// found by an identifier so that tests and the control port can drive it
// by name. A view owns its subviews; targets are not owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/appkit/menu.h"
#include "platform/foundation/attributed_string.h"
#include "platform/foundation/object.h"

namespace platform {

class Window;

// How a view follows a change of its superview's size (the platform's
// bits): the parts that take up the change. On each axis the change is
// shared among the flexible parts in proportion to their lengths (evenly
// when they are all 0); a view with none on an axis keeps its left or
// bottom margin and its length there.
namespace autoresizing {
inline constexpr unsigned kNotSizable = 0;
inline constexpr unsigned kMinXMargin = 1;  // the left margin
inline constexpr unsigned kWidthSizable = 2;
inline constexpr unsigned kMaxXMargin = 4;  // the right margin
inline constexpr unsigned kMinYMargin = 8;  // the bottom margin (upward coordinates)
inline constexpr unsigned kHeightSizable = 16;
inline constexpr unsigned kMaxYMargin = 32;  // the top margin
}  // namespace autoresizing

class View : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit View(Rect frame = {});
  ~View() override;

  // In the superview's coordinates (the window's content for a top view).
  const Rect& frame() const { return frame_; }
  // A new size lays the subviews out again by their masks, unless the view
  // is told not to resize them.
  void setFrame(Rect frame);
  void setFrameSize(Size size) { setFrame({frame_.x, frame_.y, size.width, size.height}); }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool resizes) { autoresizesSubviews_ = resizes; }
  // Each subview follows the change from the old size to the present one.
  void resizeSubviewsWithOldSize(Size oldSize);
  // Moves and sizes this view by its mask for its superview's change from
  // the old size to the present one.
  void resizeWithOldSuperviewSize(Size oldSize);
  Rect bounds() const { return {0, 0, frame_.width, frame_.height}; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  // Hidden itself or inside a hidden view.
  bool isHiddenOrHasHiddenAncestor() const;
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }

  const std::vector<Ref<View>>& subviews() const { return subviews_; }
  // Moves the view here from any superview it had.
  void addSubview(Ref<View> view);
  void removeFromSuperview();
  View* superview() const { return superview_; }
  // The window the view is in (through its top view), null when none.
  Window* window() const;

  // This view or the first of its descendants (depth first) with the
  // identifier or tag; null when none.
  View* viewWithIdentifier(std::string_view identifier);
  View* viewWithTag(std::int64_t tag);
  template <class T>
  T* find(std::string_view identifier) {
    return dynamic_cast<T*>(viewWithIdentifier(identifier));
  }
  // The deepest visible view under a point given in the superview's
  // coordinates; null when the point is outside this view.
  View* hitTest(Point point);

  // Events the window passes on. A view that takes the event answers true.
  virtual bool mouseDown(const Event& event);
  // Asks the visible subviews in turn; a control with a matching key
  // equivalent performs its click.
  virtual bool performKeyEquivalent(const Event& event);

 private:
  friend class Window;
  Rect frame_;
  unsigned autoresizingMask_ = autoresizing::kNotSizable;
  bool autoresizesSubviews_ = true;
  bool hidden_ = false;
  std::string identifier_;
  std::int64_t tag_ = 0;
  std::vector<Ref<View>> subviews_;
  View* superview_ = nullptr;
  Window* window_ = nullptr;  // set on the top (content) view only
};

class Control : public View {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  using View::View;

  Object* target() const { return target_; }
  void setTarget(Object* target) { target_ = target; }
  Selector action() const { return action_; }
  void setAction(Selector action) { action_ = action; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

  virtual std::string stringValue() const { return {}; }
  virtual void setStringValue(std::string) {}
  std::int64_t integerValue() const;  // the string value's leading number
  void setIntegerValue(std::int64_t value) { setStringValue(std::to_string(value)); }

  // Sends the action with this control as the sender: to the target, or
  // without one to the responder chain. Answers whether an object took it.
  bool sendAction();

 private:
  Object* target_ = nullptr;
  Selector action_;
  bool enabled_ = true;
};

enum class ButtonType { MomentaryPush, Switch, Radio };

class Button : public Control {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit Button(Rect frame = {}, std::string title = {}, ButtonType type = ButtonType::MomentaryPush);
  static Ref<Button> checkBox(std::string title, Rect frame = {});

  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType type) { type_ = type; }
  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  CellState state() const { return state_; }
  void setState(CellState state) { state_ = state; }
  bool isOn() const { return state_ == CellState::On; }
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  std::uint32_t keyEquivalentModifierMask() const { return keyMask_; }
  void setKeyEquivalentModifierMask(std::uint32_t mask) { keyMask_ = mask; }

  std::string stringValue() const override { return title_; }
  void setStringValue(std::string s) override { title_ = std::move(s); }

  // What a click does: a check box toggles, a radio button turns on; then
  // the action is sent. A disabled button does nothing.
  void performClick(Object* sender = nullptr);
  std::size_t clickCount() const { return clicks_; }

  bool mouseDown(const Event& event) override;
  bool performKeyEquivalent(const Event& event) override;

 private:
  ButtonType type_;
  std::string title_;
  CellState state_ = CellState::Off;
  std::string keyEquivalent_;
  std::uint32_t keyMask_ = 0;
  std::size_t clicks_ = 0;
};

// Rows by columns of button cells; in radio mode exactly one is on.
class Matrix : public Control {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  enum class Mode { Radio, List };
  Matrix(Rect frame, int rows, int columns, ButtonType cellType = ButtonType::Switch, Mode mode = Mode::List);

  int numberOfRows() const { return rows_; }
  int numberOfColumns() const { return columns_; }
  Mode mode() const { return mode_; }
  // Null when out of range.
  Button* cellAtRow(int row, int column) const;
  // In radio mode turns the others off; answers false when out of range.
  bool selectCellAtRow(int row, int column);
  int selectedRow() const { return selectedRow_; }  // -1 when none
  int selectedColumn() const { return selectedColumn_; }
  Button* selectedCell() const { return cellAtRow(selectedRow_, selectedColumn_); }
  // A click on a cell: the cell's own click, then the matrix's action.
  void performClickOnCell(int row, int column);

 private:
  int rows_, columns_;
  Mode mode_;
  std::vector<Ref<Button>> cells_;
  int selectedRow_ = -1, selectedColumn_ = -1;
};

class TextField : public Control {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  explicit TextField(Rect frame = {}, std::string value = {});
  static Ref<TextField> label(std::string text, Rect frame = {});

  std::string stringValue() const override { return value_; }
  void setStringValue(std::string s) override { value_ = std::move(s); }
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  const std::string& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::string s) { placeholder_ = std::move(s); }

 private:
  std::string value_;
  std::string placeholder_;
  bool editable_ = true;
};

// A button with a menu of items, one of them selected.
class PopUpButton : public Control {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  explicit PopUpButton(Rect frame = {});

  Menu& menu() const { return *menu_; }
  void addItemWithTitle(std::string title);
  void addItemsWithTitles(const std::vector<std::string>& titles);
  void removeAllItems();
  std::size_t numberOfItems() const { return menu_->numberOfItems(); }
  std::vector<std::string> itemTitles() const;
  long indexOfSelectedItem() const { return selected_; }  // -1 when none
  MenuItem* selectedItem() const;
  std::string titleOfSelectedItem() const;
  // Out of range selects nothing.
  void selectItemAtIndex(long index);
  bool selectItemWithTitle(std::string_view title);
  bool selectItemWithTag(std::int64_t tag);
  // The user's choice: selects it and sends the action.
  void chooseItemAtIndex(long index);

  std::string stringValue() const override { return titleOfSelectedItem(); }
  void setStringValue(std::string s) override { selectItemWithTitle(s); }

 private:
  Ref<Menu> menu_;
  long selected_ = -1;
};

// A mouse cursor: the image it shows, by name, and its hot spot in that
// image (from the image's top-left corner).
class Cursor : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  Cursor(std::string imageName, Point hotSpot) : imageName_(std::move(imageName)), hotSpot_(hotSpot) {}

  const std::string& imageName() const { return imageName_; }
  Point hotSpot() const { return hotSpot_; }

 private:
  std::string imageName_;
  Point hotSpot_;
};

// A text view's text with its attributes, laid out in glyphs of one size:
// one glyph per byte of the text (byte ranges are character ranges here),
// lines broken after a line end and where the next glyph would pass the
// text container's width (the view's while it tracks it; no breaking when
// the width is 0). The view's coordinates
// are flipped, y growing down from the top; the text container sits at
// textContainerOrigin in them.
class TextView : public View {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  using View::View;

  static constexpr double kGlyphWidth = 7;
  static constexpr double kLineHeight = 14;

  const std::string& string() const { return text_->string(); }
  // Plain text, replacing the attributes.
  void setString(std::string text) { text_ = makeRef<AttributedString>(std::move(text)); }
  void appendString(std::string_view text);
  const AttributedString& attributedString() const { return *text_; }
  void setAttributedString(Ref<AttributedString> text);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // The delegate (not owned); asked by selector for what it answers.
  Object* delegate() const { return delegate_; }
  void setDelegate(Object* delegate) { delegate_ = delegate; }

  // The part of the view that shows: its bounds unless set (a scroll view
  // shows less).
  Rect visibleRect() const { return visibleSet_ ? visible_ : bounds(); }
  void setVisibleRect(Rect rect) {
    visible_ = rect;
    visibleSet_ = true;
  }
  Point textContainerOrigin() const { return containerOrigin_; }
  void setTextContainerOrigin(Point origin) { containerOrigin_ = origin; }
  // The text container: as wide and as high as the view while it tracks
  // them, else of its own size; lines break at the container's width (not
  // at all at the largest size).
  static constexpr double kLargestSize = 3.40282347e+38;  // the largest float
  bool widthTracksTextView() const { return widthTracks_; }
  bool heightTracksTextView() const { return heightTracks_; }
  void setTextContainerTracksView(bool width, bool height) {
    widthTracks_ = width;
    heightTracks_ = height;
  }
  Size textContainerSize() const {
    return {widthTracks_ ? frame().width : containerSize_.width, heightTracks_ ? frame().height : containerSize_.height};
  }
  void setTextContainerSize(Size size) { containerSize_ = size; }

  // The layout: the glyphs from the first to the last whose cell meets a
  // rectangle of the text container's coordinates (empty when none does);
  // the characters of glyphs; the rectangles (in the view's coordinates,
  // one per line) that characters occupy.
  TextRange glyphRangeForBoundingRect(Rect containerRect) const;
  TextRange characterRangeForGlyphRange(TextRange glyphs) const;
  std::vector<Rect> rectsForCharacterRange(TextRange characters) const;

  // The view's cursor rectangles, as the window keeps them.
  struct CursorRect {
    Rect rect;
    Ref<Cursor> cursor;
  };
  void addCursorRect(Rect rect, Ref<Cursor> cursor);
  void discardCursorRects() { cursorRects_.clear(); }
  const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

  // The cursor over a link at a character (none unless the application
  // says otherwise), and the cursor rectangles made anew (the old ones
  // discarded; none added unless the application says otherwise). The
  // application may give every text view its own behaviour for both.
  Ref<Cursor> cursorForLink(const Value& link, std::size_t index);
  void resetCursorRects();
  struct Behaviour {
    std::function<Ref<Cursor>(TextView& view, const Value& link, std::size_t index)> cursorForLink;
    std::function<void(TextView& view)> resetCursorRects;
  };
  // Main thread; an empty function keeps the view's own behaviour.
  static void setBehaviour(Behaviour behaviour);

 private:
  Ref<AttributedString> text_ = makeRef<AttributedString>();
  bool editable_ = true;
  Object* delegate_ = nullptr;
  Rect visible_;
  bool visibleSet_ = false;
  Point containerOrigin_;
  bool widthTracks_ = true, heightTracks_ = false;
  Size containerSize_;
  std::vector<CursorRect> cursorRects_;
};

class ScrollView : public View {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  using View::View;

  // The scrolled view, held as the one subview.
  View* documentView() const { return document_; }
  void setDocumentView(Ref<View> view);

 private:
  View* document_ = nullptr;
};

class ProgressIndicator : public View {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  enum class Style { Bar, Spinning };
  explicit ProgressIndicator(Rect frame = {}, Style style = Style::Bar);

  Style style() const { return style_; }
  void setStyle(Style style) { style_ = style; }
  bool isIndeterminate() const { return indeterminate_; }
  void setIndeterminate(bool on) { indeterminate_ = on; }
  double minValue() const { return min_; }
  double maxValue() const { return max_; }
  void setMinValue(double v) { min_ = v; }
  void setMaxValue(double v) { max_ = v; }
  double doubleValue() const { return value_; }
  void setDoubleValue(double v);  // kept within the minimum and maximum
  void incrementBy(double delta) { setDoubleValue(value_ + delta); }
  void startAnimation(Object* = nullptr) { animating_ = true; }
  void stopAnimation(Object* = nullptr) { animating_ = false; }
  bool isAnimating() const { return animating_; }
  // One frame of the animation (what a timer calls); counts only while animating.
  void animate();
  std::uint64_t animationStep() const { return step_; }

 private:
  Style style_;
  bool indeterminate_ = false;
  double min_ = 0, max_ = 100, value_ = 0;
  bool animating_ = false;
  std::uint64_t step_ = 0;
};

}  // namespace platform
