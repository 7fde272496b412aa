// The relay between the Windows-side menu helper and the menu socket, and
// the product's wine that runs the helper under it: each message that the
// helper writes on its standard output (its length on a line, then the
// bytes) arrives on a connection of its own; anything that is not a
// message stops the forwarding without stopping the helper; the helper's
// standard input and exit status are its own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/conn_harness.h"
#include "support/server_harness.h"

namespace {

const std::string kRoot = HW_BINARY_DIR "/Hearthway.app/Contents/SharedSupport/quillet";
const std::string kRelay = kRoot + "/bin/hwmenurelay";

// A menu socket that keeps what each connection brought.
class MenuSocket {
 public:
  explicit MenuSocket(std::string path) : path_(std::move(path)) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
  }
  ~MenuSocket() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::string& path() const { return path_; }
  // The messages of the connections made so far (the relay has ended, so
  // each of them is complete).
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    ::fcntl(fd_, F_SETFL, O_NONBLOCK);
    for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0;) {
      std::string message;
      char buffer[4096];
      for (ssize_t n; (n = ::read(c, buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
      ::close(c);
      out.push_back(message);
    }
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
};

class MenuRelay : public testing::Test {
 protected:
  hwtest::CommandResult Relay(const std::string& script, const std::string& input = "") {
    hwtest::CommandOptions options;
    options.env = {"HW_MENU_SOCKET=" + socket_.path()};
    options.input = input;
    return hwtest::RunCommand({kRelay, "/bin/sh", "-c", script}, options);
  }
  conn_test::TempDir dir_;
  MenuSocket socket_{dir_.path() + "/menu"};
};

TEST_F(MenuRelay, EachMessageArrivesOnAConnectionOfItsOwnUntilSomethingIsNoMessage) {
  ASSERT_TRUE(socket_.bound());
  struct Case {
    const char* name;
    std::string written;  // by the helper, printf's format
    std::vector<std::string> messages;
  };
  const std::string description = "<menus><hwnd>0x00010020</hwnd></menus>";
  const Case cases[] = {
      {"one", "5\\nhello", {"hello"}},
      {"two and finished", std::to_string(description.size()) + "\\n" + description + "8\\nfinished",
       {description, "finished"}},
      {"an empty one", "0\\n3\\nabc", {"", "abc"}},
      {"lines inside a message", "7\\na\\nb\\nc\\nd", {"a\nb\nc\nd"}},
      {"cut short at the end", "5\\nhel", {}},
      {"no length", "hello\\n5\\nhello", {}},
      {"after one, a bad length", "2\\nok-1\\nx5\\nhello", {"ok"}},
      {"too long for any menu", "99999999999\\nx", {}},
  };
  for (const Case& c : cases) {
    const hwtest::CommandResult run = Relay("printf '" + c.written + "'; exit 0");
    EXPECT_EQ(run.exitCode(), 0) << c.name << run.err;
    EXPECT_EQ(socket_.Messages(), c.messages) << c.name;
  }
}

TEST_F(MenuRelay, TheHelpersInputAndStatusAreItsOwn) {
  ASSERT_TRUE(socket_.bound());
  // The helper reads its commands; what it says about them is relayed.
  const hwtest::CommandResult run =
      Relay("while read -r line; do printf '%s\\n%s' \"${#line}\" \"$line\"; done; exit 3",
            "-a initmenu -m 10 -h 0x1\n-a menu -m 7 -h 0x1\n");
  EXPECT_EQ(run.exitCode(), 3) << run.err;
  EXPECT_EQ(socket_.Messages(), (std::vector<std::string>{"-a initmenu -m 10 -h 0x1", "-a menu -m 7 -h 0x1"}));
  // A helper that cannot be run.
  hwtest::CommandOptions options;
  options.env = {"HW_MENU_SOCKET=" + socket_.path()};
  EXPECT_EQ(hwtest::RunCommand({kRelay, dir_.path() + "/missing"}, options).exitCode(), 127);
  EXPECT_EQ(hwtest::RunCommand({kRelay}, options).exitCode(), 2);
}

// The product's wine runs the product's helper from its lib/wine, under the
// relay when there is a menu socket to reach, and as it is otherwise.
TEST_F(MenuRelay, TheProductsWineRunsTheHelperUnderTheRelayWhenThereIsAMenuSocket) {
  ASSERT_TRUE(socket_.bound());
  struct stat st;
  ASSERT_EQ(::stat((kRoot + "/lib/wine/sendwndcmd.exe").c_str(), &st), 0) << "the build puts the helper there";
  ASSERT_EQ(::mkdir((dir_.path() + "/bin").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir_.path() + "/bottles").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((dir_.path() + "/bottles/default").c_str(), 0700), 0);
  // A wine that says which program it runs, as a message.
  const std::string wine = dir_.path() + "/bin/wine";
  std::ofstream(wine) << "#!/bin/sh\nprintf '%s\\n%s' \"${#1}\" \"$1\"\n";
  ASSERT_EQ(::chmod(wine.c_str(), 0755), 0);
  const auto run = [&](bool with_socket) {
    hwtest::CommandOptions options;
    options.env = {"HW_WINE_PATH=" + dir_.path() + "/bin", "HW_BOTTLE_PATH=" + dir_.path() + "/bottles",
                   with_socket ? "HW_MENU_SOCKET=" + socket_.path() : "HW_MENU_SOCKET="};
    return hwtest::RunCommand({kRoot + "/bin/wine", "--bottle", "default", "--wl-app", "sendwndcmd", "-n", "-e",
                               "explorer;winewrapper"},
                              options);
  };
  const hwtest::CommandResult relayed = run(true);
  EXPECT_EQ(relayed.exitCode(), 0) << relayed.err;
  EXPECT_EQ(relayed.out, "");
  const std::vector<std::string> messages = socket_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].substr(messages[0].rfind('/')), "/sendwndcmd.exe");
  EXPECT_NE(messages[0].find("/lib/wine/"), std::string::npos) << messages[0];

  const hwtest::CommandResult direct = run(false);
  EXPECT_EQ(direct.exitCode(), 0) << direct.err;
  EXPECT_NE(direct.out.find("/lib/wine/sendwndcmd.exe"), std::string::npos) << direct.out;
  EXPECT_TRUE(socket_.Messages().empty());
}

}  // namespace
