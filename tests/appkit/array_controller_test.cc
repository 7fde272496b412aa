// The array controller over a to-many key: it follows the key's changes,
// sorts and filters what it arranges, keeps its selection on the same
// objects, and announces the selection; a table shows what it arranges.
#include "platform/appkit/array_controller.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

class Item : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Item>("ArrangedItem")
                                .property("name", &Item::name)
                                .property("rank", &Item::rank)
                                .property("shown", &Item::shown)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  Item(std::string name, int rank, bool shown = true) : name_(std::move(name)), rank_(rank), shown_(shown) {}
  std::string name() const { return name_; }
  std::int64_t rank() const { return rank_; }
  bool shown() const { return shown_; }

 private:
  std::string name_;
  int rank_;
  bool shown_;
};

class Owner : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Owner>("ArrangedOwner").property("items", &Owner::items).build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  Array items() const { return items_; }
  Item* add(std::string name, int rank, bool shown = true) {
    auto item = makeRef<Item>(std::move(name), rank, shown);
    std::size_t at = items_.size();
    willChange(*this, KeyValueChange::Insertion, {at}, "items");
    items_.emplace_back(item);
    didChange(*this, KeyValueChange::Insertion, {at}, "items");
    return item.get();
  }
  void removeAt(std::size_t at) {
    willChange(*this, KeyValueChange::Removal, {at}, "items");
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
    didChange(*this, KeyValueChange::Removal, {at}, "items");
  }

 private:
  Array items_;
};

std::vector<std::string> names(const Array& objects) {
  std::vector<std::string> out;
  for (const Value& v : objects) out.push_back(v.as<Item>()->name());
  return out;
}

class SelectionLog : public KeyValueObserver {
 public:
  void observeValueForKey(const std::string&, Object* object, const KeyValueChangeInfo&, void*) override {
    seen.push_back(names(static_cast<ArrayController*>(object)->selectedObjects()));
  }
  std::vector<std::vector<std::string>> seen;
};

using Strings = std::vector<std::string>;

TEST(ArrayController, FollowsItsBoundKeySortedAndFiltered) {
  auto owner = makeRef<Owner>();
  owner->add("beta", 2);
  owner->add("Alpha", 1);
  auto controller = makeRef<ArrayController>();
  controller->bindContent(owner.get(), "items");
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"beta", "Alpha"}));

  controller->setSortDescriptors({{"name", true, SortDescriptor::Comparison::LocalizedCaseInsensitive}});
  owner->add("gamma", 2);
  owner->add("alpha", 3, false);
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"Alpha", "alpha", "beta", "gamma"}));
  // By bytes, capitals first; then by a second key where the first ties.
  controller->setSortDescriptors({{"name", true}});
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"Alpha", "alpha", "beta", "gamma"}));
  controller->setSortDescriptors({{"rank", false}, {"name", true}});
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"alpha", "beta", "gamma", "Alpha"}));

  controller->setFilterPredicate(Predicate::withFormat("shown == TRUE"));
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"beta", "gamma", "Alpha"}));
  owner->removeAt(0);  // beta
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"gamma", "Alpha"}));

  controller->bindContent(nullptr, "");
  EXPECT_TRUE(controller->arrangedObjects().empty());
  EXPECT_FALSE(hasObservers(*owner, "items"));
}

TEST(ArrayController, TheSelectionStaysOnItsObjectsAndIsAnnounced) {
  auto owner = makeRef<Owner>();
  owner->add("b", 2);
  auto controller = makeRef<ArrayController>();
  controller->setSortDescriptors({{"name", true}});
  SelectionLog log;
  addObserver(*controller, &log, "selectedObjects", 0, nullptr);
  controller->bindContent(owner.get(), "items");
  // An empty selection is avoided: the first arranged object is selected.
  EXPECT_EQ(names(controller->selectedObjects()), (Strings{"b"}));

  Item* c = owner->add("c", 3);
  owner->add("a", 1);  // arranged before the selection, which moves with its object
  EXPECT_EQ(controller->selectionIndexes(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(names(controller->selectedObjects()), (Strings{"b"}));

  controller->setSelectedObjects({Value(Ref<Object>(c))});
  EXPECT_EQ(controller->selectionIndexes(), (std::vector<std::size_t>{2}));
  controller->setSelectionIndexes({0, 7});  // past the end: dropped
  EXPECT_EQ(names(controller->selectedObjects()), (Strings{"a"}));
  owner->removeAt(2);  // a goes: the first arranged is selected
  EXPECT_EQ(names(controller->selectedObjects()), (Strings{"b"}));
  controller->setSelectionIndexes({});
  EXPECT_TRUE(controller->selectedObjects().empty());

  EXPECT_EQ(log.seen, (std::vector<Strings>{{"b"}, {"b"}, {"c"}, {"a"}, {"b"}, {}}));
  removeObserver(*controller, &log, "selectedObjects");

  // By key too, as bindings set it.
  controller->setValueForKey("selectionIndexes", Value(Array{Value(1)}));
  Value selected = controller->valueForKey("selectedObjects");
  ASSERT_TRUE(selected.asArray());
  EXPECT_EQ(names(*selected.asArray()), (Strings{"c"}));
}

// A model object whose keys raise (as a broken Python object's do).
class Broken : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Broken>("ArrangedBroken").property("name", &Broken::name).build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  std::string name() const { raise("PythonException", "AttributeError: name"); }
};

TEST(ArrayController, AnObjectThatCannotAnswerSortsFirstAndFailsTheFilter) {
  auto broken = makeRef<Broken>();
  auto controller = makeRef<ArrayController>();
  controller->setSortDescriptors({{"name", true}});
  controller->setContent({Value(makeRef<Item>("b", 1)), Value(broken), Value(makeRef<Item>("a", 2))});
  ASSERT_EQ(controller->arrangedObjects().size(), 3u);
  EXPECT_EQ(controller->arrangedObjects()[0].asObject(), broken.get());
  controller->setFilterPredicate(Predicate::withFormat("name != 'zzz'"));
  EXPECT_EQ(names(controller->arrangedObjects()), (Strings{"a", "b"}));
}

TEST(ArrayController, ATableShowsTheArrangedObjectsAndSelectsByRow) {
  auto owner = makeRef<Owner>();
  owner->add("b", 2);
  owner->add("a", 1);
  auto controller = makeRef<ArrayController>();
  controller->setSortDescriptors({{"rank", true}});
  controller->bindContent(owner.get(), "items");
  TableView table;
  table.bind(controller, {"name", "rank"});
  ASSERT_EQ(table.numberOfRows(), 2u);
  EXPECT_EQ(table.textAt(0, 0), "a");
  EXPECT_EQ(table.textAt(1, 1), "2");
  EXPECT_EQ(table.textAt(2, 0), "");
  EXPECT_EQ(table.selectedRow(), 0);
  table.selectRow(1);
  EXPECT_EQ(names(controller->selectedObjects()), (Strings{"b"}));
  EXPECT_EQ(table.selectedRow(), 1);
}

}  // namespace
}  // namespace platform
