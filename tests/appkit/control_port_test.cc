// The control port: where it may serve, requests answered on the main run
// loop (also while the loop runs in the modal-panel mode), errors, several
// requests on one connection, and the client tool.
#include "platform/appkit/control_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/object.h"
#include "platform/foundation/runloop.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A private folder (mode 0700) for the sockets of one test.
class PortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    char pattern[] = "/tmp/hw-control-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    port_.registerCommand("echo", [](const std::vector<std::string>& args) { return args; });
    port_.registerCommand("fail", [](const std::vector<std::string>&) -> std::vector<std::string> {
      raise(exception_names::kInvalidArgument, "no such menu item");
    });
    port_.registerCommand("lines", [](const std::vector<std::string>&) {
      return std::vector<std::string>{"one\ntwo", "tab\there"};
    });
  }
  void TearDown() override {
    port_.stop();
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_all, ec);
    fs::remove_all(folder_, ec);
  }

  std::string socketPath() const { return folder_ + "/control"; }

  // Runs work on a thread of its own while this thread, the main one, runs
  // its loop in `mode`; answers when the work is done.
  void whileServing(std::function<void()> work, std::string_view mode = kDefaultMode) {
    std::atomic<bool> done{false};
    std::thread client([&] {
      work();
      done = true;
      RunLoop::main().wake();
    });
    const TimePoint limit = after(20);
    while (!done && Clock::now() < limit) RunLoop::main().runMode(mode, after(0.1));
    client.join();
  }

  std::vector<std::string> request(const std::vector<std::string>& fields, bool* ok, std::string* error,
                                   std::string_view mode = kDefaultMode) {
    std::vector<std::string> lines;
    whileServing([&] { *ok = SendControlRequest(socketPath(), fields, &lines, error); }, mode);
    return lines;
  }

  std::string folder_;
  ControlPort port_;
};

TEST_F(PortTest, ServesOnlyWhereTheVariableNamesAPrivatePlace) {
  std::string error;
  ::unsetenv(kControlPortVariable);
  EXPECT_FALSE(port_.startFromEnvironment(&error));
  EXPECT_NE(error.find("not set"), std::string::npos) << error;

  const std::string open = folder_ + "/open", linked = folder_ + "/linked", file = folder_ + "/file";
  fs::create_directory(open);
  fs::permissions(open, fs::perms(0755));
  fs::create_directory_symlink(folder_, linked);
  { std::FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
  struct Case {
    std::string path;
    const char* why;
  } refused[] = {
      {open + "/control", "a folder others may enter"},
      {linked + "/control", "a folder through a link"},
      {folder_ + "/missing/control", "a missing folder"},
      {file, "a file in the way"},
      {folder_ + "/" + std::string(120, 'x'), "a path too long for a socket"},
  };
  for (const Case& c : refused) {
    ::setenv(kControlPortVariable, c.path.c_str(), 1);
    EXPECT_FALSE(port_.startFromEnvironment(&error)) << c.why;
    EXPECT_FALSE(port_.isServing()) << c.why;
  }
  ::setenv(kControlPortVariable, socketPath().c_str(), 1);
  ASSERT_TRUE(port_.startFromEnvironment(&error)) << error;
  struct stat st;
  ASSERT_EQ(::lstat(socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::unsetenv(kControlPortVariable);

  ControlPort other;
  EXPECT_FALSE(other.start(socketPath(), &error)) << "a live socket is not taken over";
  port_.stop();
  EXPECT_FALSE(fs::exists(socketPath())) << "stopping removes the socket";
}

TEST_F(PortTest, TakesOverAStaleSocket) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socketPath().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // the socket file stays, nobody serves it
  std::string error;
  EXPECT_TRUE(port_.start(socketPath(), &error)) << error;
}

TEST_F(PortTest, AnswersRequestsOnTheMainLoop) {
  std::string error;
  ASSERT_TRUE(port_.start(socketPath(), &error)) << error;
  bool ok = false;
  EXPECT_EQ(request({"echo", "a b", "c"}, &ok, &error), (std::vector<std::string>{"a b", "c"}));
  EXPECT_TRUE(ok) << error;
  EXPECT_TRUE(request({"echo"}, &ok, &error).empty());
  EXPECT_TRUE(ok);
  request({"fail"}, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "no such menu item");
  request({"nonsense", "x"}, &ok, &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, "unknown command nonsense");
  EXPECT_EQ(request({"lines"}, &ok, &error), (std::vector<std::string>{"one two", "tab here"}))
      << "an answer line holds no line end or tab";
}

TEST_F(PortTest, ServedWhileTheLoopRunsInTheModalPanelMode) {
  std::string error;
  ASSERT_TRUE(port_.start(socketPath(), &error)) << error;
  bool ok = false;
  EXPECT_EQ(request({"echo", "modal"}, &ok, &error, kModalPanelMode), (std::vector<std::string>{"modal"}));
  EXPECT_TRUE(ok) << error;
}

TEST_F(PortTest, SeveralRequestsOnOneConnectionAreAnsweredInOrder) {
  std::string error;
  ASSERT_TRUE(port_.start(socketPath(), &error)) << error;
  std::string answers;
  whileServing([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath().c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string requests = "echo\tfirst\nfail\r\necho\tsecond\n";
    ASSERT_EQ(::write(fd, requests.data(), requests.size()), ssize_t(requests.size()));
    ::shutdown(fd, SHUT_WR);
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answers.append(buf, size_t(n));
    ::close(fd);
  });
  EXPECT_EQ(answers, "OK 1\nfirst\nERR no such menu item\nOK 1\nsecond\n");
}

TEST_F(PortTest, TheClientToolPrintsTheAnswer) {
  std::string error;
  ASSERT_TRUE(port_.start(socketPath(), &error)) << error;
  auto run = [&](const std::string& args, int* status) {
    std::string out;
    whileServing([&] {
      std::FILE* p = ::popen((std::string(HW_CONTROL_TOOL) + " " + args + " 2>&1").c_str(), "r");
      char buf[256];
      while (std::fgets(buf, sizeof buf, p)) out += buf;
      *status = WEXITSTATUS(::pclose(p));
    });
    return out;
  };
  int status = -1;
  ::unsetenv(kControlPortVariable);
  EXPECT_EQ(run("-s " + socketPath() + " echo hello world", &status), "hello\nworld\n");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(run("-s " + socketPath() + " fail", &status), "hwcontrol: no such menu item\n");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(run("", &status).rfind("usage:", 0), 0u);
  EXPECT_EQ(status, 2);
}

}  // namespace
}  // namespace platform
