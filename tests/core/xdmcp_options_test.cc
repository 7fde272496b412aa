// XDMCP's command-line options: what each reads, the messages for missing
// or unusable values, and the usage text.
#include <arpa/inet.h>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/os.h"
#include "os/xdmcp.h"
#include "os_test_support.h"

namespace {

struct FatalCalled {
  std::string message;
};
[[noreturn]] void ThrowOnFatal(const char* message) { throw FatalCalled{message}; }

class XdmcpOptionsTest : public testing::Test {
 protected:
  void SetUp() override {
    XdmcpResetForTesting();
    SetFatalHookForTesting(ThrowOnFatal);
  }
  void TearDown() override {
    XdmcpResetForTesting();
    SetFatalHookForTesting(nullptr);
  }

  // XdmcpOptions on argv[at] of the given words, which live as long as
  // the fixture (the module keeps pointers into argv).
  int Read(const std::vector<std::string>& words, int at = 0) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(words_.emplace_back(w).data());
    return XdmcpOptions(static_cast<int>(argv.size()), argv.data(), at);
  }
  // The FatalError message of reading the words, or "" when none.
  std::string FatalOf(std::vector<std::string> words) {
    try {
      Read(words);
    } catch (const FatalCalled& f) {
      return f.message;
    }
    return "";
  }
  std::deque<std::string> words_;
};

uint32_t Ipv4(const char* text) {
  in_addr a{};
  inet_pton(AF_INET, text, &a);
  return a.s_addr;
}

struct ReadCase {
  std::vector<std::string> words;
  int at;
  int next;
  std::function<bool(const XdmcpSettings&)> holds;
};

TEST_F(XdmcpOptionsTest, EachOptionReadsItsValue) {
  const ReadCase cases[] = {
      {{"-query", "127.0.0.1"}, 0, 2,
       [](const XdmcpSettings& s) {
         return s.initialState == XdmcpSendQuery && s.managerAddress.sin_addr.s_addr == Ipv4("127.0.0.1") &&
                s.managerAddress.sin_port == htons(177);
       }},
      {{"-indirect", "127.0.0.2"}, 0, 2,
       [](const XdmcpSettings& s) {
         return s.initialState == XdmcpSendIndirect && s.managerAddress.sin_addr.s_addr == Ipv4("127.0.0.2");
       }},
      {{"-broadcast"}, 0, 1, [](const XdmcpSettings& s) { return s.initialState == XdmcpSendBroadcast; }},
      {{"-port", "7177"}, 0, 2, [](const XdmcpSettings& s) { return s.port == 7177; }},
      {{"-port", "7177", "-query", "localhost"}, 2, 4,
       [](const XdmcpSettings& s) {
         return s.managerAddress.sin_port == htons(7177) && s.managerAddress.sin_addr.s_addr == Ipv4("127.0.0.1");
       }},
      {{"-from", "127.0.0.3"}, 0, 2,
       [](const XdmcpSettings& s) {
         return s.haveFromAddress && s.fromAddress.sin_addr.s_addr == Ipv4("127.0.0.3") && s.fromAddress.sin_port == 0;
       }},
      {{"-once"}, 0, 1, [](const XdmcpSettings& s) { return s.oneSession; }},
      {{"-class", "MIT-special"}, 0, 2,
       [](const XdmcpSettings& s) { return std::string(s.displayClass) == "MIT-special"; }},
      {{"-cookie", "0x0102"}, 0, 2, [](const XdmcpSettings& s) { return std::string(s.cookie) == "0x0102"; }},
      // The display ID goes straight into Request (see the display tests).
      {{"-displayID", "id-1"}, 0, 2, [](const XdmcpSettings&) { return true; }},
      // Not XDMCP's: nothing read, nothing set.
      {{"-queryx", "127.0.0.1"}, 0, 0, [](const XdmcpSettings& s) { return s.initialState == XdmcpOff; }},
      {{"-ac"}, 0, 0, [](const XdmcpSettings& s) { return s.initialState == XdmcpOff; }},
      {{"query", "127.0.0.1"}, 0, 0, [](const XdmcpSettings& s) { return s.initialState == XdmcpOff; }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.words[c.at]);
    XdmcpResetForTesting();
    if (c.at > 0) Read(c.words, 0);  // the options before it
    EXPECT_EQ(Read(c.words, c.at), c.next);
    EXPECT_TRUE(c.holds(XdmcpSettingsForTesting()));
  }
}

TEST_F(XdmcpOptionsTest, DefaultsBeforeAnyOption) {
  XdmcpSettings s = XdmcpSettingsForTesting();
  EXPECT_EQ(s.initialState, XdmcpOff);
  EXPECT_EQ(s.port, 177);
  EXPECT_FALSE(s.oneSession);
  EXPECT_FALSE(s.haveFromAddress);
  EXPECT_STREQ(s.displayClass, "MIT-unspecified");
  EXPECT_EQ(s.cookie, nullptr);
}

struct MissingCase {
  const char* option;
  const char* message;
};

TEST_F(XdmcpOptionsTest, AMissingValueEndsTheServer) {
  const MissingCase cases[] = {
      {"-query", "Xserver: missing -query host name in command line\n"},
      {"-indirect", "Xserver: missing -indirect host name in command line\n"},
      {"-port", "Xserver: missing port number in command line\n"},
      {"-from", "Xserver: missing -from host name in command line\n"},
      {"-class", "Xserver: missing class name in command line\n"},
      {"-cookie", "Xserver: missing cookie data in command line\n"},
      {"-displayID", "Xserver: missing displayID in command line\n"},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.option);
    SetFatalHookForTesting(ThrowOnFatal);
    EXPECT_EQ(FatalOf({c.option}), c.message);
  }
}

struct HostCase {
  std::vector<std::string> words;
  const char* message;
};

TEST_F(XdmcpOptionsTest, HostsThatCannotBeUsedEndTheServer) {
  // An empty name never resolves; an IPv6 literal resolves to no IPv4
  // address. Neither needs a name server.
  const HostCase cases[] = {
      {{"-query", ""}, "Xserver: -query unknown host: \n"},
      {{"-indirect", ""}, "Xserver: -indirect unknown host: \n"},
      {{"-from", ""}, "Xserver: -from unknown host: \n"},
      {{"-query", "::1"}, "Xserver: -query host on strange network ::1\n"},
      {{"-from", "::1"}, "Xserver: -from host on strange network ::1\n"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.message);
    SetFatalHookForTesting(ThrowOnFatal);
    EXPECT_EQ(FatalOf(c.words), c.message);
  }
}

TEST_F(XdmcpOptionsTest, AFromAddressThatCannotBeBoundEndsTheServer) {
  char name[] = "7";
  display = name;
  // An address of the documentation network is no address of this host.
  Read({"-from", "192.0.2.1"});
  Read({"-port", "9"});
  Read({"-query", "127.0.0.1"});
  std::string message;
  try {
    XdmcpInit();
  } catch (const FatalCalled& f) {
    message = f.message;
  }
  EXPECT_EQ(message, "Xserver: failed to bind to -from address: 192.0.2.1\n");
}

TEST_F(XdmcpOptionsTest, UsageLines) {
  StderrCapture err;
  XdmcpUseMsg();
  EXPECT_EQ(err.Take(),
            "-query host-name       contact named host for XDMCP\n"
            "-broadcast             broadcast for XDMCP\n"
            "-indirect host-name    contact named host for indirect XDMCP\n"
            "-port port-num         UDP port number to send messages to\n"
            "-from local-address    specify the local address to connect from\n"
            "-once                  Terminate server after one session\n"
            "-class display-class   specify display class to send in manage\n"
            "-cookie xdm-auth-bits  specify the magic cookie for XDMCP\n"
            "-displayID display-id  manufacturer display ID for request\n");
}

}  // namespace
