// The authority file and MIT-MAGIC-COOKIE-1: lazy reading and re-reading,
// what the file does to local access, the check of a connecting client's
// cookie, and the table operations that SECURITY and XDMCP use.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "os/access.h"
#include "os/auth.h"
#include "os/os.h"
#include "fake_clients.h"
#include "os_test_support.h"

// Last: its family macros would rename the server's own constants.
#include <X11/Xauth.h>

namespace {

struct Entry {
  std::string name;
  std::string data;
  std::string number = "0";
};

// Writes an authority file with libXau, the way xauth does.
void WriteAuthority(const std::string& path, const std::vector<Entry>& entries) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  for (const Entry& e : entries) {
    Xauth auth{};
    auth.family = FamilyLocal;
    std::string host = "somehost";
    auth.address = host.data();
    auth.address_length = static_cast<unsigned short>(host.size());
    std::string number = e.number, name = e.name, data = e.data;
    auth.number = number.data();
    auth.number_length = static_cast<unsigned short>(number.size());
    auth.name = name.data();
    auth.name_length = static_cast<unsigned short>(name.size());
    auth.data = data.data();
    auth.data_length = static_cast<unsigned short>(data.size());
    ASSERT_EQ(XauWriteAuth(f, &auth), 1);
  }
  std::fclose(f);
}

// Moves the file's modification time by whole seconds, as a later write
// would (the server compares whole seconds).
void SetMtime(const std::string& path, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

const std::string kMit = "MIT-MAGIC-COOKIE-1";
const std::string kCookieA = "0123456789abcdef";
const std::string kCookieB = "fedcba9876543210";

class AuthorityFile : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    HostsFileDir = dir_.path().c_str();
    ResetHosts("7");
    ResetAuthorization();
    path_ = dir_ / "authority";
    InitAuthorization(path_.c_str());
    // A first connection while the file does not exist yet: nothing is
    // loaded and no modification time is remembered from earlier tests.
    Check("", "");
  }
  void TearDown() override {
    ResetAuthorization();
    InitAuthorization(nullptr);
    HostsFileDir = "/etc";
    FakeClients::TearDown();
  }

  // The check a connecting client gets: its ID, or AuthNoMatch with the
  // reason in reason_.
  XID Check(const std::string& name, const std::string& data) {
    reason_ = nullptr;
    return CheckAuthorization(name.size(), name.data(), data.size(), data.data(), nullptr, &reason_);
  }
  bool Admits(const std::string& cookie) { return Check(kMit, cookie) != AuthNoMatch; }
  std::string Reason() const { return reason_ ? reason_ : "(none)"; }

  TempDir dir_;
  std::string path_;
  const char* reason_ = nullptr;
};

TEST_F(AuthorityFile, ReasonsForRefusal) {
  WriteAuthority(path_, {{kMit, kCookieA}});
  struct Case {
    std::string name, data, reason;
  } cases[] = {
      {"", "", "No protocol specified\n"},
      {"", kCookieA, "No protocol specified\n"},
      {kMit, kCookieB, "Invalid MIT-MAGIC-COOKIE-1 key"},
      {kMit, "", "Invalid MIT-MAGIC-COOKIE-1 key"},
      {kMit, kCookieA.substr(0, 15), "Invalid MIT-MAGIC-COOKIE-1 key"},
      {kMit + "X", kCookieA, "Protocol not supported by server\n"},
      {"MIT-MAGIC-COOKIE-", kCookieA, "Protocol not supported by server\n"},
      {"SUN-DES-1", kCookieA, "Protocol not supported by server\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.data);
    EXPECT_EQ(Check(c.name, c.data), AuthNoMatch);
    EXPECT_EQ(Reason(), c.reason);
  }
  EXPECT_NE(Check(kMit, kCookieA), AuthNoMatch);
}

TEST_F(AuthorityFile, EveryEntryOfAKnownProtocolCountsWhateverItsDisplay) {
  WriteAuthority(path_, {{kMit, kCookieA, "0"}, {kMit, kCookieB, "42"}});
  EXPECT_TRUE(Admits(kCookieA));
  EXPECT_TRUE(Admits(kCookieB));
  EXPECT_FALSE(LocalHostEnabled);
}

TEST_F(AuthorityFile, OnlyOtherProtocolsLeaveLocalAccessOn) {
  WriteAuthority(path_, {{"SUN-DES-1", "unix.0@example"}, {"MIT-KERBEROS-5", "x"}});
  EXPECT_FALSE(Admits(kCookieA));
  EXPECT_TRUE(LocalHostEnabled);
}

TEST_F(AuthorityFile, NoFileNameLeavesLocalAccessOn) {
  WriteAuthority(path_, {{kMit, kCookieA}});
  EXPECT_TRUE(Admits(kCookieA));
  EXPECT_FALSE(LocalHostEnabled);
  ResetAuthorization();
  InitAuthorization(nullptr);
  EXPECT_FALSE(Admits(kCookieA));
  EXPECT_TRUE(LocalHostEnabled);
}

// Whether an unreadable file turns local access on depends on whether any
// file was ever read with a usable entry: run in a fresh process.
TEST_F(AuthorityFile, UnreadableFileAfterAGoodOneKeepsLocalAccessOff) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child process runs the fixture again and leaves by exit, which
  // skips its destructors: it removes its own folder first.
  const auto leave = [this](int status) {
    std::error_code ec;
    std::filesystem::remove_all(dir_.path(), ec);
    std::exit(status);
  };
  EXPECT_EXIT(
      {
        if (!LocalHostEnabled) leave(1);  // nothing read yet: local clients may connect
        WriteAuthority(path_, {{kMit, kCookieA}});
        if (!Admits(kCookieA) || LocalHostEnabled) leave(2);
        ResetHosts("7");
        ResetAuthorization();
        InitAuthorization((dir_ / "missing").c_str());
        if (Admits(kCookieA) || LocalHostEnabled) leave(3);
        leave(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(AuthorityFile, LaterNameWins) {
  const std::string other = dir_ / "other";
  WriteAuthority(path_, {{kMit, kCookieA}});
  WriteAuthority(other, {{kMit, kCookieB}});
  InitAuthorization(other.c_str());
  EXPECT_TRUE(Admits(kCookieB));
  EXPECT_FALSE(Admits(kCookieA));
}

TEST_F(AuthorityFile, EntriesThatAreRefusedStillCount) {
  // An empty cookie is never added (it would match any client that sends
  // none), nor is an XDM key whose first byte is not 0; both still switch
  // local access off.
  WriteAuthority(path_, {{kMit, ""}, {"XDM-AUTHORIZATION-1", std::string(8, 'r') + std::string(8, 'k')}});
  EXPECT_FALSE(Admits(""));
  EXPECT_EQ(Reason(), "Invalid MIT-MAGIC-COOKIE-1 key");
  EXPECT_FALSE(LocalHostEnabled);
  unsigned short nameLength, dataLength;
  const char* name;
  char* data;
  for (XID id = 0; id < 64; id++)
    EXPECT_EQ(AuthorizationFromID(FakeClientID(0), &nameLength, &name, &dataLength, &data), 0);
}

TEST_F(AuthorityFile, ReadLazilyAndAgainWhenNewer) {
  WriteAuthority(path_, {{kMit, kCookieA}});
  const time_t base = std::time(nullptr) - 100;
  SetMtime(path_, base);
  EXPECT_TRUE(Admits(kCookieA));

  // A new cookie with the same time stamp is not seen ...
  WriteAuthority(path_, {{kMit, kCookieB}});
  SetMtime(path_, base);
  EXPECT_FALSE(Admits(kCookieB));
  // ... a newer time stamp makes the next connection read the file again;
  // cookies that left the file stay until the next reset.
  SetMtime(path_, base + 1);
  EXPECT_TRUE(Admits(kCookieB));
  EXPECT_TRUE(Admits(kCookieA));

  // A deleted file is tried once, and the cookies already added stay, with
  // local access still off.
  ASSERT_EQ(unlink(path_.c_str()), 0);
  EXPECT_TRUE(Admits(kCookieA));
  EXPECT_TRUE(Admits(kCookieB));
  EXPECT_FALSE(LocalHostEnabled);
}

TEST_F(AuthorityFile, ResetForgetsAndReadsAgain) {
  WriteAuthority(path_, {{kMit, kCookieA}});
  EXPECT_TRUE(Admits(kCookieA));
  ResetAuthorization();
  WriteAuthority(path_, {{kMit, kCookieB}});
  const time_t past = std::time(nullptr) - 1000;
  SetMtime(path_, past);  // older than the time stamp seen: read because of the reset
  EXPECT_TRUE(Admits(kCookieB));
  EXPECT_FALSE(Admits(kCookieA));
}

TEST_F(AuthorityFile, NotReadBetweenChangesOfTheFile) {
  WriteAuthority(path_, {{kMit, kCookieA}});
  SetMtime(path_, std::time(nullptr) - 50);
  EXPECT_TRUE(Admits(kCookieA));
  // An added cookie from elsewhere is kept, and an unchanged file is not
  // read again, so it adds no duplicates.
  ASSERT_EQ(RemoveAuthorization(kMit.size(), kMit.data(), kCookieA.size(), kCookieA.data()), 1);
  EXPECT_FALSE(Admits(kCookieA));
}

// ---- Table operations -----------------------------------------------------------

TEST_F(AuthorityFile, AddRemoveAndLookUp) {
  InitAuthorization(nullptr);
  EXPECT_EQ(AddAuthorization(kMit.size(), kMit.data(), kCookieA.size(), kCookieA.data()), 1);
  EXPECT_EQ(AddAuthorization(kMit.size(), kMit.data(), 0, ""), 0);  // empty cookie
  EXPECT_EQ(AddAuthorization(5, "OTHER", kCookieA.size(), kCookieA.data()), 0);
  EXPECT_EQ(AddAuthorization(19, "XC-QUERY-SECURITY-1", 1, "x"), 0);  // no Add procedure

  const XID id = AuthorizationToID(kMit.size(), kMit.data(), kCookieA.size(), kCookieA.data());
  ASSERT_NE(id, AuthNoMatch);
  EXPECT_EQ(Check(kMit, kCookieA), id);
  EXPECT_EQ(AuthorizationToID(kMit.size(), kMit.data(), kCookieB.size(), kCookieB.data()), AuthNoMatch);

  unsigned short nameLength = 0, dataLength = 0;
  const char* name = nullptr;
  char* data = nullptr;
  ASSERT_EQ(AuthorizationFromID(id, &nameLength, &name, &dataLength, &data), 1);
  EXPECT_EQ(std::string(name, nameLength), kMit);
  EXPECT_EQ(std::string(data, dataLength), kCookieA);
  EXPECT_EQ(AuthorizationFromID(id + 1000, &nameLength, &name, &dataLength, &data), 0);

  EXPECT_EQ(RemoveAuthorization(kMit.size(), kMit.data(), kCookieB.size(), kCookieB.data()), 0);
  EXPECT_EQ(RemoveAuthorization(kMit.size(), kMit.data(), kCookieA.size(), kCookieA.data()), 1);
  EXPECT_EQ(Check(kMit, kCookieA), AuthNoMatch);
}

TEST_F(AuthorityFile, GeneratedCookiesAreRandomAndAdded) {
  InitAuthorization(nullptr);
  std::vector<std::string> cookies;
  for (int i = 0; i < 3; i++) {
    unsigned length = 0;
    char* data = nullptr;
    const XID id = GenerateAuthorization(kMit.size(), kMit.data(), 3, "abc", &length, &data);
    ASSERT_NE(id, AuthNoMatch);
    ASSERT_EQ(length, 16u);
    cookies.emplace_back(data, length);
    EXPECT_EQ(Check(kMit, cookies.back()), id);
  }
  EXPECT_NE(cookies[0], cookies[1]);
  EXPECT_NE(cookies[1], cookies[2]);
  unsigned length;
  char* data;
  const std::string xdm = "XDM-AUTHORIZATION-1";
  EXPECT_EQ(GenerateAuthorization(xdm.size(), xdm.data(), 0, "", &length, &data), AuthNoMatch);
}

TEST(RandomData, MixesRandomBytesIntoTheBuffer) {
  std::vector<char> a(64, 0), b(64, 0);
  ASSERT_TRUE(GenerateRandomData(static_cast<int>(a.size()), a.data()));
  ASSERT_TRUE(GenerateRandomData(static_cast<int>(b.size()), b.data()));
  EXPECT_NE(a, b);
  EXPECT_NE(a, std::vector<char>(64, 0));
  // A large request comes in several pieces and fills every byte.
  std::vector<char> big(4096, 0);
  ASSERT_TRUE(GenerateRandomData(static_cast<int>(big.size()), big.data()));
  size_t zeros = 0;
  for (char c : big) zeros += c == 0;
  EXPECT_LT(zeros, 64u);  // about 16 expected
  EXPECT_TRUE(GenerateRandomData(0, nullptr));
}

TEST(ConstantTimeEqual, ComparesEveryByte) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"", "", true},
      {"abcdefgh", "abcdefgh", true},
      {"abcdefgh", "Xbcdefgh", false},
      {"abcdefgh", "abcdefgX", false},
      {std::string("a\0c", 3), std::string("a\0d", 3), false},
      {std::string(1, '\x80'), std::string(1, '\x00'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    EXPECT_EQ(AuthConstantTimeEqual(c.a.data(), c.b.data(), c.a.size()), c.equal);
  }
}

}  // namespace
