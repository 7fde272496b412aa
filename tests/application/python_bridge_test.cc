// The bridge between the runtime and the embedded interpreter: values
// crossing both ways, identity kept across round trips, performs and
// key-value coding on Python objects from C++ and on C++ objects from
// Python, exceptions each way, calls from several threads (the interpreter
// lock), and the module functions Python sees of the application. The
// interpreter runs the fixture bundle's scripts (tests/application/
// fixtures), whose module bridge_fixture holds the Python side of these
// tests.
#include "application/python_bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/python_fixture.h"
#include "application/python_host.h"
#include "platform/foundation/bundle.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Object;
using platform::PlatformException;
using platform::Ref;
using platform::Value;

// The class of the fixture's Python probe.
Ref<hw::PythonObject> Probe() {
  static Ref<hw::PythonObject>* probe = new Ref<hw::PythonObject>(hw::LookUpPythonClass("Probe"));
  return *probe;
}

// A C++ object that Python works through its proxy.
class Target : public Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<Target>("BridgeTarget")
                                          .method("add:to:", &Target::add)
                                          .property("title", &Target::title, &Target::setTitle)
                                          .method("refuse", &Target::refuse)
                                          .method("twice:", &Target::twice)
                                          .method("waitForOtherThread", &Target::waitForOtherThread)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  std::int64_t add(std::int64_t a, std::int64_t b) { return a + b; }
  std::string title() const {
    std::lock_guard lock(mutex_);
    return title_;
  }
  void setTitle(std::string title) {
    std::lock_guard lock(mutex_);
    title_ = std::move(title);
  }
  void refuse() { platform::raise("RefusalException", "no, thank you"); }
  // Calls back into Python from inside a call that came from Python.
  std::int64_t twice(std::int64_t n) { return Probe()->perform("double:", {Value(n)}).integerValue(); }
  // Waits for another thread's call into Python: only possible when the
  // caller's thread let go of the interpreter lock for this call.
  std::string waitForOtherThread() {
    std::string answer;
    std::thread other([&] { answer = Probe()->perform("echo:", {Value("from the other thread")}).stringValue(); });
    other.join();
    return answer;
  }

 private:
  mutable std::mutex mutex_;
  std::string title_;
};

class PythonBridgeTest : public python_test::PythonFixture {
 protected:
  void SetUp() override {
    for (const char* name : {"HW_LOG", "HW_DEBUGMSG", "DEBUG"}) ::unsetenv(name);
    PythonFixture::SetUp();
    hw::InitializePython("libhwsetup.py");
    ASSERT_TRUE(Probe());
    logLines.clear();
  }

  static PlatformException Raised(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const PlatformException& e) {
      return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return PlatformException("", "");
  }
};

struct Crossing {
  Value value;
  const char* pythonType;
};

TEST_F(PythonBridgeTest, ValuesCrossToPythonAndBackUnchanged) {
  const std::vector<Crossing> cases = {
      {Value(), "NoneType"},
      {Value(true), "bool"},
      {Value(false), "bool"},
      {Value(std::numeric_limits<std::int64_t>::max()), "int"},
      {Value(std::numeric_limits<std::int64_t>::min()), "int"},
      {Value(0.25), "float"},
      {Value("h\xC3\xA9llo \xE2\x96\xB9"), "str"},
      {Value(""), "str"},
      {Value(Data{0, 1, 255}), "bytes"},
      {Value(Data{}), "bytes"},
      {Value(Array{Value(1), Value("a"), Value(Array{})}), "list"},
      {Value(Dictionary{{"z", Value(1)}, {"a", Value(Array{Value(true)})}}), "dict"},
  };
  for (const Crossing& c : cases) {
    SCOPED_TRACE(c.value.description());
    EXPECT_EQ(Probe()->perform("typeName:", {c.value}), Value(c.pythonType));
    Value back = Probe()->perform("echo:", {c.value});
    EXPECT_EQ(back.kind(), c.value.kind());
    EXPECT_EQ(back, c.value);
    if (const Dictionary* d = back.asDictionary()) { EXPECT_EQ(d->entries().front().first, "z") << "order kept"; }
  }
  Value date = Probe()->perform("echo:", {Value(platform::Date{86400.5})});
  EXPECT_EQ(date.kind(), Value::Kind::Real) << "a date arrives as seconds";
  EXPECT_EQ(date, Value(86400.5));
}

TEST_F(PythonBridgeTest, PythonValuesArriveAsTheirKinds) {
  Value samples = Probe()->perform("samples");
  const Dictionary* d = samples.asDictionary();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->get("tuple"), Value(Array{Value(1), Value("two")})) << "a tuple is an array";
  EXPECT_EQ(d->get("nested"),
            Value(Dictionary{{"list", Value(Array{Value(true), Value(2.5), Value(Data{0, 255})})}, {"none", Value()}}));
  EXPECT_EQ(d->get("big"), Value(std::numeric_limits<std::int64_t>::max()));
  // Everything else stays a Python object.
  for (const char* key : {"intKeys", "instance", "class"})
    EXPECT_NE(d->get(key).as<hw::PythonObject>(), nullptr) << key;
  EXPECT_EQ(d->get("instance").asObject()->description(), "Bottle made") << "described by str()";

  PlatformException e = Raised([] { Probe()->perform("tooBig"); });
  EXPECT_EQ(e.name(), hw::kPythonExceptionName);
  EXPECT_THAT(e.reason(), StartsWith("OverflowError: "));
}

TEST_F(PythonBridgeTest, ObjectsCrossBackAsThemselves) {
  Ref<Target> target = platform::makeRef<Target>();
  EXPECT_EQ(Probe()->perform("echo:", {Value(target)}).asObject(), target.get()) << "a proxy unwraps";
  EXPECT_EQ(Probe()->perform("areEqual:and:", {Value(target), Value(target)}), Value(true))
      << "proxies of one object are equal";

  Value bottle = hw::LookUpPythonClass("Bottle")->perform("alloc");
  bottle = bottle.asObject()->perform("initWithName:", {Value("kept")});
  ASSERT_NE(bottle.as<hw::PythonObject>(), nullptr);
  EXPECT_EQ(Probe()->perform("isSame:as:", {bottle, bottle}), Value(true)) << "the Python object itself arrives";
  EXPECT_EQ(Probe()->perform("echo:", {bottle}).asObject(), bottle.asObject())
      << "the same wrapper while C++ holds one";
  Probe()->perform("keep:", {bottle});
  EXPECT_EQ(Probe()->perform("kept:", {Value()}).asObject(), bottle.asObject());
  EXPECT_EQ(bottle.asObject()->perform("init").asObject(), bottle.asObject()) << "init answers self";
  EXPECT_EQ(hw::LookUpPythonClass("Bottle").get(), hw::LookUpPythonClass("Bottle").get());
}

TEST_F(PythonBridgeTest, PerformAndKeysOnPythonObjects) {
  Ref<hw::PythonObject> bottleClass = hw::LookUpPythonClass("Bottle");
  ASSERT_TRUE(bottleClass);
  EXPECT_TRUE(bottleClass->perform("alloc").asObject()->perform("initWithName:", {Value("")}).isNull())
      << "an initialiser that fails answers null";
  Value made = bottleClass->perform("alloc").asObject()->perform("initWithName:", {Value("Work")});
  Object& bottle = *made.asObject();

  EXPECT_EQ(bottle.valueForKey("name"), Value("Work"));
  EXPECT_EQ(bottle.valueForKey("is_default"), Value(false)) << "a method read as a key is called";
  bottle.setValueForKey("is_default", Value(true));
  EXPECT_EQ(bottle.valueForKey("writes"), Value(Array{Value(true)})) << "written through setIs_default_";
  EXPECT_EQ(bottle.valueForKey("is_default"), Value(true));
  bottle.setValueForKey("colour", Value("blue"));
  EXPECT_EQ(bottle.valueForKey("colour"), Value("blue")) << "no setter: the attribute";
  EXPECT_EQ(Raised([&] { bottle.valueForKey("missing"); }).name(), platform::exception_names::kUndefinedKey);

  EXPECT_TRUE(bottle.respondsToSelector("rename:to:"));
  EXPECT_FALSE(bottle.respondsToSelector("missing"));
  EXPECT_FALSE(bottle.respondsToSelector("name")) << "an attribute that is not callable";
  EXPECT_EQ(bottle.perform("rename:to:", {Value("Work"), Value("Play")}), Value(true));
  EXPECT_EQ(bottle.description(), "Bottle Play");
  EXPECT_EQ(Raised([&] { bottle.perform("rename:to:", {Value("Play")}); }).name(),
            platform::exception_names::kInvalidArgument);
  EXPECT_THAT(Raised([&] { bottle.perform("nothingLikeThis"); }).reason(), HasSubstr("unrecognized selector"));

  // An object of no HWObject class: the default rule.
  Value thing = hw::LookUpPythonClass("Things")->perform("thing");
  EXPECT_EQ(thing.asObject()->valueForKey("colour"), Value("red"));
  thing.asObject()->setValueForKey("colour", Value("green"));
  EXPECT_EQ(thing.asObject()->valueForKey("colour"), Value("green"));
  // A class's keys are its attributes; the class defined last wins.
  EXPECT_TRUE(Probe()->valueForKey("kept").isNull());
  EXPECT_EQ(Probe()->perform("generation"), Value(2));
  EXPECT_EQ(hw::LookUpPythonClass("NoSuchClass"), nullptr);
}

TEST_F(PythonBridgeTest, PythonWorksCppObjectsThroughProxies) {
  Ref<Target> target = platform::makeRef<Target>();
  Value seen = Probe()->perform("drive:", {Value(target)});
  const Dictionary* d = seen.asDictionary();
  ASSERT_NE(d, nullptr) << seen.description();
  EXPECT_EQ(d->get("bool"), Value(true));
  EXPECT_EQ(d->get("sum"), Value(5));
  EXPECT_EQ(d->get("title"), Value("set from Python"));
  EXPECT_EQ(target->title(), "set from Python");
  EXPECT_EQ(d->get("respondsToMissing"), Value(false));
  EXPECT_EQ(d->get("respondsToAdd"), Value(true));
  ASSERT_NE(d->get("error").asArray(), nullptr);
  EXPECT_EQ(d->get("error").asArray()->at(0), Value(platform::exception_names::kUndefinedKey));
  EXPECT_EQ(d->get("refused"), Value(Array{Value("RefusalException"), Value("no, thank you")}));
  EXPECT_EQ(d->get("wrongCount"), Value(true));
}

TEST_F(PythonBridgeTest, ExceptionsCrossIntoCpp) {
  ::testing::internal::CaptureStderr();
  PlatformException python = Raised([] { Probe()->perform("fail:", {Value("boom")}); });
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(python.name(), hw::kPythonExceptionName);
  EXPECT_EQ(python.reason(), "ValueError: boom");
  EXPECT_THAT(printed, HasSubstr("Traceback (most recent call last):")) << "printed on standard error";
  EXPECT_THAT(printed, HasSubstr("ValueError: boom"));
  // A platform exception that Python lets through comes out as it went in.
  Ref<Target> target = platform::makeRef<Target>();
  PlatformException platformError = Raised([&] { Probe()->perform("callRefuse:", {Value(target)}); });
  EXPECT_EQ(platformError.name(), "RefusalException");
  EXPECT_EQ(platformError.reason(), "no, thank you");
  // Python still works afterwards.
  EXPECT_EQ(Probe()->perform("echo:", {Value(1)}), Value(1));
}

TEST_F(PythonBridgeTest, ThreadsTakeTheLockInTurn) {
  Ref<Target> target = platform::makeRef<Target>();
  constexpr int kThreads = 4, kRounds = 25;
  std::vector<std::thread> threads;
  std::vector<int> wrong(kThreads, 0);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::string text = "thread " + std::to_string(t) + " round " + std::to_string(i);
        if (Probe()->perform("echo:", {Value(text)}) != Value(text)) ++wrong[t];
        // Python calls C++, which calls Python again, on this thread.
        if (Probe()->perform("callBack:times:", {Value(target), Value(4)}) != Value(12)) ++wrong[t];
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_THAT(wrong, ElementsAre(0, 0, 0, 0));
  // C++ called from Python runs without the lock: it can wait for a thread
  // that calls into Python.
  EXPECT_EQ(Probe()->perform("waitOn:", {Value(target)}), Value("from the other thread"));
}

TEST_F(PythonBridgeTest, TheModuleFunctions) {
  Ref<Target> collection = platform::makeRef<Target>();
  Ref<Target> delegate = platform::makeRef<Target>();
  hw::setBridgeCollectionProvider([collection] { return Ref<Object>(collection); });
  platform::Application::shared().setDelegate(delegate.get());
  const std::string home = std::getenv("HOME");

  Value answered = Probe()->perform("functions:", {Value(home)});
  const Dictionary* d = answered.asDictionary();
  ASSERT_NE(d, nullptr) << answered.description();
  EXPECT_EQ(d->get("quoted"), Value("'it'\\''s'"));
  EXPECT_EQ(d->get("words"), Value(Array{Value("one"), Value("two three"), Value("four")}));
  EXPECT_EQ(d->get("resources"), Value(platform::Bundle::main()->resourcePath()));
  EXPECT_EQ(d->get("sharedSupport"), Value(platform::Bundle::main()->sharedSupportPath()));
  EXPECT_FALSE(d->get("display").stringValue().empty());
  EXPECT_EQ(d->get("collection").asObject(), collection.get());
  EXPECT_EQ(d->get("delegate").asObject(), delegate.get());

  hw::setBridgeCollectionProvider([] { return Ref<Object>(); });
  platform::Application::shared().setDelegate(nullptr);
  answered = Probe()->perform("functions:", {Value(home)});
  EXPECT_TRUE(answered.asDictionary()->get("collection").isNull());
  EXPECT_TRUE(answered.asDictionary()->get("delegate").isNull());

  Probe()->perform("log:conditional:", {Value("always"), Value("only when asked")});
  ::setenv("HW_DEBUGMSG", "", 1);
  Probe()->perform("log:conditional:", {Value("again"), Value("asked")});
  EXPECT_THAT(logLines, ElementsAre("always\n", "again\n", "asked\n"));
}

}  // namespace
