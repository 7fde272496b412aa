// Stand-ins for the Python side's bottle classes: a world of bottles the
// test describes, classes answering the selectors the application sends,
// and a record of every call the bottles get (with the thread it came on).
//
// Each test runs in a process of its own, so the shared collection made
// from these classes is the test's alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "application/python_host.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"
#include "foundation/log_capture.h"

namespace bottle_fakes {

using platform::Array;
using platform::Object;
using platform::Ref;
using platform::Value;

struct BottleSpec {
  std::string displayName;  // the name when empty
  bool managed = false, upToDate = true, canRun = true;
  bool quits = true;                 // what quit answers
  std::function<void()> duringQuit;  // runs inside quit (on the walk's thread)
};

inline BottleSpec spec(std::string displayName, bool managed = false, bool upToDate = true, bool canRun = true) {
  BottleSpec s;
  s.displayName = std::move(displayName);
  s.managed = managed;
  s.upToDate = upToDate;
  s.canRun = canRun;
  return s;
}

// What the classes read and what the bottles were told.
struct World {
  std::string defaultName;
  std::map<std::string, BottleSpec> ordinary, games;
  Array deleteAnswer{Value(true), Value("")};
  bool settingsRaise = false;

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> calls;  // "name:selector"
  std::vector<bool> onMainThread;  // for each call

  void record(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    onMainThread.push_back(platform::RunLoop::isMainThread());
    changed.notify_all();
  }
  std::vector<std::string> callsSoFar() {
    std::lock_guard lock(mutex);
    return calls;
  }
  std::size_t count(const std::string& call) {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
  }
  // Waits (generously) until the call has been made `times` times.
  bool waitFor(const std::string& call, std::size_t times = 1) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call)) >= times;
    });
  }
};

inline World& world() {
  static World* w = new World;
  return *w;
}

class FakeBottle : public Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = [] () -> const platform::Class& {
      platform::ClassBuilder<FakeBottle> b("FakeBottle");
      b.property("name", &FakeBottle::name)
          .property("display_name", &FakeBottle::displayName)
          .property("is_default", &FakeBottle::isDefault, &FakeBottle::setIsDefault)
          .property("needs_import", &FakeBottle::needsImport)
          .property("is_managed", &FakeBottle::managed)
          .property("up_to_date", &FakeBottle::upToDate)
          .property("can_run_commands", &FakeBottle::canRun)
          .method("initWithName:", &FakeBottle::initWithName)
          .method("quit", &FakeBottle::quit);
      for (const char* sel : {"forceQuit", "cancelShutdown", "preLoadControlPanelInfo", "loadControlPanelInfo",
                              "postLoadControlPanelInfo", "preLoadInstalledApplications", "loadInstalledApplications",
                              "postLoadInstalledApplications"})
        b.method(sel, [sel](Object& self, std::span<const Value>) {
          world().record(static_cast<FakeBottle&>(self).name_ + ":" + sel);
          return Value();
        });
      return b.build();
    }();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  explicit FakeBottle(bool games) : games_(games) {}

  Value initWithName(const std::string& name) {
    auto& specs = games_ ? world().games : world().ordinary;
    auto it = specs.find(name);
    if (it == specs.end()) return Value();
    name_ = name;
    spec_ = it->second;
    isDefault_ = !games_ && name == world().defaultName;
    return Value(Ref<Object>(this));
  }
  std::string name() const { return name_; }
  std::string displayName() const { return spec_.displayName.empty() ? name_ : spec_.displayName; }
  bool isDefault() const { return isDefault_; }
  void setIsDefault(bool on) {
    isDefault_ = on;
    world().record(name_ + ":is_default=" + (on ? "YES" : "NO"));
  }
  bool needsImport() const { return games_; }
  bool managed() const { return spec_.managed; }
  bool upToDate() const { return spec_.upToDate; }
  bool canRun() const { return spec_.canRun; }
  bool quit() {
    world().record(name_ + ":quit");
    if (spec_.duringQuit) spec_.duringQuit();
    return spec_.quits;
  }

 private:
  bool games_;
  std::string name_;
  BottleSpec spec_;
  bool isDefault_ = false;
};

// A Python class: the class object answers its class methods by selector
// (a runtime class of its own, made for each).
class FakeClass : public Object {
 public:
  using Handler = std::function<Value(std::span<const Value>)>;
  explicit FakeClass(std::map<std::string, Handler> methods) : methods_(std::move(methods)) {
    static std::atomic<int> made{0};
    platform::ClassBuilder<FakeClass> b("FakePythonClass" + std::to_string(++made));
    for (const auto& [name, handler] : methods_)
      b.method(platform::Selector(name), [name](Object& self, std::span<const Value> args) {
        return static_cast<FakeClass&>(self).methods_.at(name)(args);
      });
    class_ = &b.build();
  }
  const platform::Class& isa() const override { return *class_; }

 private:
  std::map<std::string, Handler> methods_;
  const platform::Class* class_;
};

class FakeSettings : public Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<FakeSettings>("FakeSettings").property("ReportWineUsage", &FakeSettings::report).build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  bool report() const {
    if (world().settingsRaise) platform::raise("PythonException", "KeyError: 'ReportWineUsage'");
    return true;
  }
};

inline Array stringArray(const std::vector<std::string>& names) {
  Array a;
  for (const auto& n : names) a.emplace_back(n);
  return a;
}

// Gives the application the fake classes; call before the first use.
inline void installFakeClasses() {
  World& w = world();
  auto names = [](const std::map<std::string, BottleSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& [name, spec] : specs) out.push_back(name);
    // Not in the order the list wants: the collection sorts.
    std::reverse(out.begin(), out.end());
    return out;
  };
  auto wrapper = [](bool games) {
    return platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
        {"alloc", [games](std::span<const Value>) { return Value(platform::makeRef<FakeBottle>(games)); }}});
  };
  auto settings = platform::makeRef<FakeSettings>();
  hw::HWSetupLib::setClassesForTesting({
      {"BottleQuery",
       platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
           {"defaultBottle", [&w](std::span<const Value>) { return Value(w.defaultName); }},
           {"bottles", [&w, names](std::span<const Value>) { return Value(stringArray(names(w.ordinary))); }},
           {"gamesBottles", [&w, names](std::span<const Value>) { return Value(stringArray(names(w.games))); }}})},
      {"BottleManagement",
       platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
           {"setBottle:isDefault:",
            [&w](std::span<const Value> a) {
              w.record("BottleManagement:setBottle:isDefault:" + a[0].stringValue() + "," +
                       (a[1].boolValue() ? "YES" : "NO"));
              w.defaultName = a[0].stringValue();
              return Value();
            }},
           {"deleteBottle:",
            [&w](std::span<const Value> a) {
              w.record("BottleManagement:deleteBottle:" + a[0].as<FakeBottle>()->name());
              return Value(w.deleteAnswer);
            }},
           {"wineEjectForBottle:", [](std::span<const Value>) { return Value(true); }}})},
      {"HearthwayConfig",
       platform::makeRef<FakeClass>(std::map<std::string, FakeClass::Handler>{
           {"hearthwayConfigSettings", [settings](std::span<const Value>) { return Value(settings); }},
           {"setReportWineUsage:",
            [&w](std::span<const Value> a) {
              w.record(std::string("HearthwayConfig:setReportWineUsage:") + (a[0].boolValue() ? "YES" : "NO"));
              return Value();
            }}})},
      {"BottleWrapper", wrapper(false)},
      {"BottleWrapperBase", wrapper(true)},
  });
}

using LogCapture = test_support::LogCapture;

}  // namespace bottle_fakes
