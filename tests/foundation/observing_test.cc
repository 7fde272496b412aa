// Key-value observing: changes of a value and of a to-many key reach the
// observers registered for them with their kind, values and indexes;
// setting through a property tells them by itself; removal and the end of
// an object stop the notifications.
#include "platform/foundation/observing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace platform {
namespace {

class Shelf : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Shelf>("ObservedShelf")
                                .property("title", &Shelf::title, &Shelf::setTitle)
                                .property("books", &Shelf::books)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }

  std::string title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  Array books() const { return books_; }
  void insert(Value book, std::size_t at) {
    willChange(*this, KeyValueChange::Insertion, {at}, "books");
    books_.insert(books_.begin() + static_cast<std::ptrdiff_t>(at), std::move(book));
    didChange(*this, KeyValueChange::Insertion, {at}, "books");
  }
  void remove(std::vector<std::size_t> at) {
    willChange(*this, KeyValueChange::Removal, at, "books");
    for (auto it = at.rbegin(); it != at.rend(); ++it) books_.erase(books_.begin() + static_cast<std::ptrdiff_t>(*it));
    didChange(*this, KeyValueChange::Removal, at, "books");
  }

 private:
  std::string title_;
  Array books_;
};

struct Seen {
  std::string key;
  KeyValueChangeInfo change;
  void* context;
};

class Watcher : public KeyValueObserver {
 public:
  void observeValueForKey(const std::string& key, Object*, const KeyValueChangeInfo& change, void* context) override {
    seen.push_back({key, change, context});
    if (onChange) onChange();
  }
  std::vector<Seen> seen;
  std::function<void()> onChange;
};

using namespace observing_options;

TEST(Observing, SettingThroughAPropertyTellsOldAndNewValues) {
  auto shelf = makeRef<Shelf>();
  shelf->setTitle("Poems");
  Watcher w;
  int context;
  addObserver(*shelf, &w, "title", kNew | kOld | kInitial, &context);
  ASSERT_EQ(w.seen.size(), 1u);  // the initial one: the value now, no old one
  EXPECT_EQ(w.seen[0].change.newValue, Value("Poems"));
  EXPECT_TRUE(w.seen[0].change.oldValue.isNull());
  EXPECT_EQ(w.seen[0].context, &context);

  shelf->setValueForKey("title", Value("Plays"));
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[1].change.kind, KeyValueChange::Setting);
  EXPECT_EQ(w.seen[1].change.oldValue, Value("Poems"));
  EXPECT_EQ(w.seen[1].change.newValue, Value("Plays"));

  shelf->setTitle("Silent");  // a direct call announces nothing
  EXPECT_EQ(w.seen.size(), 2u);

  removeObserver(*shelf, &w, "title", &context);
  shelf->setValueForKey("title", Value("Gone"));
  EXPECT_EQ(w.seen.size(), 2u);
  EXPECT_FALSE(hasObservers(*shelf, "title"));
}

TEST(Observing, ToManyChangesCarryTheirKindIndexesAndObjects) {
  auto shelf = makeRef<Shelf>();
  Watcher w;
  addObserver(*shelf, &w, "books", kNew | kOld | kPrior, nullptr);
  shelf->insert(Value("a"), 0);
  shelf->insert(Value("b"), 1);
  shelf->insert(Value("c"), 2);
  shelf->remove({0, 2});
  // Each change is told before (prior) and after.
  ASSERT_EQ(w.seen.size(), 8u);
  const KeyValueChangeInfo& before = w.seen[6].change;
  const KeyValueChangeInfo& after = w.seen[7].change;
  EXPECT_TRUE(before.prior);
  EXPECT_FALSE(after.prior);
  EXPECT_EQ(after.kind, KeyValueChange::Removal);
  EXPECT_EQ(after.indexes, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(after.oldValue, Value(Array{Value("a"), Value("c")}));
  EXPECT_EQ(w.seen[3].change.kind, KeyValueChange::Insertion);
  EXPECT_EQ(w.seen[3].change.indexes, (std::vector<std::size_t>{1}));
  EXPECT_EQ(w.seen[3].change.newValue, Value(Array{Value("b")}));
  EXPECT_EQ(shelf->books(), (Array{Value("b")}));
  removeObserver(*shelf, &w, "books");
}

TEST(Observing, ContextsKeepRegistrationsApartAndUnhandledOnesRaise) {
  auto shelf = makeRef<Shelf>();
  Watcher w;
  int first, second;
  addObserver(*shelf, &w, "title", kNew, &first);
  addObserver(*shelf, &w, "title", kNew, &second);
  shelf->setValueForKey("title", Value("x"));
  ASSERT_EQ(w.seen.size(), 2u);
  removeObserver(*shelf, &w, "title", &first);
  shelf->setValueForKey("title", Value("y"));
  ASSERT_EQ(w.seen.size(), 3u);
  EXPECT_EQ(w.seen[2].context, &second);
  removeObserver(*shelf, &w, "title");

  KeyValueObserver plain;  // handles nothing
  addObserver(*shelf, &plain, "title", 0, nullptr);
  try {
    shelf->setValueForKey("title", Value("z"));
    FAIL() << "an unhandled observation passes silently";
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.name(), exception_names::kInternalInconsistency);
  }
  EXPECT_EQ(shelf->title(), "z");
  removeObserver(*shelf, &plain, "title");
}

TEST(Observing, AnObjectsEndDropsItsRegistrations) {
  Watcher w;
  {
    auto shelf = makeRef<Shelf>();
    addObserver(*shelf, &w, "title", kNew, nullptr);
  }
  EXPECT_FALSE(observing_detail::anyObserved());
}

TEST(Observing, RemovalWaitsForADeliveryOnAnotherThread) {
  auto shelf = makeRef<Shelf>();
  auto* w = new Watcher;
  std::atomic<bool> inside{false}, release{false}, finished{false};
  w->onChange = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
    finished = true;
  };
  addObserver(*shelf, w, "title", kNew, nullptr);
  std::thread changer([&] { shelf->setValueForKey("title", Value("t")); });
  while (!inside) std::this_thread::yield();
  std::thread remover([&] {
    removeObserver(*shelf, w, "title");
    // Only once the delivery has finished may the observer go.
    EXPECT_TRUE(finished.load());
    delete w;
  });
  release = true;
  changer.join();
  remover.join();
}

TEST(Observing, AnObserverMayRemoveItselfWhileTold) {
  auto shelf = makeRef<Shelf>();
  Watcher w;
  w.onChange = [&] { removeObserver(*shelf, &w, "title"); };
  addObserver(*shelf, &w, "title", kNew, nullptr);
  shelf->setValueForKey("title", Value("once"));
  shelf->setValueForKey("title", Value("twice"));
  EXPECT_EQ(w.seen.size(), 1u);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A key of its own that shows the title of the shelf it holds.
class Library : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = [] () -> const Class& {
      const Class& built = ClassBuilder<Library>("ObservedLibrary")
                               .property("shelf", &Library::shelf, &Library::setShelf)
                               .property("label", &Library::label)
                               .build();
      setKeyPathsAffectingKey(built, "label", {"shelf.title"});
      return built;
    }();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  Ref<Shelf> shelf() const { return shelf_; }
  void setShelf(Ref<Shelf> s) { shelf_ = std::move(s); }
  std::string label() const { return shelf_ ? "on " + shelf_->title() : "none"; }

 private:
  Ref<Shelf> shelf_;
};

TEST(Observing, AKeyDependingOnAKeyPathIsToldOfChangesAlongIt) {
  auto library = makeRef<Library>();
  auto first = makeRef<Shelf>(), second = makeRef<Shelf>();
  library->setValueForKey("shelf", Value(Ref<Object>(first)));
  Watcher w;
  addObserver(*library, &w, "label", kNew | kOld | kPrior, nullptr);
  auto told = [&] {
    std::vector<std::string> lines;
    for (const Seen& s : w.seen)
      lines.push_back(std::string(s.change.prior ? "before " : "after ") + s.change.oldValue.stringValue() + " -> " +
                      s.change.newValue.stringValue());
    w.seen.clear();
    return lines;
  };

  first->setValueForKey("title", Value("Poems"));
  EXPECT_EQ(told(), (std::vector<std::string>{"before on  -> ", "after on  -> on Poems"}));
  // Through a new intermediate object: the old one is no longer followed.
  library->setValueForKey("shelf", Value(Ref<Object>(second)));
  EXPECT_EQ(told(), (std::vector<std::string>{"before on Poems -> ", "after on Poems -> on "}));
  first->setValueForKey("title", Value("Ignored"));
  EXPECT_TRUE(told().empty());
  second->setValueForKey("title", Value("Maps"));
  EXPECT_EQ(told(), (std::vector<std::string>{"before on  -> ", "after on  -> on Maps"}));

  removeObserver(*library, &w, "label");
  second->setValueForKey("title", Value("Unseen"));
  EXPECT_TRUE(told().empty());
  EXPECT_FALSE(hasObservers(*second, "title"));
}

}  // namespace
}  // namespace platform
