// The product's own X clients (the X tree's window manager and pasteboard
// proxy) connect with the authority the server uses: the file named by
// "-auth", or a cookie the server grants them when a display manager
// decides who may connect. One of them failing is logged, and the
// application and its server stay up for the user's clients.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/processes.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";

bool Has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line == text) return true;
  return false;
}


std::string RecordedValue(const std::vector<std::string>& record, const std::string& key) {
  for (const std::string& line : record)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return "";
}

// A stock client that got its display, or one turned away.
bool Admitted(const CommandResult& r) {
  return r.exitCode() == 0 && r.err.find("unable to open display") == std::string::npos;
}
bool Refused(const CommandResult& r) {
  return r.started && r.exitCode() != 0 && r.err.find("unable to open display") != std::string::npos;
}

std::string RandomCookieHex() {
  unsigned char bytes[16];
  std::ifstream random("/dev/urandom", std::ios::binary);
  random.read(reinterpret_cast<char*>(bytes), sizeof bytes);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

class ProductAuthority : public testing::Test {
 protected:
  void SetUp() override {
    records_ = dir_.path() + "/clients";
    ASSERT_EQ(mkdir(records_.c_str(), 0700), 0);
  }

  // The product (empty mode) or the bare server, its stand-in clients
  // recording themselves.
  ServerOptions Options(const std::string& mode, std::vector<std::string> args) {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path(), std::move(args));
    options.mode = mode;
    options.env.push_back("HW_LOG=1");
    options.env.push_back("HW_X11_CLIENT_RECORD=" + records_);
    return options;
  }
  std::string control() const { return ProductControlPort(dir_.path()); }

  // An authority file made with xauth holding a random cookie for every
  // display (the harness picks the number as the server starts, and the
  // product's clients connect the moment it is ready). The cookie reaches
  // xauth on its input, never on a command line.
  std::string MakeAuthorityFile(std::string* cookieHex) {
    const std::string file = dir_.path() + "/authority";
    *cookieHex = RandomCookieHex();
    CommandOptions options;
    options.input = "ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 " + *cookieHex + "\n";
    const CommandResult r = RunCommand({"xauth", "-q", "-f", file, "nmerge", "-"}, options);
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    return file;
  }
  std::string MakeEmptyFile(const std::string& name) {
    const std::string file = dir_.path() + "/" + name;
    std::ofstream out(file);
    return file;
  }

  static CommandResult Xdpyinfo(const ServerHarness& server, const std::string& authority) {
    CommandOptions options;
    options.env = {"XAUTHORITY=" + authority};
    return server.run({"xdpyinfo"}, options);
  }

  // Waits for the server's output to hold the text (a safety limit).
  static bool OutputComesToHold(const ServerHarness& server, const std::string& text) {
    for (int i = 0; i < 400; i++) {
      if (server.serverOutput().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  // The product answers and quits through its control port, exiting 0.
  void ExpectTheProductUpAndQuitIt(ServerHarness& server) {
    EXPECT_TRUE(server.running()) << server.serverOutput();
    EXPECT_TRUE(AwaitProductServerStarted(control())) << "the application still answers";
    AskControlPort(control(), {"quit"});
    for (int i = 0; i < 400 && server.running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  }

  conn_test::TempDir dir_;
  std::string records_;
};

// With "-auth": the product's clients are given the file, get in with its
// cookie and stay; a stock client given the file gets in, one without is
// refused, and the product is still up afterwards. The bare server, which
// starts no clients of its own, admits the same way.
struct ModeCase {
  const char* name;
  const char* mode;
};
class ProductAuthorityModes : public ProductAuthority, public testing::WithParamInterface<ModeCase> {};

TEST_P(ProductAuthorityModes, AStockClientGivenTheAuthorityFileGetsInAndTheServerStaysUp) {
  const bool product = std::string(GetParam().mode).empty();
  std::string cookie;
  const std::string authority = MakeAuthorityFile(&cookie);
  ServerHarness server(Options(GetParam().mode, {"-auth", authority}));
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  if (product) {
    ASSERT_TRUE(AwaitProductServerStarted(control())) << server.serverOutput();
    for (const char* client : {"quartz-wm", "xpbproxy"}) {
      const std::vector<std::string> record = ClientRecord(records_ + "/" + client);
      EXPECT_TRUE(Has(record, "env XAUTHORITY=" + authority)) << client;
      EXPECT_TRUE(Has(record, "connected 1")) << client << "\n" << server.serverOutput();
    }
  }

  const CommandResult with = Xdpyinfo(server, authority);
  EXPECT_TRUE(Admitted(with)) << with.describe() << with.err << server.serverOutput();
  const CommandResult without = Xdpyinfo(server, MakeEmptyFile("no-cookie"));
  EXPECT_TRUE(Refused(without)) << "access control is on: " << without.describe();
  EXPECT_TRUE(server.running()) << server.serverOutput();
  const CommandResult again = Xdpyinfo(server, authority);
  EXPECT_TRUE(Admitted(again)) << again.describe() << again.err;

  const std::string output = server.serverOutput();
  EXPECT_EQ(output.find("X client process terminated"), std::string::npos) << output;
  EXPECT_EQ(output.find(cookie), std::string::npos) << "the cookie is never printed";
  if (product)
    ExpectTheProductUpAndQuitIt(server);
  else
    EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

INSTANTIATE_TEST_SUITE_P(, ProductAuthorityModes,
                         testing::Values(ModeCase{"TheProduct", ""}, ModeCase{"Headless", "-headless"}),
                         [](const testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

// A display manager decides who connects and no file is given: the server
// grants the product's clients a cookie of its own, in a private file that
// goes with the product, while a stock client without one is refused. The
// manager here is a socket that never answers.
TEST_F(ProductAuthority, WithADisplayManagerAndNoFileTheProductsClientsGetACookieOfTheirOwn) {
  const int manager = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(manager, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(manager, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string port = std::to_string(ntohs(address.sin_port));

  ServerHarness server(Options("", {"-query", "127.0.0.1", "-port", port}));
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(AwaitProductServerStarted(control())) << server.serverOutput();
  std::string granted;
  for (const char* client : {"quartz-wm", "xpbproxy"}) {
    const std::vector<std::string> record = ClientRecord(records_ + "/" + client);
    EXPECT_TRUE(Has(record, "connected 1")) << client << "\n" << server.serverOutput();
    const std::string file = RecordedValue(record, "env XAUTHORITY=");
    ASSERT_FALSE(file.empty()) << client;
    if (granted.empty()) granted = file;
    EXPECT_EQ(file, granted) << "one file for both";
  }
  struct stat st {}, folder {};
  ASSERT_EQ(lstat(granted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, getuid());
  const std::string folderPath = granted.substr(0, granted.rfind('/'));
  ASSERT_EQ(lstat(folderPath.c_str(), &folder), 0);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  const CommandResult without = Xdpyinfo(server, MakeEmptyFile("no-cookie"));
  EXPECT_TRUE(Refused(without)) << "access control is on: " << without.describe();
  const CommandResult with = Xdpyinfo(server, granted);
  EXPECT_TRUE(Admitted(with)) << "the granted file is good: " << with.describe() << with.err;
  // The cookie itself is never printed.
  const CommandResult listed = RunCommand({"xauth", "-f", granted, "nlist"});
  ASSERT_EQ(listed.exitCode(), 0) << listed.err;
  const std::string cookie = listed.out.substr(listed.out.find_last_of(' ') + 1, 32);
  ASSERT_EQ(cookie.size(), 32u) << listed.out;
  EXPECT_EQ(server.serverOutput().find(cookie), std::string::npos);

  ExpectTheProductUpAndQuitIt(server);
  EXPECT_NE(lstat(folderPath.c_str(), &folder), 0) << "the granted file and its folder go with the product";
  close(manager);
}

// One of the product's own clients is refused (it exits with status 1) or
// crashes: its end is logged, and the application and its server stay up
// for the user's clients.
struct FailureCase {
  const char* name;
  const char* fail;     // HW_X11_CLIENT_FAIL
  const char* logged;   // the end's log line
  const char* client;   // how the log names it
};
class ProductClientFailure : public ProductAuthority, public testing::WithParamInterface<FailureCase> {};

TEST_P(ProductClientFailure, IsLoggedAndTheProductStaysUp) {
  ServerOptions options = Options("", {});
  options.env.push_back(std::string("HW_X11_CLIENT_FAIL=") + GetParam().fail);
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(AwaitProductServerStarted(control())) << server.serverOutput();
  EXPECT_TRUE(OutputComesToHold(server, GetParam().logged)) << server.serverOutput();
  EXPECT_TRUE(OutputComesToHold(server, std::string("The ") + GetParam().client +
                                            " has ended; the application goes on without it."))
      << server.serverOutput();

  EXPECT_TRUE(server.running()) << server.serverOutput();
  const CommandResult r = server.run({"xdpyinfo"});
  EXPECT_TRUE(Admitted(r)) << r.describe() << r.err << server.serverOutput();
  ExpectTheProductUpAndQuitIt(server);
}

INSTANTIATE_TEST_SUITE_P(
    , ProductClientFailure,
    testing::Values(
        FailureCase{"RefusedWindowManager", "quartz-wm:exit", "X client process terminated with status 1.",
                    "window manager"},
        FailureCase{"CrashedWindowManager", "quartz-wm:crash", "X client process terminated abnormally.",
                    "window manager"},
        FailureCase{"RefusedPasteboardProxy", "xpbproxy:exit", "X client process terminated with status 1.",
                    "pasteboard proxy"},
        FailureCase{"CrashedPasteboardProxy", "xpbproxy:crash", "X client process terminated abnormally.",
                    "pasteboard proxy"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
}  // namespace hwtest
