// What the Python host and bridge tests share: a copy of the fixture
// application bundle (tests/application/fixtures) in a private folder, and
// a shared application whose hearthwayRoot is that copy's product folder,
// as the product's application object answers it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_sandbox.h"
#include "platform/appkit/application.h"
#include "platform/foundation/log.h"
#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace python_test {

class FixtureApplication : public platform::Application {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<FixtureApplication>("FixtureApplication", platform::Application::staticClass())
            .property("hearthwayRoot", &FixtureApplication::hearthwayRoot)
            .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  std::string hearthwayRoot() const { return root(); }
  static std::string& root() {
    static std::string r;
    return r;
  }
};

// The fixture bundle copied into the sandbox as Fixture.app, the files of
// a variant (fixtures/variants/<name>) copied over it.
inline std::string MakeFixtureApp(const test_support::FileSandbox& box, const std::string& variant = "") {
  namespace fs = std::filesystem;
  const std::string fixtures = HW_SOURCE_DIR "/tests/application/fixtures";
  const std::string app = box.path("Fixture.app");
  fs::copy(fixtures + "/python-app", app, fs::copy_options::recursive);
  if (!variant.empty())
    fs::copy(fixtures + "/variants/" + variant, app, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  return app;
}

// The product's string-fix bundle as the build places it.
inline std::string BuiltStringFixBundle() { return HW_BINARY_DIR "/Hearthway.app/Contents/PlugIns/HWStringFix.bundle"; }

// A sandbox home, the fixture bundle and the shared application pointing
// at it; log lines are collected while it lives.
class PythonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    app_ = MakeFixtureApp(sandbox_, variant());
    if (withStringFix()) {
      sandbox_.makeFolder("Fixture.app/Contents/PlugIns");
      sandbox_.makeLink("Fixture.app/Contents/PlugIns/HWStringFix.bundle", BuiltStringFixBundle());
    }
    FixtureApplication::root() = app_ + "/Contents/SharedSupport/quillet";
    platform::Application::setSharedFactory([] { return platform::makeRef<FixtureApplication>(); });
    platform::Application::shared();
    previousSink_ = platform::setLogSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  void TearDown() override { platform::setLogSink(previousSink_); }

  virtual std::string variant() const { return ""; }
  // Whether the copy's plug-ins hold the string-fix bundle.
  virtual bool withStringFix() const { return true; }
  const std::string& app() const { return app_; }
  std::string root() const { return app_ + "/Contents/SharedSupport/quillet"; }
  const test_support::FileSandbox& sandbox() const { return sandbox_; }

  std::vector<std::string> logLines;

 private:
  test_support::FileSandbox sandbox_;
  std::string app_;
  platform::LogSink previousSink_;
};

}  // namespace python_test
