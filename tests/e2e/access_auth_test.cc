// Authorization and host access against the running server, with stock
// tools: xauth makes the authority file, xdpyinfo connects with or without
// a cookie, xhost lists and changes the host list. The raw client sends what
// no stock client does: exact cookies, an XDM-AUTHORIZATION-1 authenticator
// twice, XC-QUERY-SECURITY-1 and malformed host requests.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <pwd.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/rawclient.h"
#include "support/server_harness.h"

#define HASXDMAUTH 1
#include <X11/Xdmcp.h>

namespace hwtest {
namespace {

constexpr uint8_t kChangeHosts = 109;
constexpr uint8_t kListHosts = 110;
constexpr uint8_t kSetAccessControl = 111;
constexpr uint8_t kGetInputFocus = 43;
constexpr uint8_t kBadValue = 2;
constexpr uint8_t kBadLength = 16;

const std::string kMit = "MIT-MAGIC-COOKIE-1";
const std::string kXdm = "XDM-AUTHORIZATION-1";
const std::string kQuery = "XC-QUERY-SECURITY-1";

std::string RandomBytes(size_t n) {
  std::string bytes(n, '\0');
  FILE* f = std::fopen("/dev/urandom", "rb");
  EXPECT_NE(f, nullptr);
  if (f) {
    EXPECT_EQ(std::fread(bytes.data(), 1, n, f), n);
    std::fclose(f);
  }
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

std::string UserName() {
  const passwd* pw = getpwuid(getuid());
  return pw ? pw->pw_name : "#" + std::to_string(getuid());
}

// A private directory for authority files.
class PrivateDir {
 public:
  PrivateDir() {
    char pattern[] = "/tmp/hw-auth-XXXXXX";
    if (mkdtemp(pattern)) path_ = pattern;
    EXPECT_FALSE(path_.empty()) << std::strerror(errno);
  }
  ~PrivateDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// How a stock (libX11) client fared: one that is refused prints the
// server's reason and cannot open the display.
bool Admitted(const CommandResult& r) {
  return r.exitCode() == 0 && r.err.find("unable to open display") == std::string::npos;
}
bool RefusedWith(const CommandResult& r, const std::string& reason) {
  return r.started && r.exitCode() != 0 && r.err.find("unable to open display") != std::string::npos &&
         r.err.find(reason) != std::string::npos;
}

// The server with "-auth" naming a file that the test fills once it knows
// the display number (the server reads it at the first connection). The
// server resets when its last client leaves, which forgets the host list
// and the remembered authenticators: tests that need them keep a client
// connected.
class AuthServer : public testing::Test {
 protected:
  void SetUp() override {
    authFile_ = dir_ / "server-auth";
    ServerOptions options;
    options.args = {"-auth", authFile_};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
  }
  void TearDown() override {
    keeper_.close();
    const int status = server_->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << DescribeWaitStatus(status) << "\n"
                                                               << server_->serverOutput();
  }

  // xauth -f file add :<n> protocol hex
  void XauthAdd(const std::string& file, const std::string& protocol, const std::string& data) {
    CommandResult r =
        RunCommand({"xauth", "-q", "-f", file, "add", server_->displayName(), protocol, Hex(data)});
    ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  }

  // Adds the keeper's cookie to the server's file and connects the keeper.
  // Call after the test's own entries: the file is read again only when its
  // modification time moves on by whole seconds.
  void Keep() {
    XauthAdd(authFile_, kMit, keeperCookie_);
    ASSERT_TRUE(keeper_.connectDisplay(server_->display())) << keeper_.error();
    SetupInfo setup;
    ASSERT_TRUE(keeper_.handshake(&setup, kMit, keeperCookie_)) << setup.reason;
  }

  // A stock client with the given authority file.
  CommandResult Run(const std::vector<std::string>& argv, const std::string& authority) const {
    CommandOptions options;
    options.env = {"XAUTHORITY=" + authority};
    return server_->run(argv, options);
  }
  CommandResult Xdpyinfo(const std::string& authority) const { return Run({"xdpyinfo"}, authority); }
  CommandResult Xhost(const std::vector<std::string>& args, const std::string& authority) const {
    std::vector<std::string> argv{"xhost"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, authority);
  }

  // The server's answer to a raw connection with this authorization.
  SetupInfo Connect(const std::string& name, const std::string& data) const {
    RawClient c;
    SetupInfo setup;
    EXPECT_TRUE(c.connectDisplay(server_->display())) << c.error();
    EXPECT_TRUE(c.sendPrefix(name, data));
    EXPECT_EQ(c.readSetup(&setup), ReadStatus::Ok);
    return setup;
  }

  PrivateDir dir_;
  std::string authFile_;
  std::unique_ptr<ServerHarness> server_;
  const std::string keeperCookie_ = RandomBytes(16);
  RawClient keeper_;
};

TEST_F(AuthServer, MagicCookie) {
  const std::string cookie = RandomBytes(16);
  XauthAdd(authFile_, kMit, cookie);
  const std::string wrongFile = dir_ / "wrong";
  XauthAdd(wrongFile, kMit, RandomBytes(16));

  CommandResult ok = Xdpyinfo(authFile_);
  EXPECT_TRUE(Admitted(ok)) << ok.describe() << ok.err;
  EXPECT_NE(ok.out.find("version number:    11.0"), std::string::npos) << ok.out;
  CommandResult wrong = Xdpyinfo(wrongFile);
  EXPECT_TRUE(RefusedWith(wrong, "Invalid MIT-MAGIC-COOKIE-1 key")) << wrong.describe() << wrong.err;
  CommandResult none = Xdpyinfo(dir_ / "missing");
  EXPECT_TRUE(RefusedWith(none, "No protocol specified")) << none.describe() << none.err;

  // The exact answers.
  struct Case {
    std::string name, data;
    uint8_t status;
    std::string reason;
  } cases[] = {
      {kMit, cookie, 1, ""},
      {kMit, RandomBytes(16), 0, "Invalid MIT-MAGIC-COOKIE-1 key"},
      {kMit, "", 0, "Invalid MIT-MAGIC-COOKIE-1 key"},
      {kMit, cookie.substr(0, 15), 0, "Invalid MIT-MAGIC-COOKIE-1 key"},
      {"", "", 0, "No protocol specified\n"},
      {"MIT-MAGIC-COOKIE-2", cookie, 0, "Protocol not supported by server\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + Hex(c.data));
    SetupInfo s = Connect(c.name, c.data);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.reason, c.reason);
  }
}

TEST_F(AuthServer, LocalUserEntryAdmitsCookielessClients) {
  Keep();
  const std::string noCookie = dir_ / "missing";
  EXPECT_TRUE(RefusedWith(Xdpyinfo(noCookie), "No protocol specified"));

  // ChangeHosts insert of the server-interpreted address localuser:#<uid>.
  const std::string entry = std::string("localuser") + '\0' + "#" + std::to_string(getuid());
  Request insert = keeper_.request(kChangeHosts, 0);
  insert.put8(5).put8(0).put16(static_cast<uint16_t>(entry.size())).putString(entry).pad();
  keeper_.send(insert);
  const int seq = keeper_.send(keeper_.request(kGetInputFocus));
  ASSERT_TRUE(keeper_.readReplyOrError(static_cast<uint16_t>(seq)).isReply());

  EXPECT_EQ(Connect("", "").status, 1);
  CommandResult admitted = Xdpyinfo(noCookie);
  EXPECT_TRUE(Admitted(admitted)) << admitted.err;

  const std::string other = std::string("localuser") + '\0' + "#" + std::to_string(getuid() + 1);
  Request remove = keeper_.request(kChangeHosts, 1);
  remove.put8(5).put8(0).put16(static_cast<uint16_t>(entry.size())).putString(entry).pad();
  keeper_.send(remove);
  Request insertOther = keeper_.request(kChangeHosts, 0);
  insertOther.put8(5).put8(0).put16(static_cast<uint16_t>(other.size())).putString(other).pad();
  keeper_.send(insertOther);
  const int seq2 = keeper_.send(keeper_.request(kGetInputFocus));
  ASSERT_TRUE(keeper_.readReplyOrError(static_cast<uint16_t>(seq2)).isReply());
  SetupInfo refused = Connect("", "");
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.reason, "No protocol specified\n");
}

TEST_F(AuthServer, HostListWithXhost) {
  Keep();
  const std::string noCookie = dir_ / "missing";
  ASSERT_TRUE(RefusedWith(Xdpyinfo(noCookie), "No protocol specified"));

  const std::string user = UserName();
  CommandResult add = Xhost({"+si:localuser:" + user}, authFile_);
  EXPECT_EQ(add.exitCode(), 0) << add.err;
  CommandResult admitted = Xdpyinfo(noCookie);
  EXPECT_TRUE(Admitted(admitted)) << admitted.err;

  CommandResult list = Xhost({}, authFile_);
  EXPECT_EQ(list.exitCode(), 0) << list.err;
  EXPECT_NE(list.out.find("access control enabled, only authorized clients can connect"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("SI:localuser:" + user), std::string::npos) << list.out;

  CommandResult remove = Xhost({"-si:localuser:" + user}, authFile_);
  EXPECT_EQ(remove.exitCode(), 0) << remove.err;
  EXPECT_TRUE(RefusedWith(Xdpyinfo(noCookie), "No protocol specified"));
  list = Xhost({}, authFile_);
  EXPECT_EQ(list.out.find("SI:localuser:"), std::string::npos) << list.out;

  CommandResult open = Xhost({"+"}, authFile_);
  EXPECT_EQ(open.exitCode(), 0) << open.err;
  EXPECT_NE(open.out.find("access control disabled, clients can connect from any host"), std::string::npos)
      << open.out;
  EXPECT_TRUE(Admitted(Xdpyinfo(noCookie)));
  list = Xhost({}, authFile_);
  EXPECT_NE(list.out.find("access control disabled, clients can connect from any host"), std::string::npos)
      << list.out;

  CommandResult close = Xhost({"-"}, authFile_);
  EXPECT_EQ(close.exitCode(), 0) << close.err;
  EXPECT_NE(close.out.find("access control enabled, only authorized clients can connect"), std::string::npos)
      << close.out;
  EXPECT_TRUE(RefusedWith(Xdpyinfo(noCookie), "No protocol specified"));
}

// The 24-byte authenticator of XDM-AUTHORIZATION-1 as a client makes it.
std::string XdmAuthenticator(const std::string& rho, const std::string& key, const std::string& identity,
                             uint32_t when) {
  unsigned char plain[24] = {};
  std::memcpy(plain, rho.data(), 8);
  std::memcpy(plain + 8, identity.data(), 6);
  plain[14] = static_cast<unsigned char>(when >> 24);
  plain[15] = static_cast<unsigned char>(when >> 16);
  plain[16] = static_cast<unsigned char>(when >> 8);
  plain[17] = static_cast<unsigned char>(when);
  unsigned char k[8];
  std::memcpy(k, key.data(), 8);
  unsigned char out[24];
  XdmcpWrap(plain, k, out, sizeof out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

TEST_F(AuthServer, XdmAuthorization) {
  const std::string rho = RandomBytes(8);
  std::string key = RandomBytes(8);
  key[0] = 0;  // the first key byte is always 0
  XauthAdd(authFile_, kXdm, rho + key);
  const std::string xdmOnly = dir_ / "xdm-only";
  XauthAdd(xdmOnly, kXdm, rho + key);
  Keep();

  // The stock client library makes its own authenticator from the file.
  CommandResult ok = Xdpyinfo(xdmOnly);
  EXPECT_TRUE(Admitted(ok)) << ok.describe() << ok.err;

  const auto now = static_cast<uint32_t>(std::time(nullptr));
  const std::string authenticator = XdmAuthenticator(rho, key, std::string("\x7f\x00\x00\x01\x12\x34", 6), now);
  SetupInfo first = Connect(kXdm, authenticator);
  EXPECT_EQ(first.status, 1) << first.reason;
  SetupInfo replay = Connect(kXdm, authenticator);
  EXPECT_EQ(replay.status, 0);
  EXPECT_EQ(replay.reason, "XDM authorization key matches an existing client!");
  // The same client identity a second later is a new authenticator.
  EXPECT_EQ(Connect(kXdm, XdmAuthenticator(rho, key, std::string("\x7f\x00\x00\x01\x12\x34", 6), now + 1)).status,
            1);

  std::string wrongKey = key;
  wrongKey[7] ^= 0x55;
  SetupInfo wrong = Connect(kXdm, XdmAuthenticator(rho, wrongKey, "abcdef", now));
  EXPECT_EQ(wrong.status, 0);
  EXPECT_EQ(wrong.reason, "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)");
  SetupInfo late = Connect(kXdm, XdmAuthenticator(rho, key, "abcdef", now + 3600));
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.reason, "Excessive XDM-AUTHORIZATION-1 time offset");
}

// ---- XC-QUERY-SECURITY-1 ---------------------------------------------------------

TEST_F(AuthServer, SecurityQueryThenRealSetUp) {
  const std::string cookie = RandomBytes(16);
  XauthAdd(authFile_, kMit, cookie);

  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server_->display())) << c.error();
  ASSERT_TRUE(c.sendPrefix(kQuery, std::string(1, '\0')));  // no policy asked about
  SetupInfo answer;
  ASSERT_EQ(c.readSetup(&answer), ReadStatus::Ok);
  EXPECT_EQ(answer.status, 2);
  EXPECT_EQ(answer.majorVersion, 11);
  EXPECT_EQ(answer.additionalUnits, 0);
  EXPECT_EQ(answer.reason, "");
  // The same connection then sets up for real.
  ASSERT_TRUE(c.sendPrefix(kMit, cookie));
  SetupInfo setup;
  ASSERT_EQ(c.readSetup(&setup), ReadStatus::Ok);
  EXPECT_EQ(setup.status, 1) << setup.reason;
  const int seq = c.send(c.request(kGetInputFocus));
  EXPECT_TRUE(c.readReplyOrError(static_cast<uint16_t>(seq)).isReply());
}

TEST_F(AuthServer, SecurityQueryRefusals) {
  XauthAdd(authFile_, kMit, RandomBytes(16));
  struct Case {
    std::string data;
    std::string reason;
  } cases[] = {
      {std::string("\0\0", 2), "invalid policy specification"},
      {std::string("\x01", 1), "security policy not implemented"},
      {std::string("\x02\x00\x00", 3), "policy violation"},  // permit, no policies
      {std::string("\x02\x00\x01\x05" "ab", 6), "invalid policy specification"},
      {std::string("\x00\x00\x00", 3), "invalid policy specification"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.data));
    SetupInfo s = Connect(kQuery, c.data);
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(s.reason, c.reason);
  }

  // A second query on the same connection is refused.
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server_->display())) << c.error();
  ASSERT_TRUE(c.sendPrefix(kQuery, ""));
  SetupInfo answer;
  ASSERT_EQ(c.readSetup(&answer), ReadStatus::Ok);
  ASSERT_EQ(answer.status, 2);
  ASSERT_TRUE(c.sendPrefix(kQuery, ""));
  ASSERT_EQ(c.readSetup(&answer), ReadStatus::Ok);
  EXPECT_EQ(answer.status, 0);
  EXPECT_EQ(answer.reason, "repeated security check not permitted");
}

// Clients that leave after a security check, accepted or refused, and before
// a real set-up were never running clients: their leaving must not count
// against the ones that are, or the next ordinary client to leave would be
// taken for the last one and reset the server under the others.
TEST_F(AuthServer, SecurityQueryClientsLeavingDoNotResetTheServer) {
  Keep();
  const uint16_t seq0 = static_cast<uint16_t>(keeper_.send(keeper_.request(kGetInputFocus)));
  ASSERT_TRUE(keeper_.readReplyOrError(seq0).isReply());

  const std::string policies[] = {std::string(1, '\0'), std::string("\x01", 1)};  // accepted, refused
  for (const std::string& policy : policies) {
    SCOPED_TRACE(Hex(policy));
    {
      RawClient query;
      ASSERT_TRUE(query.connectDisplay(server_->display())) << query.error();
      ASSERT_TRUE(query.sendPrefix(kQuery, policy));
      SetupInfo answer;
      ASSERT_EQ(query.readSetup(&answer), ReadStatus::Ok);
    }
    // An ordinary client comes and goes, twice.
    for (int i = 0; i < 2; i++) {
      RawClient passer;
      ASSERT_TRUE(passer.connectDisplay(server_->display())) << passer.error();
      SetupInfo setup;
      ASSERT_TRUE(passer.handshake(&setup, kMit, keeperCookie_)) << setup.reason;
      const uint16_t seq = static_cast<uint16_t>(passer.send(passer.request(kGetInputFocus)));
      ASSERT_TRUE(passer.readReplyOrError(seq).isReply());
    }
    // The first client is still connected and served.
    const uint16_t seq = static_cast<uint16_t>(keeper_.send(keeper_.request(kGetInputFocus)));
    Packet p = keeper_.readReplyOrError(seq);
    ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
  }
}

// ---- Host requests from a raw client ---------------------------------------------------

class HostRequests : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.start()) << server_.error();
    ASSERT_TRUE(c_.connectDisplay(server_.display())) << c_.error();
    ASSERT_TRUE(c_.handshake());
  }
  void TearDown() override {
    const int status = server_.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << server_.serverOutput();
  }

  Packet Send(const std::vector<uint8_t>& bytes) {
    EXPECT_TRUE(c_.sendRaw(bytes, 1));
    return c_.readReplyOrError(static_cast<uint16_t>(c_.sequence()));
  }

  // A ChangeHosts request: mode, family, address.
  Request ChangeHosts(uint8_t mode, uint8_t family, const std::string& address) {
    Request r = c_.request(kChangeHosts, mode);
    r.put8(family).put8(0).put16(static_cast<uint16_t>(address.size())).putString(address).pad();
    return r;
  }

  ServerHarness server_;
  RawClient c_;
};

TEST_F(HostRequests, ErrorsInOrder) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t error;
    uint32_t value;
  };
  const std::string si = std::string("hostname\0ab", 11);
  const Case cases[] = {
      // An address length that the request does not hold.
      {"ChangeHosts length", c_.request(kChangeHosts, 0).put8(5).put8(0).put16(11).putString("abcd").encode(),
       kBadLength, 0},
      {"ChangeHosts short", c_.request(kChangeHosts, 0).encode(), kBadLength, 0},
      {"ChangeHosts mode", ChangeHosts(2, 5, si).encode(), kBadValue, 2},
      {"ChangeHosts Internet", ChangeHosts(0, 0, "\x7f\x01\x02\x03").encode(), kBadValue, 4},
      {"ChangeHosts family 6", ChangeHosts(0, 6, "abcd").encode(), kBadValue, 6},
      {"ChangeHosts bad value", ChangeHosts(0, 5, std::string("hostname\0a_b", 12)).encode(), kBadValue, 12},
      {"ListHosts length", c_.request(kListHosts).put32(0).encode(), kBadLength, 0},
      {"SetAccessControl mode", c_.request(kSetAccessControl, 2).encode(), kBadValue, 2},
      {"SetAccessControl length", c_.request(kSetAccessControl, 1).put32(0).encode(), kBadLength, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Packet p = Send(c.bytes);
    ASSERT_TRUE(p.isError()) << ReadStatusName(p.status);
    EXPECT_EQ(p.errorCode(), c.error);
    if (c.error == kBadValue) {
      EXPECT_EQ(p.badValue(), c.value);
    }
    EXPECT_EQ(p.majorOpcode(), c.bytes[0]);
  }
}

TEST_F(HostRequests, ListHostsReply) {
  const std::string a = std::string("hostname\0ab", 11);
  const std::string b = std::string("localuser\0#0", 12);
  c_.send(ChangeHosts(0, 5, a));
  c_.send(ChangeHosts(0, 5, b));
  c_.send(ChangeHosts(0, 5, a));  // already there
  c_.send(c_.request(kSetAccessControl, 0));
  const int seq = c_.send(c_.request(kListHosts));
  Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
  EXPECT_EQ(p.data1(), 0);  // disabled
  EXPECT_EQ(p.card16(8), 2);  // hosts
  EXPECT_EQ(p.replyLength(), (4 + 12 + 4 + 12) / 4u);
  WireReader r = p.reader();
  EXPECT_EQ(r.card8(32), 5);
  EXPECT_EQ(r.card16(34), 12);
  EXPECT_EQ(r.string(36, 12), b);
  EXPECT_EQ(r.card8(48), 5);
  EXPECT_EQ(r.card16(50), 11);
  EXPECT_EQ(r.string(52, 11), a);
  EXPECT_EQ(r.card8(63), 0);

  c_.send(ChangeHosts(1, 5, b));
  c_.send(c_.request(kSetAccessControl, 1));
  const int seq2 = c_.send(c_.request(kListHosts));
  p = c_.readReplyOrError(static_cast<uint16_t>(seq2));
  ASSERT_TRUE(p.isReply());
  EXPECT_EQ(p.data1(), 1);
  EXPECT_EQ(p.card16(8), 1);
}

// A client of the other byte order adds an entry and reads the list: the
// counts and each entry's length arrive in its byte order, the address bytes
// untouched.
TEST_F(HostRequests, ListHostsReplyInTheOtherByteOrder) {
  RawClient msb(ByteOrder::MSBFirst);
  ASSERT_TRUE(msb.connectDisplay(server_.display())) << msb.error();
  ASSERT_TRUE(msb.handshake());
  const std::string a = std::string("localuser\0#0", 12);
  Request add = msb.request(kChangeHosts, 0);
  add.put8(5).put8(0).put16(static_cast<uint16_t>(a.size())).putString(a).pad();
  msb.send(add);
  const int seq = msb.send(msb.request(kListHosts));
  Packet p = msb.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isReply()) << ReadStatusName(p.status);
  EXPECT_EQ(p.card16(8), 1);
  EXPECT_EQ(p.replyLength(), (4 + 12) / 4u);
  WireReader r = p.reader();
  EXPECT_EQ(r.card8(32), 5);
  EXPECT_EQ(r.card16(34), 12);
  EXPECT_EQ(r.string(36, 12), a);
}

}  // namespace
}  // namespace hwtest
