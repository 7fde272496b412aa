// The object runtime: selectors, performs through the class's methods,
// key-value coding, forwarding, reference counting and the exception.
#include "platform/foundation/object.h"

#include <gtest/gtest.h>

#include <thread>

namespace platform {
namespace {

class Counter : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  ~Counter() override { ++destroyed; }

  std::int64_t count() const { return count_; }
  void setCount(std::int64_t n) { count_ = n; }
  std::string label() const { return label_; }
  void setLabel(std::string s) { label_ = std::move(s); }
  void increment() { ++count_; }
  std::int64_t add(std::int64_t a, const Value& b) { return count_ += a + b.integerValue(); }
  bool isEven() const { return count_ % 2 == 0; }
  void adopt(Counter* other) {
    child_ = Ref<Counter>(other);
    other->parent_ = this;
  }
  // Drops the parent's reference to this object, then touches this object.
  void leaveParent() {
    parent_->child_.reset();
    ++count_;
  }
  Ref<Counter> child() const { return child_; }

  static inline int destroyed = 0;

 private:
  std::int64_t count_ = 0;
  std::string label_;
  Ref<Counter> child_;
  Counter* parent_ = nullptr;
};

const Class& Counter::staticClass() {
  static const Class& c = ClassBuilder<Counter>("Counter")
                              .property("count", &Counter::count, &Counter::setCount)
                              .property("label", &Counter::label, &Counter::setLabel)
                              .property("child", &Counter::child)
                              .method("increment", &Counter::increment)
                              .method("add:to:", &Counter::add)
                              .method("isEven", &Counter::isEven)
                              .method("adopt:", &Counter::adopt)
                              .method("leaveParent", &Counter::leaveParent)
                              .build();
  return c;
}

// A subclass that adds one method and forwards what it does not know.
class Proxy : public Counter {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  explicit Proxy(Object* real) : real_(real) {}
  Object* forwardingTargetForSelector(Selector) const override { return real_.get(); }
  std::string hello() const { return "hi"; }

 private:
  Ref<Object> real_;
};

const Class& Proxy::staticClass() {
  static const Class& c =
      ClassBuilder<Proxy>("Proxy", Counter::staticClass()).method("hello", &Proxy::hello).build();
  return c;
}

class Plain : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }
  std::string greet() const { return "plain"; }
};

const Class& Plain::staticClass() {
  static const Class& c = ClassBuilder<Plain>("Plain").method("greet", &Plain::greet).build();
  return c;
}

TEST(Selector, IsInternedAndCountsItsArguments) {
  struct Case {
    const char* name;
    int arguments;
  } cases[] = {{"quit", 0}, {"initWithName:", 1}, {"setValue:forKey:", 2},
               {"performSelectorWhenXStarted:forTarget:withObject1:andObject2:andObject3:", 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(Selector(c.name).argumentCount(), c.arguments) << c.name;
    EXPECT_EQ(Selector(c.name), Selector(std::string(c.name)));
    EXPECT_EQ(Selector(c.name).name(), c.name);
  }
  EXPECT_FALSE(Selector("quit") == Selector("quit:"));
  EXPECT_TRUE(Selector().empty());
}

TEST(Selector, InterningIsThreadSafe) {
  std::vector<std::thread> threads;
  std::vector<Selector> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] {
      for (int k = 0; k < 1000; ++k) Selector("sel" + std::to_string(k) + ":");
      seen[static_cast<size_t>(i)] = Selector("shared:selector:");
    });
  for (auto& t : threads) t.join();
  for (const Selector& s : seen) EXPECT_EQ(s, seen[0]);
}

TEST(Object, PerformCallsTheClassMethodsWithConvertedArguments) {
  auto c = makeRef<Counter>();
  EXPECT_TRUE(c->respondsToSelector("increment"));
  EXPECT_FALSE(c->respondsToSelector("decrement"));
  c->perform("increment");
  EXPECT_EQ(c->count(), 1);
  EXPECT_EQ(c->perform("add:to:", {Value("10"), Value(5)}).integerValue(), 16);
  EXPECT_EQ(c->perform("isEven").boolValue(), true);
  auto other = makeRef<Counter>();
  c->perform("adopt:", {Value(other)});
  EXPECT_EQ(c->child().get(), other.get());
}

TEST(Object, PerformRefusesUnknownSelectorsAndWrongArgumentCounts) {
  auto c = makeRef<Counter>();
  struct Case {
    const char* selector;
    size_t arguments;
  } cases[] = {{"decrement", 0}, {"increment", 1}, {"add:to:", 1}, {"", 0}};
  for (const Case& k : cases) {
    std::vector<Value> args(k.arguments, Value(1));
    try {
      c->perform(k.selector, std::span<const Value>(args));
      ADD_FAILURE() << k.selector;
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.name(), exception_names::kInvalidArgument) << k.selector;
    }
  }
  EXPECT_EQ(c->count(), 0);
}

TEST(Object, SubclassesInheritMethodsAndProxiesForward) {
  auto real = makeRef<Plain>();
  auto proxy = makeRef<Proxy>(real.get());
  EXPECT_TRUE(proxy->isKindOfClass(Counter::staticClass()));
  EXPECT_FALSE(real->isKindOfClass(Counter::staticClass()));
  EXPECT_EQ(proxy->perform("hello").stringValue(), "hi");
  proxy->perform("increment");  // inherited
  EXPECT_EQ(proxy->count(), 1);
  EXPECT_EQ(proxy->perform("greet").stringValue(), "plain");  // forwarded
  EXPECT_FALSE(proxy->respondsToSelector("greet"));
}

// Answers every selector its class lacks, as a bridge to another runtime
// does.
class Dynamic : public Counter {
 public:
  Value forwardInvocation(Selector sel, std::span<const Value> args) override {
    return Value(sel.name() + "/" + std::to_string(args.size()));
  }
};

TEST(Object, ForwardInvocationTakesWhatNothingElseAnswers) {
  auto dynamic = makeRef<Dynamic>();
  EXPECT_EQ(dynamic->perform("anything:at:", {Value(1), Value(2)}), Value("anything:at:/2"));
  dynamic->perform("increment");  // the class's own method comes first
  EXPECT_EQ(dynamic->count(), 1);
  auto proxy = makeRef<Proxy>(dynamic.get());
  EXPECT_EQ(proxy->perform("greet"), Value("greet/0")) << "through the forwarding target";
}

// Records, while it is destroyed, whether it could still be retained.
class Dying : public Object {
 public:
  ~Dying() override { retainedWhileDying = retainObjectIfAlive(this); }
  static inline bool retainedWhileDying = true;
};

TEST(Object, OnlyALiveObjectIsRetainedByATableThatDoesNotOwnIt) {
  auto live = makeRef<Counter>();
  ASSERT_TRUE(retainObjectIfAlive(live.get()));
  EXPECT_EQ(live->retainCount(), 2u);
  releaseObject(live.get());
  makeRef<Dying>().reset();
  EXPECT_FALSE(Dying::retainedWhileDying);
}

TEST(Object, KeyValueCodingGoesThroughProperties) {
  auto c = makeRef<Counter>();
  c->setValueForKey("count", Value("12"));
  c->setValueForKey("label", Value(7));
  EXPECT_EQ(c->valueForKey("count"), Value(12));
  EXPECT_EQ(c->valueForKey("label"), Value("7"));
  auto child = makeRef<Counter>();
  child->setCount(3);
  c->adopt(child.get());
  EXPECT_EQ(c->valueForKeyPath("child.count"), Value(3));
  EXPECT_TRUE(c->valueForKeyPath("child.child.count").isNull());
  EXPECT_THROW(c->valueForKey("missing"), PlatformException);
  EXPECT_THROW(c->setValueForKey("child", Value()), PlatformException);  // read-only
  try {
    c->valueForKey("missing");
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.name(), exception_names::kUndefinedKey);
  }
}

TEST(Object, ClassesAreFoundByName) {
  Counter::staticClass();
  ASSERT_NE(Class::named("Counter"), nullptr);
  EXPECT_EQ(Class::named("Counter")->name(), "Counter");
  EXPECT_EQ(Class::named("NoSuchClass"), nullptr);
  EXPECT_EQ(Class::named("Object"), &Object::staticClass());
}

TEST(Object, ReferencesCountOwners) {
  Counter::destroyed = 0;
  {
    auto a = makeRef<Counter>();
    EXPECT_EQ(a->retainCount(), 1u);
    Ref<Counter> b = a;
    EXPECT_EQ(a->retainCount(), 2u);
    Ref<Object> o = b;
    EXPECT_EQ(a->retainCount(), 3u);
    Value v(a);
    EXPECT_EQ(a->retainCount(), 4u);
  }
  EXPECT_EQ(Counter::destroyed, 1);
}

TEST(Object, APerformOutlivesTheLastOtherReference) {
  Counter::destroyed = 0;
  auto parent = makeRef<Counter>();
  parent->adopt(makeRef<Counter>().get());  // the parent is the child's only owner
  Counter* child = parent->child().get();
  child->perform("leaveParent");  // would touch freed memory if perform did not hold it
  EXPECT_EQ(Counter::destroyed, 1);
}

TEST(AutoreleasePool, KeepsObjectsUntilThePoolEnds) {
  Counter::destroyed = 0;
  {
    AutoreleasePool pool;
    Counter* c = autorelease(makeRef<Counter>());
    c->increment();
    EXPECT_EQ(Counter::destroyed, 0);
  }
  EXPECT_EQ(Counter::destroyed, 1);
  autorelease(makeRef<Counter>());  // no pool: released at once
  EXPECT_EQ(Counter::destroyed, 2);
}

TEST(PlatformException, IsDistinctFromOtherExceptions) {
  bool caughtOther = false;
  try {
    try {
      throw std::runtime_error("other");
    } catch (const PlatformException&) {
      ADD_FAILURE();
    }
  } catch (const std::runtime_error&) {
    caughtOther = true;
  }
  EXPECT_TRUE(caughtOther);
  try {
    raise(exception_names::kInternalInconsistency, "broken");
  } catch (const PlatformException& e) {
    EXPECT_EQ(e.name(), exception_names::kInternalInconsistency);
    EXPECT_STREQ(e.what(), "broken");
    EXPECT_EQ(e.description(), "broken");
  }
}

}  // namespace
}  // namespace platform
