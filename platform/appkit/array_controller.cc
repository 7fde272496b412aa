#include "platform/appkit/array_controller.h"

#include <algorithm>

#include "platform/foundation/unicode.h"

namespace platform {

namespace {

int kContentContext;

// An object that cannot answer a key (its model raised) sorts and shows as
// if it had no value, rather than taking the whole list down.
Value keyOf(const Value& object, const std::string& key) {
  try {
    if (const Object* o = object.asObject()) return o->valueForKeyPath(key);
  } catch (const PlatformException&) {
    return Value();
  }
  if (const Dictionary* d = object.asDictionary()) return d->get(key);
  return Value();
}

bool passes(const Predicate* filter, const Value& object) {
  if (!filter) return true;
  try {
    return filter->evaluate(object);
  } catch (const PlatformException&) {
    return false;
  }
}

int compareValues(const Value& a, const Value& b, SortDescriptor::Comparison how) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : a.isNull() ? -1 : 1;
  if (a.isNumber() && b.isNumber()) {
    double x = a.doubleValue(), y = b.doubleValue();
    return x < y ? -1 : x > y;
  }
  std::string x = a.stringValue(), y = b.stringValue();
  if (how == SortDescriptor::Comparison::LocalizedCaseInsensitive)
    return unicode::localizedCompareIgnoringCase(x, y);
  return x.compare(y) < 0 ? -1 : x.compare(y) > 0;
}

bool sameObject(const Value& a, const Value& b) {
  if (a.asObject() || b.asObject()) return a.asObject() == b.asObject();
  return a == b;
}

}  // namespace

const Class& ArrayController::staticClass() {
  static const Class& c =
      ClassBuilder<ArrayController>("ArrayController", Object::staticClass())
          .property("arrangedObjects", &ArrayController::arrangedObjects)
          .property("content", &ArrayController::content, &ArrayController::setContent)
          .property("selectedObjects", &ArrayController::selectedObjectsValue,
                    &ArrayController::setSelectedObjectsValue)
          .property("selectionIndexes", &ArrayController::selectionValue, &ArrayController::setSelectionValue)
          .method("rearrangeObjects", &ArrayController::rearrangeObjects)
          .build();
  return c;
}

ArrayController::~ArrayController() {
  if (contentObject_) removeObserver(*contentObject_, this, contentKey_, &kContentContext);
}

void ArrayController::setContent(Array content) {
  content_ = std::move(content);
  arrange();
}

void ArrayController::bindContent(Object* object, std::string key) {
  if (contentObject_) removeObserver(*contentObject_, this, contentKey_, &kContentContext);
  contentObject_ = Ref<Object>(object);
  contentKey_ = std::move(key);
  if (!contentObject_) return setContent({});
  // The initial notification reads the content for the first time.
  addObserver(*contentObject_, this, contentKey_, observing_options::kInitial, &kContentContext);
}

void ArrayController::observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                                         void* context) {
  if (context != &kContentContext) return KeyValueObserver::observeValueForKey(key, object, change, context);
  Value v = object ? object->valueForKey(key) : Value();
  setContent(v.asArray() ? *v.asArray() : Array{});
}

void ArrayController::setSortDescriptors(std::vector<SortDescriptor> descriptors) {
  sort_ = std::move(descriptors);
  arrange();
}

void ArrayController::setFilterPredicate(Ref<Predicate> predicate) {
  filter_ = std::move(predicate);
  arrange();
}

void ArrayController::rearrangeObjects() { arrange(); }

void ArrayController::arrange() {
  Array selected = selectedObjects();
  Array next;
  for (const Value& v : content_)
    if (passes(filter_.get(), v)) next.push_back(v);
  if (!sort_.empty()) {
    std::stable_sort(next.begin(), next.end(), [this](const Value& a, const Value& b) {
      for (const SortDescriptor& d : sort_) {
        int c = compareValues(keyOf(a, d.key), keyOf(b, d.key), d.comparison);
        if (c != 0) return d.ascending ? c < 0 : c > 0;
      }
      return false;
    });
  }
  willChangeValueForKey(*this, "arrangedObjects");
  arranged_ = std::move(next);
  didChangeValueForKey(*this, "arrangedObjects");

  std::vector<std::size_t> kept;
  for (std::size_t i = 0; i < arranged_.size(); ++i)
    for (const Value& s : selected)
      if (sameObject(arranged_[i], s)) {
        kept.push_back(i);
        break;
      }
  if (kept.empty() && avoidsEmpty_ && !arranged_.empty()) kept.push_back(0);
  // The selection's indexes move with its objects even when the objects
  // stay the same.
  if (kept != selection_ || selected != selectedObjects()) changeSelection(std::move(kept));
}

void ArrayController::changeSelection(std::vector<std::size_t> indexes) {
  willChangeValueForKey(*this, "selectionIndexes");
  willChangeValueForKey(*this, "selectedObjects");
  selection_ = std::move(indexes);
  didChangeValueForKey(*this, "selectedObjects");
  didChangeValueForKey(*this, "selectionIndexes");
}

bool ArrayController::setSelectionIndexes(std::vector<std::size_t> indexes) {
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  indexes.erase(std::remove_if(indexes.begin(), indexes.end(), [&](std::size_t i) { return i >= arranged_.size(); }),
                indexes.end());
  if (indexes == selection_) return true;
  changeSelection(std::move(indexes));
  return true;
}

Array ArrayController::selectedObjects() const {
  Array out;
  for (std::size_t i : selection_)
    if (i < arranged_.size()) out.push_back(arranged_[i]);
  return out;
}

bool ArrayController::setSelectedObjects(const Array& objects) {
  std::vector<std::size_t> indexes;
  for (std::size_t i = 0; i < arranged_.size(); ++i)
    for (const Value& o : objects)
      if (sameObject(arranged_[i], o)) {
        indexes.push_back(i);
        break;
      }
  return setSelectionIndexes(std::move(indexes));
}

Array ArrayController::selectionValue() const {
  Array out;
  for (std::size_t i : selection_) out.emplace_back(static_cast<long long>(i));
  return out;
}

void ArrayController::setSelectionValue(const Array& indexes) {
  std::vector<std::size_t> picked;
  for (const Value& v : indexes)
    if (v.isNumber() && v.integerValue() >= 0) picked.push_back(static_cast<std::size_t>(v.integerValue()));
  setSelectionIndexes(std::move(picked));
}

// ---- TableView -------------------------------------------------------------

const Class& TableView::staticClass() {
  static const Class& c = ClassBuilder<TableView>("TableView", View::staticClass())
                              .property("numberOfRows", &TableView::numberOfRows)
                              .property("selectedRow", &TableView::selectedRow)
                              .build();
  return c;
}

void TableView::bind(Ref<ArrayController> controller, std::vector<std::string> columnKeys) {
  controller_ = std::move(controller);
  columns_ = std::move(columnKeys);
}

std::size_t TableView::numberOfRows() const { return controller_ ? controller_->arrangedObjects().size() : 0; }

std::string TableView::textAt(std::size_t row, std::size_t column) const {
  if (row >= numberOfRows() || column >= columns_.size()) return {};
  return keyOf(controller_->arrangedObjects()[row], columns_[column]).stringValue();
}

long TableView::selectedRow() const {
  if (!controller_ || controller_->selectionIndexes().empty()) return -1;
  return static_cast<long>(controller_->selectionIndexes().front());
}

void TableView::selectRow(std::size_t row) {
  if (controller_ && row < numberOfRows()) controller_->setSelectionIndex(row);
}

}  // namespace platform
