// The process's environment, changed on the main thread only.
#include "platform/foundation/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace platform {
namespace {

class Process : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::setMainThread(); }
};

TEST_F(Process, SetsAndUnsetsVariablesOnTheMainThread) {
  process::setEnvironmentValue("HW_PROCESS_TEST", "a value=with equals");
  EXPECT_EQ(process::environmentValue("HW_PROCESS_TEST"), "a value=with equals");
  EXPECT_EQ(process::environment().get("HW_PROCESS_TEST"), Value("a value=with equals"));
  process::setEnvironmentValue("HW_PROCESS_TEST", "");
  EXPECT_EQ(process::environmentValue("HW_PROCESS_TEST"), "");
  process::unsetEnvironmentValue("HW_PROCESS_TEST");
  EXPECT_FALSE(process::environmentValue("HW_PROCESS_TEST"));
  EXPECT_FALSE(process::environment().contains("HW_PROCESS_TEST"));
}

TEST_F(Process, RefusesBadNamesAndValues) {
  for (std::string_view name : {std::string_view(""), std::string_view("A=B"), std::string_view("A\0B", 3)}) {
    try {
      process::setEnvironmentValue(name, "x");
      ADD_FAILURE() << name;
    } catch (const PlatformException& e) {
      EXPECT_EQ(e.name(), exception_names::kInvalidArgument);
    }
  }
  EXPECT_THROW(process::setEnvironmentValue("HW_PROCESS_TEST", std::string_view("a\0b", 3)), PlatformException);
  EXPECT_FALSE(process::environmentValue("HW_PROCESS_TEST"));
}

TEST_F(Process, OtherThreadsMayNotChangeTheEnvironment) {
  std::string raised;
  std::thread([&] {
    try {
      process::setEnvironmentValue("HW_PROCESS_TEST", "from a thread");
    } catch (const PlatformException& e) {
      raised = e.name();
    }
    try {
      process::unsetEnvironmentValue("PATH");
    } catch (const PlatformException& e) {
      raised += "," + e.name();
    }
  }).join();
  EXPECT_EQ(raised, std::string(exception_names::kInternalInconsistency) + "," + exception_names::kInternalInconsistency);
  EXPECT_FALSE(process::environmentValue("HW_PROCESS_TEST"));
  EXPECT_TRUE(process::environmentValue("PATH"));
}

TEST_F(Process, HomeFromTheEnvironmentElseThePasswordDatabase) {
  std::string saved = process::environmentValue("HOME").value_or("");
  process::setEnvironmentValue("HOME", "/some/where");
  EXPECT_EQ(process::homeDirectory(), "/some/where");
  process::setEnvironmentValue("HOME", "");
  EXPECT_EQ(process::homeDirectory(), process::userHomeDirectory());
  process::setEnvironmentValue("HOME", saved);
  EXPECT_FALSE(process::userName().empty());
  EXPECT_FALSE(process::hostName().empty());
  EXPECT_GT(process::processIdentifier(), 0);
}

}  // namespace
}  // namespace platform
