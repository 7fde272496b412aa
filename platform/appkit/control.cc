#include "platform/appkit/control.h"

#include <algorithm>
#include <cstdint>

#include "platform/appkit/application.h"
#include "platform/appkit/window.h"

namespace platform {

// -------------------------------------------------------------------- View

const Class& View::staticClass() {
  static const Class& c = ClassBuilder<View>("View", Object::staticClass())
                              .property("hidden", &View::isHidden, &View::setHidden)
                              .property("identifier", &View::identifier, &View::setIdentifier)
                              .property("tag", &View::tag, &View::setTag)
                              .build();
  return c;
}

View::View(Rect frame) : frame_(frame) {}

void View::setFrame(Rect frame) {
  const Size old = frame_.size();
  frame_ = frame;
  if (autoresizesSubviews_ && frame.size() != old) resizeSubviewsWithOldSize(old);
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  // A subview that lays out its own subviews may change the list.
  const std::vector<Ref<View>> subviews = subviews_;
  for (const Ref<View>& v : subviews) v->resizeWithOldSuperviewSize(oldSize);
}

namespace {

// One axis: the change of the superview's length shared among the flexible
// parts of (leading margin, length, trailing margin).
void FollowAxis(double change, bool leadingFlexible, bool lengthFlexible, bool trailingFlexible, double oldSuper,
                double& origin, double& length) {
  const int flexible = int(leadingFlexible) + int(lengthFlexible) + int(trailingFlexible);
  if (flexible == 0 || change == 0) return;
  const double leading = std::max(0.0, origin), own = std::max(0.0, length),
               trailing = std::max(0.0, oldSuper - origin - length);
  const double total = (leadingFlexible ? leading : 0) + (lengthFlexible ? own : 0) + (trailingFlexible ? trailing : 0);
  const auto share = [&](bool on, double part) {
    if (!on) return 0.0;
    return total > 0 ? change * part / total : change / flexible;
  };
  origin += share(leadingFlexible, leading);
  length = std::max(0.0, length + share(lengthFlexible, own));
}

}  // namespace

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!superview_) return;
  const Size now = superview_->frame_.size();
  const unsigned m = autoresizingMask_;
  Rect frame = frame_;
  FollowAxis(now.width - oldSize.width, m & autoresizing::kMinXMargin, m & autoresizing::kWidthSizable,
             m & autoresizing::kMaxXMargin, oldSize.width, frame.x, frame.width);
  FollowAxis(now.height - oldSize.height, m & autoresizing::kMinYMargin, m & autoresizing::kHeightSizable,
             m & autoresizing::kMaxYMargin, oldSize.height, frame.y, frame.height);
  if (frame != frame_) setFrame(frame);
}

View::~View() {
  for (auto& v : subviews_) v->superview_ = nullptr;
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::addSubview(Ref<View> view) {
  if (!view || view.get() == this) return;
  view->removeFromSuperview();
  view->superview_ = this;
  subviews_.push_back(std::move(view));
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  Ref<View> keep(this);
  superview_ = nullptr;
  auto& list = parent->subviews_;
  list.erase(std::remove_if(list.begin(), list.end(), [&](const Ref<View>& v) { return v.get() == this; }), list.end());
}

Window* View::window() const {
  const View* top = this;
  while (top->superview_) top = top->superview_;
  return top->window_;
}

View* View::viewWithIdentifier(std::string_view identifier) {
  if (identifier.empty()) return nullptr;
  if (identifier_ == identifier) return this;
  for (auto& v : subviews_)
    if (View* found = v->viewWithIdentifier(identifier)) return found;
  return nullptr;
}

View* View::viewWithTag(std::int64_t tag) {
  if (tag_ == tag) return this;
  for (auto& v : subviews_)
    if (View* found = v->viewWithTag(tag)) return found;
  return nullptr;
}

View* View::hitTest(Point point) {
  if (hidden_ || !frame_.contains(point)) return nullptr;
  Point inside{point.x - frame_.x, point.y - frame_.y};
  // Later subviews lie in front of earlier ones.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it)
    if (View* hit = (*it)->hitTest(inside)) return hit;
  return this;
}

bool View::mouseDown(const Event&) { return false; }

bool View::performKeyEquivalent(const Event& event) {
  if (hidden_) return false;
  // Copy: a click may change the views.
  std::vector<Ref<View>> views = subviews_;
  for (auto& v : views)
    if (v->performKeyEquivalent(event)) return true;
  return false;
}

// ----------------------------------------------------------------- Control

const Class& Control::staticClass() {
  static const Class& c = ClassBuilder<Control>("Control", View::staticClass())
                              .property("enabled", &Control::isEnabled, &Control::setEnabled)
                              .property("stringValue", &Control::stringValue, &Control::setStringValue)
                              .property("integerValue", &Control::integerValue, &Control::setIntegerValue)
                              .build();
  return c;
}

std::int64_t Control::integerValue() const { return Value(stringValue()).integerValue(); }

bool Control::sendAction() {
  if (action_.empty()) return false;
  return Application::shared().sendAction(action_, target_, this);
}

// ------------------------------------------------------------------ Button

const Class& Button::staticClass() {
  static const Class& c = ClassBuilder<Button>("Button", Control::staticClass())
                              .property("title", &Button::title, &Button::setTitle)
                              .property("keyEquivalent", &Button::keyEquivalent, &Button::setKeyEquivalent)
                              .method("performClick:", &Button::performClick)
                              .method("state", [](Object& self, std::span<const Value>) -> Value {
                                return Value(static_cast<int>(static_cast<Button&>(self).state()));
                              })
                              .method("setState:", [](Object& self, std::span<const Value> args) -> Value {
                                static_cast<Button&>(self).setState(static_cast<CellState>(args[0].intValue()));
                                return Value();
                              })
                              .build();
  return c;
}

Button::Button(Rect frame, std::string title, ButtonType type) : Control(frame), type_(type), title_(std::move(title)) {}

Ref<Button> Button::checkBox(std::string title, Rect frame) {
  return makeRef<Button>(frame, std::move(title), ButtonType::Switch);
}

void Button::performClick(Object*) {
  if (!isEnabled()) return;
  Ref<Button> keep(this);
  ++clicks_;
  if (type_ == ButtonType::Switch) state_ = state_ == CellState::On ? CellState::Off : CellState::On;
  if (type_ == ButtonType::Radio) state_ = CellState::On;
  sendAction();
}

bool Button::mouseDown(const Event&) {
  if (!isEnabled()) return false;
  performClick(this);
  return true;
}

bool Button::performKeyEquivalent(const Event& event) {
  if (isHidden() || !isEnabled() || keyEquivalent_.empty() || event.type != EventType::KeyDown) return false;
  std::uint32_t relevant = modifier_flags::kShift | modifier_flags::kControl | modifier_flags::kOption |
                           modifier_flags::kCommand;
  if (event.charactersIgnoringModifiers != keyEquivalent_ && event.characters != keyEquivalent_) return false;
  if ((event.modifierFlags & relevant) != (keyMask_ & relevant)) return false;
  performClick(this);
  return true;
}

// ------------------------------------------------------------------ Matrix

const Class& Matrix::staticClass() {
  static const Class& c = ClassBuilder<Matrix>("Matrix", Control::staticClass())
                              .property("selectedRow", &Matrix::selectedRow)
                              .property("selectedColumn", &Matrix::selectedColumn)
                              .method("cellAtRow:column:", &Matrix::cellAtRow)
                              .method("selectCellAtRow:column:", &Matrix::selectCellAtRow)
                              .build();
  return c;
}

Matrix::Matrix(Rect frame, int rows, int columns, ButtonType cellType, Mode mode)
    : Control(frame), rows_(std::max(rows, 0)), columns_(std::max(columns, 0)), mode_(mode) {
  cells_.reserve(static_cast<std::size_t>(rows_ * columns_));
  for (int i = 0; i < rows_ * columns_; ++i) cells_.push_back(makeRef<Button>(Rect{}, std::string(), cellType));
}

Button* Matrix::cellAtRow(int row, int column) const {
  if (row < 0 || column < 0 || row >= rows_ || column >= columns_) return nullptr;
  return cells_[static_cast<std::size_t>(row * columns_ + column)].get();
}

bool Matrix::selectCellAtRow(int row, int column) {
  Button* cell = cellAtRow(row, column);
  if (!cell) return false;
  if (mode_ == Mode::Radio)
    for (auto& c : cells_) c->setState(c.get() == cell ? CellState::On : CellState::Off);
  selectedRow_ = row;
  selectedColumn_ = column;
  return true;
}

void Matrix::performClickOnCell(int row, int column) {
  Button* cell = cellAtRow(row, column);
  if (!cell || !isEnabled() || !cell->isEnabled()) return;
  Ref<Matrix> keep(this);
  if (mode_ == Mode::Radio) {
    selectCellAtRow(row, column);
  } else {
    cell->setState(cell->isOn() ? CellState::Off : CellState::On);
    selectedRow_ = row;
    selectedColumn_ = column;
  }
  sendAction();
}

// --------------------------------------------------------------- TextField

const Class& TextField::staticClass() {
  static const Class& c = ClassBuilder<TextField>("TextField", Control::staticClass())
                              .property("editable", &TextField::isEditable, &TextField::setEditable)
                              .build();
  return c;
}

TextField::TextField(Rect frame, std::string value) : Control(frame), value_(std::move(value)) {}

Ref<TextField> TextField::label(std::string text, Rect frame) {
  auto field = makeRef<TextField>(frame, std::move(text));
  field->setEditable(false);
  return field;
}

// ------------------------------------------------------------- PopUpButton

const Class& PopUpButton::staticClass() {
  static const Class& c = ClassBuilder<PopUpButton>("PopUpButton", Control::staticClass())
                              .property("indexOfSelectedItem", &PopUpButton::indexOfSelectedItem)
                              .property("titleOfSelectedItem", &PopUpButton::titleOfSelectedItem)
                              .method("selectItemAtIndex:", &PopUpButton::selectItemAtIndex)
                              .build();
  return c;
}

PopUpButton::PopUpButton(Rect frame) : Control(frame), menu_(makeRef<Menu>()) { menu_->setAutoenablesItems(false); }

void PopUpButton::addItemWithTitle(std::string title) {
  // Titles are unique in a pop-up: adding one again moves it to the end.
  if (MenuItem* old = menu_->itemWithTitle(title)) menu_->removeItem(old);
  menu_->addItem(std::move(title), Selector(), "");
  if (selected_ < 0) selected_ = 0;
  if (selected_ >= static_cast<long>(menu_->numberOfItems())) selected_ = static_cast<long>(menu_->numberOfItems()) - 1;
}

void PopUpButton::addItemsWithTitles(const std::vector<std::string>& titles) {
  for (const auto& t : titles) addItemWithTitle(t);
}

void PopUpButton::removeAllItems() {
  menu_->removeAllItems();
  selected_ = -1;
}

std::vector<std::string> PopUpButton::itemTitles() const {
  std::vector<std::string> out;
  for (const auto& item : menu_->itemArray()) out.push_back(item->title());
  return out;
}

MenuItem* PopUpButton::selectedItem() const {
  return selected_ < 0 ? nullptr : menu_->itemAtIndex(static_cast<std::size_t>(selected_));
}

std::string PopUpButton::titleOfSelectedItem() const {
  MenuItem* item = selectedItem();
  return item ? item->title() : std::string();
}

void PopUpButton::selectItemAtIndex(long index) {
  selected_ = index >= 0 && index < static_cast<long>(menu_->numberOfItems()) ? index : -1;
}

bool PopUpButton::selectItemWithTitle(std::string_view title) {
  long i = menu_->indexOfItemWithTitle(title);
  selectItemAtIndex(i);
  return i >= 0;
}

bool PopUpButton::selectItemWithTag(std::int64_t tag) {
  long i = menu_->indexOfItemWithTag(tag);
  selectItemAtIndex(i);
  return i >= 0;
}

void PopUpButton::chooseItemAtIndex(long index) {
  if (!isEnabled()) return;
  selectItemAtIndex(index);
  if (selected_ >= 0) sendAction();
}

// ------------------------------------------------- TextView and ScrollView

const Class& Cursor::staticClass() {
  static const Class& c = ClassBuilder<Cursor>("Cursor", Object::staticClass()).build();
  return c;
}

namespace {

TextView::Behaviour& textViewBehaviour() {
  static TextView::Behaviour behaviour;
  return behaviour;
}

// Where each glyph's cell lies in the text container: its line and column.
struct GlyphCell {
  std::size_t line, column;
};

std::vector<GlyphCell> layOut(const std::string& text, double width) {
  const std::size_t columns =
      width > 0 && width < 1e15 ? std::max<std::size_t>(1, static_cast<std::size_t>(width / TextView::kGlyphWidth))
                                : SIZE_MAX;
  std::vector<GlyphCell> cells;
  cells.reserve(text.size());
  std::size_t line = 0, column = 0;
  for (char ch : text) {
    if (column >= columns) {
      line++;
      column = 0;
    }
    cells.push_back({line, column});
    if (ch == '\n') {
      line++;
      column = 0;
    } else {
      column++;
    }
  }
  return cells;
}

Rect cellRect(const GlyphCell& cell) {
  return {static_cast<double>(cell.column) * TextView::kGlyphWidth, static_cast<double>(cell.line) * TextView::kLineHeight,
          TextView::kGlyphWidth, TextView::kLineHeight};
}

bool meets(const Rect& a, const Rect& b) { return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY(); }

}  // namespace

const Class& TextView::staticClass() {
  static const Class& c =
      ClassBuilder<TextView>("TextView", View::staticClass())
          .property("string", &TextView::string, &TextView::setString)
          .method("resetCursorRects", &TextView::resetCursorRects)
          .method("cursorForLink:atIndex:", [](Object& self, std::span<const Value> args) {
            return Value(static_cast<TextView&>(self).cursorForLink(
                args[0], static_cast<std::size_t>(std::max<std::int64_t>(0, args[1].integerValue()))));
          })
          .build();
  return c;
}

void TextView::appendString(std::string_view text) {
  std::string all = text_->string();
  all += text;
  text_ = makeRef<AttributedString>(std::move(all), text_->runs());
}

void TextView::setAttributedString(Ref<AttributedString> text) {
  text_ = text ? std::move(text) : makeRef<AttributedString>();
}

TextRange TextView::glyphRangeForBoundingRect(Rect containerRect) const {
  const std::vector<GlyphCell> cells = layOut(text_->string(), textContainerSize().width);
  std::size_t first = SIZE_MAX, last = 0;
  for (std::size_t i = 0; i < cells.size(); i++)
    if (meets(cellRect(cells[i]), containerRect)) {
      first = std::min(first, i);
      last = i;
    }
  if (first == SIZE_MAX) return {};
  return {first, last + 1 - first};
}

TextRange TextView::characterRangeForGlyphRange(TextRange glyphs) const {
  const std::size_t length = text_->length();
  const std::size_t location = std::min(glyphs.location, length);
  return {location, std::min(glyphs.length, length - location)};
}

std::vector<Rect> TextView::rectsForCharacterRange(TextRange characters) const {
  const std::vector<GlyphCell> cells = layOut(text_->string(), textContainerSize().width);
  std::vector<Rect> rects;
  const std::size_t end = std::min(characters.end(), cells.size());
  for (std::size_t i = characters.location; i < end; i++) {
    Rect cell = cellRect(cells[i]);
    cell.x += containerOrigin_.x;
    cell.y += containerOrigin_.y;
    if (!rects.empty() && i > characters.location && cells[i].line == cells[i - 1].line)
      rects.back().width = cell.maxX() - rects.back().x;
    else
      rects.push_back(cell);
  }
  return rects;
}

void TextView::addCursorRect(Rect rect, Ref<Cursor> cursor) {
  if (rect.width <= 0 || rect.height <= 0 || !cursor) return;
  cursorRects_.push_back({rect, std::move(cursor)});
}

Ref<Cursor> TextView::cursorForLink(const Value& link, std::size_t index) {
  const Behaviour& behaviour = textViewBehaviour();
  return behaviour.cursorForLink ? behaviour.cursorForLink(*this, link, index) : nullptr;
}

void TextView::resetCursorRects() {
  discardCursorRects();
  const Behaviour& behaviour = textViewBehaviour();
  if (behaviour.resetCursorRects) behaviour.resetCursorRects(*this);
}

void TextView::setBehaviour(Behaviour behaviour) { textViewBehaviour() = std::move(behaviour); }

const Class& ScrollView::staticClass() {
  static const Class& c = ClassBuilder<ScrollView>("ScrollView", View::staticClass()).build();
  return c;
}

void ScrollView::setDocumentView(Ref<View> view) {
  if (document_) document_->removeFromSuperview();
  document_ = view.get();
  if (view) addSubview(std::move(view));
}

// ------------------------------------------------------- ProgressIndicator

const Class& ProgressIndicator::staticClass() {
  static const Class& c = ClassBuilder<ProgressIndicator>("ProgressIndicator", View::staticClass())
                              .property("doubleValue", &ProgressIndicator::doubleValue, &ProgressIndicator::setDoubleValue)
                              .property("animating", &ProgressIndicator::isAnimating)
                              .build();
  return c;
}

ProgressIndicator::ProgressIndicator(Rect frame, Style style) : View(frame), style_(style) {}

void ProgressIndicator::setDoubleValue(double v) { value_ = std::clamp(v, min_, std::max(min_, max_)); }

void ProgressIndicator::animate() {
  if (animating_) ++step_;
}

}  // namespace platform
