// An array controller: the arranged, selectable view of a list of objects
// that a table shows, and a table that shows it.
//
// The content is an array given outright or bound to a to-many key of an
// object (retained while bound), whose changes the controller observes. The
// arranged objects are the content that passes the filter predicate (when
// there is one), ordered by the sort descriptors (in turn; equal under all
// keeps the content's order). The selection is a set of indexes into the
// arranged objects; when the arrangement changes, the objects selected stay
// selected where they are still arranged, and with nothing left selected
// the first arranged object is (avoidsEmptySelection, on by default).
//
// Observable keys: "arrangedObjects", "selectionIndexes" and
// "selectedObjects", each announced when it changes. All on the main
// thread, as the interface is.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/foundation/object.h"
#include "platform/foundation/observing.h"
#include "platform/foundation/predicate.h"

namespace platform {

struct SortDescriptor {
  enum class Comparison { Default, LocalizedCaseInsensitive };
  std::string key;
  bool ascending = true;
  // Default: numbers by value, strings by their bytes, null first.
  Comparison comparison = Comparison::Default;
};

class ArrayController : public Object, public KeyValueObserver {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  ArrayController() = default;
  ~ArrayController() override;

  void setContent(Array content);
  // Binds the content to the key of the object (null unbinds).
  void bindContent(Object* object, std::string key);
  Object* contentObject() const { return contentObject_.get(); }
  const Array& content() const { return content_; }

  const std::vector<SortDescriptor>& sortDescriptors() const { return sort_; }
  void setSortDescriptors(std::vector<SortDescriptor> descriptors);
  Predicate* filterPredicate() const { return filter_.get(); }
  void setFilterPredicate(Ref<Predicate> predicate);
  bool avoidsEmptySelection() const { return avoidsEmpty_; }
  void setAvoidsEmptySelection(bool on) { avoidsEmpty_ = on; }

  const Array& arrangedObjects() const { return arranged_; }
  // Ascending; indexes past the arranged objects are dropped.
  const std::vector<std::size_t>& selectionIndexes() const { return selection_; }
  bool setSelectionIndexes(std::vector<std::size_t> indexes);
  bool setSelectionIndex(std::size_t index) { return setSelectionIndexes({index}); }
  Array selectedObjects() const;
  // Selects those of the objects that are arranged (by identity, or by
  // equality for values that are not objects).
  bool setSelectedObjects(const Array& objects);
  // Sorts and filters the content again.
  void rearrangeObjects();

  void observeValueForKey(const std::string& key, Object* object, const KeyValueChangeInfo& change,
                          void* context) override;

 private:
  void arrange();
  void changeSelection(std::vector<std::size_t> indexes);
  Array selectionValue() const;
  Array selectedObjectsValue() const { return selectedObjects(); }
  void setSelectedObjectsValue(const Array& objects) { setSelectedObjects(objects); }
  void setSelectionValue(const Array& indexes);

  Array content_;
  Ref<Object> contentObject_;
  std::string contentKey_;
  std::vector<SortDescriptor> sort_;
  Ref<Predicate> filter_;
  bool avoidsEmpty_ = true;
  Array arranged_;
  std::vector<std::size_t> selection_;
};

// A table over an array controller: a row per arranged object, a column per
// key. Clicking a row (selectRow) selects it in the controller.
class TableView : public View {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  explicit TableView(Rect frame = {}) : View(frame) {}

  void bind(Ref<ArrayController> controller, std::vector<std::string> columnKeys);
  ArrayController* controller() const { return controller_.get(); }
  const std::vector<std::string>& columnKeys() const { return columns_; }

  std::size_t numberOfRows() const;
  // The value's text; empty past the rows or columns.
  std::string textAt(std::size_t row, std::size_t column) const;
  // The first selected row; -1 when none.
  long selectedRow() const;
  void selectRow(std::size_t row);

 private:
  Ref<ArrayController> controller_;
  std::vector<std::string> columns_;
};

}  // namespace platform
