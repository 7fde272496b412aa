// The pasteboard service: other processes' way to the general pasteboard
// and its changes, served here in the test's own process.
#include "platform/vmac/pasteboard_service.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/vmac/pasteboard.h"
#include "support/conn_harness.h"

namespace {

class PasteboardService : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new conn_test::TempDir;
    path_ = folder_->path() + "/pasteboard";
    setenv(vmac::kPasteboardServiceVariable, path_.c_str(), 1);
    ASSERT_TRUE(vmac::ServePasteboard());
  }
  static void TearDownTestSuite() {
    vmac::StopServingPasteboard();
    delete folder_;
  }
  void SetUp() override { vmac::ResetPasteboardForTest(); }

  // One request's raw answer: the head line and what follows it.
  static std::string Raw(const std::string& request) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[256];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(n));
    close(fd);
    return answer;
  }

  static inline conn_test::TempDir* folder_ = nullptr;
  static inline std::string path_;
};

TEST_F(PasteboardService, ACopyThroughTheServiceIsThePasteboardsAndBack) {
  vmac::PasteboardConnection connection;
  std::string error;
  ASSERT_TRUE(connection.Connect("", &error)) << error;  // the path the environment names
  EXPECT_EQ(connection.ChangeCount(), 0);
  EXPECT_EQ(connection.Declare({"string", "png"}), 1);
  const std::string bytes("\x89PNG\0\n\r\nend", 11);
  EXPECT_TRUE(connection.Set("png", bytes));
  EXPECT_TRUE(connection.Set("string", "two\nlines"));
  EXPECT_FALSE(connection.Set("other", "x")) << "not declared";
  EXPECT_EQ(vmac::PasteboardString("png"), bytes);
  EXPECT_EQ(vmac::PasteboardString(), "two\nlines");
  EXPECT_EQ(connection.Types(), (std::vector<std::string>{"string", "png"}));
  EXPECT_EQ(connection.Data("png"), bytes);
  // The other way: set in this process, read through the service.
  vmac::DeclarePasteboardTypes({"string"});
  vmac::SetPasteboardString("here");
  EXPECT_EQ(connection.ChangeCount(), 2);
  EXPECT_EQ(connection.Data("string"), "here");
  EXPECT_EQ(connection.Data("png"), std::nullopt);
  const std::string large(3 << 20, 'x');
  EXPECT_TRUE(vmac::SetPasteboardString(large));
  EXPECT_EQ(connection.Data("string"), large);
}

TEST_F(PasteboardService, AWatcherHearsEveryDeclarationWhoeverMakesIt) {
  vmac::PasteboardConnection watch, other;
  std::string error;
  ASSERT_TRUE(watch.Connect(path_, &error)) << error;
  ASSERT_TRUE(other.Connect(path_, &error)) << error;
  ASSERT_TRUE(watch.Watch());
  vmac::DeclarePasteboardTypes({"string"});
  EXPECT_EQ(watch.NextChange(), 1);
  EXPECT_EQ(other.Declare({"png"}), 2);
  EXPECT_EQ(watch.NextChange(), 2);
  // Data set without a declaration is no change.
  EXPECT_TRUE(other.Set("png", "p"));
  vmac::DeclarePasteboardTypes({});
  EXPECT_EQ(watch.NextChange(), 3);
}

TEST_F(PasteboardService, MalformedRequestsAreRefused) {
  vmac::DeclarePasteboardTypes({"string"});
  const struct {
    std::string request, answer;
  } cases[] = {
      {"bogus\n", "ERR unknown request\n"},
      {"data png\n", "ERR none\n"},
      {"data \n", "ERR none\n"},
      {"set png 1\nx", "ERR not declared\n"},
      {"set string 99999999999\n", "ERR bad request\n"},
      {"set string -1\n", "ERR bad request\n"},
      {"set bad\x01type 1\nx", "ERR bad request\n"},
      {"declare 9\nok\nbad t\n", "ERR bad type\n"},
      {"declare 5\nab", ""},  // cut short: dropped without an answer
      {std::string(300, 'a') + "\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Raw(c.request), c.answer) << c.request.substr(0, 40);
  EXPECT_EQ(vmac::PasteboardChangeCount(), 1) << "nothing refused declared anything";
  EXPECT_EQ(Raw("count\n"), "OK 1\n1") << "and the service still answers";
}

}  // namespace
