// The helper service: its answers before and after the server is ready,
// the client tool end to end, who may ask, and who owns the name.
#include "application/helper_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "application/child_runs.h"
#include "foundation/file_sandbox.h"
#include "foundation/log_capture.h"
#include "platform/foundation/object.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/process.h"

namespace {

using child_runs::RunChild;
using child_runs::RunUntil;
using platform::Dictionary;
using platform::Value;
namespace process = platform::process;

const std::string kTool = std::string(HW_BINARY_DIR) + "/hwhelper";
constexpr const char* kRefusal = "Failed to register our helper server.  What do we do now?\n";

class TestBottle : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<TestBottle>("HWHelperTestBottle")
                                          .property("can_run_commands", &TestBottle::canRun)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  bool canRun() const { return canRun_; }
  bool canRun_ = true;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

class Helper : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    process::setEnvironmentValue("XDG_RUNTIME_DIR", runtime_);
    process::unsetEnvironmentValue("DISPLAY");
  }

  hw::HelperService::Config Config() {
    hw::HelperService::Config config;
    config.hearthwayRoot = "/product/quillet";
    config.displayNumber = [] { return std::string("5"); };
    config.bottleWithName = [this](const std::string& name) {
      auto it = bottles_.find(name);
      return it == bottles_.end() ? Value() : Value(it->second);
    };
    return config;
  }
  void AddBottle(const std::string& name, bool canRun) {
    platform::Ref<TestBottle> bottle = platform::makeRef<TestBottle>();
    bottle->canRun_ = canRun;
    bottles_[name] = bottle;
  }

  // The tool as a program of the product on display 5 runs it.
  static child_runs::ChildResult Tool(std::vector<std::string> args) {
    platform::Dictionary environment = process::environment();
    environment.set("DISPLAY", Value(":5"));
    return RunChild(kTool, std::move(args), std::move(environment));
  }
  // A client on a thread of its own while the main loop serves.
  std::optional<std::string> Ask(std::string_view method, std::string_view argument = "") {
    std::atomic<bool> done{false};
    std::optional<std::string> reply;
    std::string m(method), a(argument);
    std::thread client([&] {
      reply = hw::askHelperServiceOfDisplay(":5", m, a);
      done = true;
      platform::RunLoop::main().wake();
    });
    EXPECT_TRUE(RunUntil([&] { return done.load(); }));
    client.join();
    return reply;
  }
  // Sends the bytes as they are, ends its side, and answers what comes
  // back before the service closes.
  std::string Raw(const std::string& bytes, const std::string& path) {
    std::atomic<bool> done{false};
    std::string reply;
    std::thread client([&] {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        ::shutdown(fd, SHUT_WR);
        char buffer[512];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
      done = true;
      platform::RunLoop::main().wake();
    });
    EXPECT_TRUE(RunUntil([&] { return done.load(); }));
    client.join();
    return reply;
  }

  test_support::FileSandbox sandbox_;
  std::string runtime_ = sandbox_.makeFolder("run", 0700);
  std::map<std::string, platform::Ref<TestBottle>> bottles_;
};

TEST_F(Helper, TheToolHearsNoBeforeTheServerStartsAndYesWithTheEnvironmentAfter) {
  test_support::LogCapture log;
  hw::HelperService service(Config());
  ASSERT_TRUE(service.isRegistered()) << (log.lines().empty() ? "" : log.lines().back());
  EXPECT_EQ(service.socketPath(), runtime_ + "/com.quillet.QuilletPro.HelperServer.5");

  child_runs::ChildResult ready = Tool({"isServerReady"});
  EXPECT_EQ(ready.status, 1);
  EXPECT_EQ(ready.out, "NO\n");
  child_runs::ChildResult env = Tool({"getEnvironmentForXConnection"});
  EXPECT_EQ(env.status, 1);
  EXPECT_EQ(env.out, "");

  service.setIsReady();
  ready = Tool({"isServerReady"});
  EXPECT_EQ(ready.status, 0);
  EXPECT_EQ(ready.out, "YES\n");
  process::setEnvironmentValue("HW_TEST_MARK", "a value with spaces");
  env = Tool({"getEnvironmentForXConnection"});
  EXPECT_EQ(env.status, 0);
  EXPECT_NE(env.out.find("\nDISPLAY=:5\n"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("\nHW_ROOT=/product/quillet\n"), std::string::npos) << env.out;
  EXPECT_NE(env.out.find("\nHW_TEST_MARK=a value with spaces\n"), std::string::npos) << env.out;
  // The service's own process gained neither.
  EXPECT_EQ(process::environmentValue("DISPLAY"), std::nullopt);
}

TEST_F(Helper, ABottleIsReadyOnlyOnceTheServerIsAndWhenItCanRunCommands) {
  AddBottle("Office", true);
  AddBottle("Broken one", false);
  hw::HelperService service(Config());
  ASSERT_TRUE(service.isRegistered());
  EXPECT_EQ(Tool({"isServerReadyForBottle", "Office"}).out, "NO\n");
  service.setIsReady();
  struct Case {
    const char* name;
    int status;
    const char* out;
  } cases[] = {{"Office", 0, "YES\n"}, {"Broken one", 1, "NO\n"}, {"Missing", 1, "NO\n"}, {"", 1, "NO\n"}};
  for (const Case& c : cases) {
    child_runs::ChildResult r = Tool({"isServerReadyForBottle:", c.name});
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.out, c.out) << c.name;
  }
}

TEST_F(Helper, OnlyTheThreeMethodsAreAnswered) {
  hw::HelperService service(Config());
  service.setIsReady();
  for (const char* line : {"setIsReady", "isServerReady now", "isServerReady:", "getEnvironmentForXConnection x",
                           "", "ISSERVERREADY", "init", "isReady"})
    EXPECT_EQ(service.replyToRequest(line), std::nullopt) << line;
  EXPECT_EQ(service.replyToRequest("isServerReady"), platform::writePropertyList(Value(true)).bytes);

  // Over the socket: a refused or endless request gets nothing, and the
  // service answers the next client as before.
  test_support::LogCapture log;
  EXPECT_EQ(Raw("setIsReady\n", service.socketPath()), "");
  EXPECT_TRUE(Contains(log.lines(), "refused a request"));
  EXPECT_EQ(Raw(std::string(100000, 'x'), service.socketPath()), "");
  EXPECT_EQ(Raw("isServerReady", service.socketPath()), "");  // ended before the end of the line
  const std::string reply = Raw("isServerReady\n", service.socketPath());
  EXPECT_EQ(platform::readPropertyList(reply).value, Value(true)) << reply;
  EXPECT_EQ(Ask("isServerReady"), platform::writePropertyList(Value(true)).bytes);
}

TEST_F(Helper, ASecondServiceIsRefusedWhileTheFirstAnswersAndAStaleSocketIsTakenOver) {
  {
    // What a run that ended left: a socket nobody listens on.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = runtime_ + "/" + hw::kHelperServiceName + ".5";
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  hw::HelperService first(Config());
  ASSERT_TRUE(first.isRegistered());

  test_support::LogCapture log;
  hw::HelperService second(Config());
  EXPECT_FALSE(second.isRegistered());
  EXPECT_TRUE(Contains(log.lines(), kRefusal));
  // The second still answers its own callers; the name stays the first's.
  second.setIsReady();
  EXPECT_TRUE(second.isServerReady());
  EXPECT_EQ(Tool({"isServerReady"}).out, "NO\n");
  first.setIsReady();
  EXPECT_EQ(Tool({"isServerReady"}).out, "YES\n");
}

// Two products of one user, on displays 5 and 6, each answer for their
// own display; one whose server took another display than the one it was
// named for at its start answers there once the server is ready.
TEST_F(Helper, ServicesOfTwoDisplaysAnswerEachForItsOwn) {
  hw::HelperService five(Config());
  std::string six = "7";  // the display asked for; the server ends up on 6
  hw::HelperService::Config config = Config();
  config.displayNumber = [&six] { return six; };
  hw::HelperService other(config);
  ASSERT_TRUE(five.isRegistered() && other.isRegistered());
  EXPECT_EQ(other.socketPath(), runtime_ + "/com.quillet.QuilletPro.HelperServer.7");
  six = "6";
  other.setIsReady();
  EXPECT_EQ(other.socketPath(), runtime_ + "/com.quillet.QuilletPro.HelperServer.6");
  EXPECT_TRUE(other.isRegistered());
  struct stat st;
  EXPECT_NE(::lstat((runtime_ + "/com.quillet.QuilletPro.HelperServer.7").c_str(), &st), 0) << "the old name went";
  EXPECT_EQ(Tool({"isServerReady"}).out, "NO\n") << "display 5's is not ready";
  platform::Dictionary environment = process::environment();
  environment.set("DISPLAY", Value(":6"));
  EXPECT_EQ(RunChild(kTool, {"isServerReady"}, environment).out, "YES\n");
  environment.erase("DISPLAY");
  EXPECT_EQ(RunChild(kTool, {"isServerReady"}, environment).status, 3) << "no DISPLAY, no service to ask";
  for (const char* display : {":5", "unix:5", ":5.1", "5"})
    EXPECT_EQ(hw::helperServiceSocketName(display), "com.quillet.QuilletPro.HelperServer.5") << display;
  for (const char* display : {"", ":", ":x", ":5x", "host:../5"})
    EXPECT_EQ(hw::helperServiceSocketName(display), "") << display;
}

TEST_F(Helper, SomethingElseAtTheNameIsLeftAloneAndNoServiceIsNoAnswer) {
  sandbox_.makeFile(std::string("run/") + hw::kHelperServiceName + ".5", "not a socket");
  test_support::LogCapture log;
  hw::HelperService service(Config());
  EXPECT_FALSE(service.isRegistered());
  EXPECT_TRUE(Contains(log.lines(), kRefusal));
  struct stat st;
  ASSERT_EQ(::lstat(service.socketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The tool says it reached nothing.
  EXPECT_EQ(Tool({"isServerReady"}).status, 3);
  EXPECT_EQ(Tool({"bogus"}).status, 2);
}

TEST_F(Helper, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to start a process of another user";
  EXPECT_TRUE(hw::isAcceptablePeerUser(::geteuid()));
  EXPECT_FALSE(hw::isAcceptablePeerUser(65534));

  hw::HelperService service(Config());
  service.setIsReady();
  // Another user's client reaches us through a socket it may enter; the
  // service is handed what was accepted there.
  const std::string open = sandbox_.makeFolder("open", 0777);
  ASSERT_EQ(::chmod(sandbox_.root().c_str(), 0755), 0);
  const std::string path = open + "/door";
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0777), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Exit 0 when the request got no reply at all.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    const char request[] = "getEnvironmentForXConnection\n";
    (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char buffer[64];
    ::_exit(::read(fd, buffer, sizeof buffer) <= 0 ? 0 : 12);
  }
  test_support::LogCapture log;
  int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(accepted, 0);
  service.serveConnection(accepted);
  int status = 0;
  ASSERT_TRUE(RunUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(Contains(log.lines(), "refused a client of user 65534"));
  ::close(listener);
}

TEST_F(Helper, TheSocketsFolderMustBeThisUsersAlone) {
  const std::string tmp = sandbox_.path("tmp");
  const std::string fallback = tmp + "/hearthway-" + std::to_string(::geteuid());
  // XDG_RUNTIME_DIR as it should be.
  EXPECT_EQ(hw::helperServiceDirectory(true), runtime_);

  // One others may enter, a relative one or none: the per-user folder in
  // the temporary folder, made private.
  const std::string shared = sandbox_.makeFolder("shared-run", 0755);
  for (const std::string& runtime : {shared, std::string("relative/run"), std::string()}) {
    process::setEnvironmentValue("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(hw::helperServiceDirectory(false), std::nullopt) << runtime;  // not made yet
    EXPECT_EQ(hw::helperServiceDirectory(true), fallback) << runtime;
    EXPECT_EQ(test_support::FileSandbox::mode(fallback), 0700);
    ASSERT_EQ(::rmdir(fallback.c_str()), 0);
  }

  // A link, a folder open to others, or a file at the name is refused.
  process::unsetEnvironmentValue("XDG_RUNTIME_DIR");
  sandbox_.makeLink("tmp/hearthway-" + std::to_string(::geteuid()), runtime_);
  std::string why;
  EXPECT_EQ(hw::helperServiceDirectory(true, &why), std::nullopt);
  EXPECT_FALSE(why.empty());
  ASSERT_EQ(::unlink(fallback.c_str()), 0);
  sandbox_.makeFolder("tmp/hearthway-" + std::to_string(::geteuid()), 0755);
  EXPECT_EQ(hw::helperServiceDirectory(true), std::nullopt);
  ASSERT_EQ(::rmdir(fallback.c_str()), 0);
  sandbox_.makeFile("tmp/hearthway-" + std::to_string(::geteuid()));
  EXPECT_EQ(hw::helperServiceDirectory(true), std::nullopt);

  // And a service then runs unregistered.
  test_support::LogCapture log;
  hw::HelperService service(Config());
  EXPECT_FALSE(service.isRegistered());
  EXPECT_TRUE(Contains(log.lines(), kRefusal));
}

TEST_F(Helper, ServesFromTheTemporaryFolderWithoutARuntimeFolder) {
  process::unsetEnvironmentValue("XDG_RUNTIME_DIR");
  hw::HelperService service(Config());
  ASSERT_TRUE(service.isRegistered());
  EXPECT_EQ(service.socketPath(),
            sandbox_.path("tmp") + "/hearthway-" + std::to_string(::geteuid()) + "/" + hw::kHelperServiceName + ".5");
  service.setIsReady();
  EXPECT_EQ(Tool({"isServerReady"}).out, "YES\n");
}

}  // namespace
