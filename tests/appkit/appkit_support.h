// Helpers of the modelled user interface's tests: a scratch home, a fresh
// application and desktop per test, and an object that answers chosen
// selectors and records every call it gets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/appkit/application.h"
#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"

namespace appkit_test {

// Every selector a Recorder can answer. It responds only to those it was
// made with, so a test decides what its delegate or target understands.
inline const std::vector<std::string>& knownSelectors() {
  static const std::vector<std::string> names = {
      // application delegate
      "applicationWillFinishLaunching:", "applicationDidFinishLaunching:", "application:openFile:",
      "applicationShouldHandleReopen:hasVisibleWindows:", "applicationOpenUntitledFile:",
      "applicationShouldOpenUntitledFile:", "applicationWillBecomeActive:", "applicationDidBecomeActive:",
      "applicationWillResignActive:", "applicationDidResignActive:", "applicationWillHide:", "applicationDidHide:",
      "applicationWillUnhide:", "applicationDidUnhide:", "applicationDidChangeScreenParameters:",
      "applicationShouldTerminate:", "applicationWillTerminate:",
      // window delegate
      "windowShouldClose:", "windowWillClose:", "windowDidBecomeKey:", "windowDidResignKey:",
      "windowDidBecomeMain:", "windowDidResignMain:", "windowDidMove:",
      // menu delegate
      "menuNeedsUpdate:", "numberOfItemsInMenu:", "menu:updateItem:atIndex:shouldCancel:",
      "menuHasKeyEquivalent:forEvent:target:action:",
      // validation and actions
      "validateMenuItem:", "validateUserInterfaceItem:", "copy:", "paste:", "cut:", "undo:", "redo:",
      "performClose:", "performMiniaturize:", "performZoom:", "nextWindow:", "previousWindow:",
      "bringAllToFront:", "itemSelected:", "openDocument:", "toggleFullScreen:", "buttonPressed:", "refresh"};
  return names;
}

class Recorder : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = []() -> const platform::Class& {
      platform::ClassBuilder<Recorder> b("TestRecorder", platform::Object::staticClass());
      for (const auto& name : knownSelectors())
        b.method(platform::Selector(name), [name](platform::Object& self, std::span<const platform::Value> args) {
          return static_cast<Recorder&>(self).handle(name, args);
        });
      return b.build();
    }();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }

  explicit Recorder(std::set<std::string> responds) : responds_(std::move(responds)) {}

  bool respondsToSelector(platform::Selector sel) const override { return responds_.count(sel.name()) > 0; }

  // What a selector answers (null unless set), or code to run for it.
  std::map<std::string, platform::Value> answers;
  std::map<std::string, std::function<platform::Value(std::span<const platform::Value>)>> hooks;

  std::vector<std::string> calls;
  std::vector<std::vector<platform::Value>> arguments;
  std::size_t count(const std::string& sel) const {
    std::size_t n = 0;
    for (const auto& c : calls) n += c == sel;
    return n;
  }

 private:
  platform::Value handle(const std::string& name, std::span<const platform::Value> args) {
    calls.push_back(name);
    arguments.emplace_back(args.begin(), args.end());
    if (auto h = hooks.find(name); h != hooks.end()) return h->second(args);
    if (auto a = answers.find(name); a != answers.end()) return a->second;
    return {};
  }
  std::set<std::string> responds_;
};

// A fresh application, desktop and home for each test.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    vmac::ResetDesktopForTest();
    vmac::ResetDisplaysForTest();
    platform::Application::resetSharedForTest();
  }
  ~AppTest() override {
    platform::Application::resetSharedForTest();
    vmac::ResetDesktopForTest();
  }
  platform::Application& app() { return platform::Application::shared(); }
  // Runs what the main loop has queued for the mode so far: performs run
  // in order, so a last one marks the end.
  static void drain(std::string_view mode = platform::kDefaultMode) {
    bool done = false;
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.perform([&done] { done = true; }, {std::string(mode)});
    while (!done) loop.runMode(mode, platform::kDistantFuture);
  }

  test_support::FileSandbox sandbox_;
};

}  // namespace appkit_test
