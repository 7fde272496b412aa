// The host list: the hosts file, ChangeHosts and SetAccessControl through
// AddHost, RemoveHost and ChangeAccessControl, the server-interpreted types,
// and the decision whether a client without authorization may connect.
#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "os/access.h"
#include "os/connection.h"
#include "os/os.h"
#include "os/transport.h"
#include "proto/xproto.h"
#include "fake_clients.h"
#include "os_test_support.h"

namespace {

using Address = std::string;

// A server-interpreted address: type, zero byte, value.
Address Si(const std::string& type, const std::string& value) { return type + std::string(1, '\0') + value; }

// The host list as ListHosts gives it: (family, address) in list order.
std::vector<std::pair<int, Address>> Hosts() {
  void* data = nullptr;
  int count = 0, length = 0;
  bool enabled = false;
  EXPECT_EQ(GetHosts(&data, &count, &length, &enabled), Success);
  std::vector<std::pair<int, Address>> hosts;
  const auto* p = static_cast<const unsigned char*>(data);
  const auto* end = p + length;
  for (int i = 0; i < count; i++) {
    xHostEntry entry;
    EXPECT_LE(p + sizeof entry, end);
    std::memcpy(&entry, p, sizeof entry);
    p += sizeof entry;
    hosts.emplace_back(entry.family, Address(reinterpret_cast<const char*>(p), entry.length));
    p += (entry.length + 3) & ~3;
  }
  EXPECT_EQ(p, end);
  Xfree(data);
  return hosts;
}

// A client on one end of a local socket pair, as the transport would make
// it: the peer's credentials are this process's.
class LocalConnection {
 public:
  explicit LocalConnection(ClientPtr client) : client_(client) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_), 0);
    address_.sun_family = AF_UNIX;
    trans_.family = AF_UNIX;
    trans_.fd = fds_[0];
    trans_.peeraddr = reinterpret_cast<char*>(&address_);
    trans_.peeraddrlen = sizeof address_;
    connection_.fd = fds_[0];
    connection_.trans_conn = &trans_;
    client->connection = &connection_;
  }
  ~LocalConnection() {
    client_->connection = nullptr;
    close(fds_[0]);
    close(fds_[1]);
  }
  LocalConnection(const LocalConnection&) = delete;
  LocalConnection& operator=(const LocalConnection&) = delete;

  const sockaddr* peer() const { return reinterpret_cast<const sockaddr*>(&address_); }
  int peerLength() const { return sizeof address_; }

 private:
  ClientPtr client_;
  int fds_[2] = {-1, -1};
  sockaddr_un address_{};
  TransportConnection trans_{};
  ClientConnection connection_{};
};

class HostAccess : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    defeatAccessControl = false;
    UsingXdmcp = false;
    LocalHostRequested = false;
    HostsFileDir = dir_.path().c_str();
    ResetHosts("7");
    client_ = NewClient(1);
  }
  void TearDown() override {
    HostsFileDir = "/etc";
    defeatAccessControl = false;
    ResetHosts("7");
    FakeClients::TearDown();
  }

  TempDir dir_;
  ClientPtr client_ = nullptr;
};

// ---- The hosts file -------------------------------------------------------------

TEST_F(HostAccess, HostsFileLines) {
  const std::string myUid = "#" + std::to_string(getuid());
  WriteFile(dir_ / "X7.hosts",
            "# a comment line\n"
            "LoCaL:\n"
            "si:localuser:" + myUid + "\n"
            "si:hostname:build-01.example\n"
            "si:hostname\n"            // no value: no type accepts it
            "si:nosuchtype:x\n"        // unknown type
            "si:hostname:bad..name\n"  // invalid value
            "somehost.example\n"       // network names are not read
            "#local:\n");
  ResetHosts("7");
  EXPECT_TRUE(LocalHostRequested);
  EXPECT_FALSE(LocalHostEnabled);  // asked for, but not by itself switched on
  const std::vector<std::pair<int, Address>> expected = {
      {FamilyServerInterpreted, Si("hostname", "build-01.example")},
      {FamilyServerInterpreted, Si("localuser", myUid)},
      {FamilyLocalHost, ""},
  };
  EXPECT_EQ(Hosts(), expected);
}

TEST_F(HostAccess, LongHostsFileLinesAreReadInPieces) {
  // The second piece of an over-long line is a line of its own.
  WriteFile(dir_ / "X7.hosts", std::string(119, 'x') + "local:\n");
  ResetHosts("7");
  EXPECT_TRUE(LocalHostRequested);
}

TEST_F(HostAccess, ResetRestoresDefaultsAndForgetsRequests) {
  ASSERT_EQ(AddHost(nullptr, FamilyServerInterpreted, 11, Si("hostname", "ab").data()), Success);
  ASSERT_EQ(ChangeAccessControl(nullptr, 0), Success);
  EnableLocalHost();
  ResetHosts("7");
  EXPECT_TRUE(Hosts().empty());
  EXPECT_TRUE(AccessEnabled);
  EXPECT_FALSE(LocalHostEnabled);
  defeatAccessControl = true;
  ResetHosts("7");
  EXPECT_FALSE(AccessEnabled);
}

struct FatalExit {
  std::string message;
};
[[noreturn]] void ThrowFatal(const char* message) { throw FatalExit{message}; }

TEST_F(HostAccess, OverlongDisplayNameIsFatal) {
  SetFatalHookForTesting(ThrowFatal);
  const std::string name(1013, '1');
  StderrCapture quiet;
  try {
    ResetHosts(name.c_str());
    ADD_FAILURE() << "no fatal error";
  } catch (const FatalExit& e) {
    // The message may be cut at the log's line length.
    EXPECT_EQ(e.message.rfind("Display name `111", 0), 0u) << e.message;
  }
  SetFatalHookForTesting(nullptr);
  ResetHosts(std::string(1012, '1').c_str());  // the longest accepted
}

// ---- AddHost and RemoveHost -------------------------------------------------------

TEST_F(HostAccess, AddHostRefusesOtherFamilies) {
  struct Case {
    int family;
    Address address;
    XID errorValue;
  } cases[] = {
      {FamilyInternet, Address(4, '\x7f'), 4},  // network families: the length
      {FamilyDECnet, "ab", 2},
      {FamilyChaos, "abc", 3},
      {6, "abcd", 6},                          // unknown families: the family
      {FamilyLocal, "", FamilyLocal},
      {FamilyServerInterpreted, "hostname", 8},  // no separator: the length
      {FamilyServerInterpreted, Si("hostname", "a_b"), 12},
      {FamilyServerInterpreted, Si("martian", "x"), 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    client_->errorValue = 0;
    EXPECT_EQ(AddHost(client_, c.family, c.address.size(), c.address.data()), BadAccess);  // not local
    EXPECT_EQ(AddHost(nullptr, c.family, c.address.size(), c.address.data()), BadValue);
    defeatAccessControl = true;  // anybody may change the list
    EXPECT_EQ(AddHost(client_, c.family, c.address.size(), c.address.data()), BadValue);
    EXPECT_EQ(client_->errorValue, c.errorValue);
    EXPECT_EQ(RemoveHost(client_, c.family, c.address.size(), c.address.data()), BadValue);
    defeatAccessControl = false;
  }
  EXPECT_TRUE(Hosts().empty());
}

TEST_F(HostAccess, AddHostKeepsOneEntryAndRemoveHostAlwaysSucceeds) {
  const Address a = Si("hostname", "a.example");
  const Address b = Si("localgroup", "#0");
  EXPECT_EQ(AddHost(nullptr, FamilyServerInterpreted, a.size(), a.data()), Success);
  EXPECT_EQ(AddHost(nullptr, FamilyServerInterpreted, b.size(), b.data()), Success);
  EXPECT_EQ(AddHost(nullptr, FamilyServerInterpreted, a.size(), a.data()), Success);
  EXPECT_EQ(Hosts(), (std::vector<std::pair<int, Address>>{{5, b}, {5, a}}));
  EXPECT_EQ(RemoveHost(nullptr, FamilyServerInterpreted, a.size(), a.data()), Success);
  EXPECT_EQ(RemoveHost(nullptr, FamilyServerInterpreted, a.size(), a.data()), Success);  // no longer there
  EXPECT_EQ(Hosts(), (std::vector<std::pair<int, Address>>{{5, b}}));
}

TEST_F(HostAccess, LocalHostFamilySwitchesLocalAccess) {
  EXPECT_EQ(AddHost(nullptr, FamilyLocalHost, 0, ""), Success);
  EXPECT_TRUE(LocalHostEnabled);
  EXPECT_EQ(Hosts(), (std::vector<std::pair<int, Address>>{{FamilyLocalHost, ""}}));
  EXPECT_EQ(RemoveHost(nullptr, FamilyLocalHost, 0, ""), Success);
  EXPECT_FALSE(LocalHostEnabled);
  EXPECT_TRUE(Hosts().empty());
}

TEST_F(HostAccess, ListHostsBodyIsPadded) {
  const Address a = Si("hostname", "abc");  // 12 bytes
  const Address b = Si("hostname", "ab");   // 11 bytes, 1 byte of padding
  ASSERT_EQ(AddHost(nullptr, 5, a.size(), a.data()), Success);
  ASSERT_EQ(AddHost(nullptr, 5, b.size(), b.data()), Success);
  void* data = nullptr;
  int count = 0, length = 0;
  bool enabled = false;
  ASSERT_EQ(GetHosts(&data, &count, &length, &enabled), Success);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(length, 4 + 12 + 4 + 12);
  EXPECT_TRUE(enabled);
  const auto* bytes = static_cast<const unsigned char*>(data);
  EXPECT_EQ(bytes[0], 5);
  EXPECT_EQ(bytes[15], 0);  // padding
  Xfree(data);
  ChangeAccessControl(nullptr, 0);
  ResetHosts("7");
  ASSERT_EQ(GetHosts(&data, &count, &length, &enabled), Success);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(length, 0);
}

// ---- Server-interpreted values ---------------------------------------------------------

TEST_F(HostAccess, HostnameValues) {
  struct Case {
    std::string value;
    bool valid;
  } cases[] = {
      {"a", true},        {"a.b", true},   {"a-b", true},  {"a--b", true}, {"a:b", true},
      {":.x", true},      {"a.", true},    {"a-", true},   {"", false},    {".a", false},
      {"-a", false},      {"a..b", false}, {"a.-b", false}, {"a_b", false}, {"a b", false},
      {std::string(1024, 'h'), true},      {std::string(1025, 'h'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Address address = Si("hostname", c.value);
    const int expected = c.valid ? static_cast<int>(address.size()) : -1;
    EXPECT_EQ(siCheckAddr(address.data(), static_cast<int>(address.size())), expected);
  }
}

TEST_F(HostAccess, LocalUserAndGroupValues) {
  struct Case {
    std::string type;
    std::string value;
    bool valid;
  } cases[] = {
      {"localuser", "root", true},     {"localuser", "#0", true},        {"localuser", "#0x1f5", true},
      {"localuser", "#0755", true},    {"localuser", "#501", true},      {"localuser", "#", false},
      {"localuser", "#x", false},      {"localuser", "", false},         {"localuser", "no-such-user-hw", false},
      {"localgroup", "root", true},    {"localgroup", "#0", true},       {"localgroup", "no-such-group-hw", false},
      {"localuser", std::string("ro\0ot", 5), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + ":" + c.value);
    const Address address = Si(c.type, c.value);
    const int expected = c.valid ? static_cast<int>(address.size()) : -1;
    EXPECT_EQ(siCheckAddr(address.data(), static_cast<int>(address.size())), expected);
  }
  // A separator must lie within the given length.
  EXPECT_EQ(siCheckAddr("localuser", 9), -1);
}

TEST_F(HostAccess, ReRegisteringATypeReplacesItsProcedures) {
  auto never = [](const char*, int, void*) { return -1; };
  auto match = [](int, const void*, int, const char*, int, ClientPtr, void*) { return true; };
  ASSERT_EQ(siTypeAdd("hostname", match, never, nullptr), Success);
  const Address a = Si("hostname", "abc");
  EXPECT_EQ(siCheckAddr(a.data(), static_cast<int>(a.size())), -1);
  EXPECT_EQ(siTypeAdd(nullptr, match, never, nullptr), BadValue);
  EXPECT_EQ(siTypeAdd("x", nullptr, never, nullptr), BadValue);
  ResetHosts("7");  // registers the server's own again
  EXPECT_EQ(siCheckAddr(a.data(), static_cast<int>(a.size())), static_cast<int>(a.size()));
}

// ---- Who may connect ----------------------------------------------------------------

TEST_F(HostAccess, LocalUserEntryAdmitsThatUserOnly) {
  LocalConnection conn(client_);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);

  const Address other = Si("localuser", "#" + std::to_string(getuid() + 1));
  ASSERT_EQ(AddHost(nullptr, 5, other.size(), other.data()), Success);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);

  const Address mine = Si("localuser", "#" + std::to_string(getuid()));
  ASSERT_EQ(AddHost(nullptr, 5, mine.size(), mine.data()), Success);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 0);
  EXPECT_EQ(InvalidHost(nullptr, 0, client_), 0);  // an empty address is local too
  ASSERT_EQ(RemoveHost(nullptr, 5, mine.size(), mine.data()), Success);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);
}

TEST_F(HostAccess, LocalGroupEntryAdmitsThatGroup) {
  LocalConnection conn(client_);
  const Address mine = Si("localgroup", "#" + std::to_string(getgid()));
  ASSERT_EQ(AddHost(nullptr, 5, mine.size(), mine.data()), Success);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 0);
}

TEST_F(HostAccess, EntriesNeedTheClientsCredentials) {
  const Address mine = Si("localuser", "#" + std::to_string(getuid()));
  ASSERT_EQ(AddHost(nullptr, 5, mine.size(), mine.data()), Success);
  // No connection: no credentials, no match.
  EXPECT_EQ(InvalidHost(nullptr, 0, client_), 1);
  EXPECT_EQ(InvalidHost(nullptr, 0, nullptr), 1);
}

TEST_F(HostAccess, HostnameEntryNeverMatchesALocalClient) {
  LocalConnection conn(client_);
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  const Address host = Si("hostname", name);
  ASSERT_EQ(AddHost(nullptr, 5, host.size(), host.data()), Success);
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);
}

TEST_F(HostAccess, LocalAccessAndDisabledControl) {
  LocalConnection conn(client_);
  sockaddr_in inet{};
  inet.sin_family = AF_INET;
  const auto* network = reinterpret_cast<const sockaddr*>(&inet);

  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);
  EnableLocalHost();
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 0);
  EXPECT_EQ(InvalidHost(network, sizeof inet, client_), 1);  // local access is for local peers
  DisableLocalHost();
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 1);

  ASSERT_EQ(ChangeAccessControl(nullptr, 0), Success);
  EXPECT_FALSE(GetAccessControl());
  EXPECT_EQ(InvalidHost(conn.peer(), conn.peerLength(), client_), 0);
  EXPECT_EQ(InvalidHost(network, sizeof inet, client_), 0);  // every peer
  ASSERT_EQ(ChangeAccessControl(nullptr, 1), Success);
  EXPECT_TRUE(GetAccessControl());
}

TEST_F(HostAccess, LocalAccessUnderXdmcpAndWhenRequested) {
  AccessUsingXdmcp();
  EnableLocalHost();
  EXPECT_FALSE(LocalHostEnabled);  // the display manager decides
  UsingXdmcp = false;

  WriteFile(dir_ / "X7.hosts", "local:\n");
  ResetHosts("7");
  EnableLocalHost();
  DisableLocalHost();
  EXPECT_TRUE(LocalHostEnabled);  // the hosts file asked for it
}

// ---- Local clients and changes of access ---------------------------------------------------

TEST_F(HostAccess, LocalClientAndCredentials) {
  int uid = -1, gid = -1;
  EXPECT_FALSE(LocalClient(client_));  // no connection
  EXPECT_EQ(LocalClientCred(client_, &uid, &gid), -1);
  EXPECT_EQ(LocalClientCred(nullptr, &uid, &gid), -1);
  {
    LocalConnection conn(client_);
    EXPECT_TRUE(LocalClient(client_));
    int* groups = reinterpret_cast<int*>(1);
    int nGroups = 7;
    ASSERT_EQ(LocalClientCredAndGroups(client_, &uid, &gid, &groups, &nGroups), 0);
    EXPECT_EQ(uid, static_cast<int>(getuid()));
    EXPECT_EQ(gid, static_cast<int>(getgid()));
    EXPECT_EQ(groups, nullptr);
    EXPECT_EQ(nGroups, 0);

    // A local client may change access; an untrusted one may not.
    EXPECT_EQ(ChangeAccessControl(client_, 0), Success);
    EXPECT_EQ(ChangeAccessControl(client_, 1), Success);
    client_->trustLevel = XSecurityClientUntrusted;
    EXPECT_FALSE(LocalClient(client_));
    EXPECT_EQ(ChangeAccessControl(client_, 0), BadAccess);
    const Address a = Si("hostname", "x");
    EXPECT_EQ(AddHost(client_, 5, a.size(), a.data()), BadAccess);
    EXPECT_EQ(RemoveHost(client_, 5, a.size(), a.data()), BadAccess);
    defeatAccessControl = true;  // "-ac": anybody may
    EXPECT_EQ(AddHost(client_, 5, a.size(), a.data()), Success);
    client_->trustLevel = XSecurityClientTrusted;
  }
  EXPECT_TRUE(AccessEnabled);
}

TEST_F(HostAccess, UntrustedChangeIsAuditedAtLevelFour) {
  LocalConnection conn(client_);
  client_->trustLevel = XSecurityClientUntrusted;
  for (int level : {1, 4}) {
    auditTrailLevel = level;
    StderrCapture capture;
    EXPECT_EQ(ChangeAccessControl(client_, 0), BadAccess);
    const std::string text = capture.Take();
    const bool audited = text.find("client 1 attempted to change host access") != std::string::npos;
    EXPECT_EQ(audited, level >= 4) << text;
  }
  auditTrailLevel = 1;
  client_->trustLevel = XSecurityClientTrusted;
}

TEST_F(HostAccess, ForEachHostInFamilyStopsAtTrue) {
  const Address a = Si("hostname", "a"), b = Si("hostname", "b");
  ASSERT_EQ(AddHost(nullptr, 5, a.size(), a.data()), Success);
  ASSERT_EQ(AddHost(nullptr, 5, b.size(), b.data()), Success);
  ASSERT_EQ(AddHost(nullptr, FamilyLocalHost, 0, ""), Success);
  std::vector<Address> seen;
  auto visit = [](const unsigned char* addr, int16_t len, void* closure) {
    auto* list = static_cast<std::vector<Address>*>(closure);
    list->emplace_back(reinterpret_cast<const char*>(addr), len);
    return list->size() == 1;
  };
  EXPECT_TRUE(ForEachHostInFamily(5, visit, &seen));
  EXPECT_EQ(seen, std::vector<Address>{b});
  seen.clear();
  EXPECT_FALSE(ForEachHostInFamily(FamilyInternet, visit, &seen));
  EXPECT_TRUE(seen.empty());
}

}  // namespace
