// XDM-AUTHORIZATION-1 (keys, authenticators, the time window and replay
// refusal) and XDM-AUTHENTICATION-1 (the "-cookie" key, the Request proof,
// the Accept check and the hand-over of a key).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "os/auth.h"
#include "os/os.h"
#include "fake_clients.h"

#define HASXDMAUTH 1
#include <X11/Xdmcp.h>

namespace {

using Key = std::array<unsigned char, 8>;

const std::string kXdm = "XDM-AUTHORIZATION-1";
constexpr Key kRho = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
constexpr Key kKey = {0x00, 0x9a, 0x4b, 0x3c, 0x2d, 0x1e, 0x0f, 0x70};
constexpr Key kOtherKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};

std::string Bytes(const Key& k) { return std::string(reinterpret_cast<const char*>(k.data()), k.size()); }
Key KeyOf(const unsigned char* p) {
  Key k;
  std::memcpy(k.data(), p, k.size());
  return k;
}

struct Plain {
  Key rho = kRho;
  std::array<unsigned char, 6> client = {10, 0, 0, 1, 0x17, 0x70};
  int64_t time = std::time(nullptr);
  std::array<unsigned char, 6> tail = {};
};

// The 24-byte authenticator a client sends, encrypted with its key.
std::string Authenticator(const Plain& p, const Key& key = kKey) {
  unsigned char plain[24];
  std::memcpy(plain, p.rho.data(), 8);
  std::memcpy(plain + 8, p.client.data(), 6);
  const auto t = static_cast<uint32_t>(p.time);
  plain[14] = static_cast<unsigned char>(t >> 24);
  plain[15] = static_cast<unsigned char>(t >> 16);
  plain[16] = static_cast<unsigned char>(t >> 8);
  plain[17] = static_cast<unsigned char>(t);
  std::memcpy(plain + 18, p.tail.data(), 6);
  unsigned char out[24];
  Key k = key;
  XdmcpWrap(plain, k.data(), out, sizeof out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

class XdmAuthorization : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    XdmResetCookie();
  }
  void TearDown() override {
    XdmResetCookie();
    FakeClients::TearDown();
  }

  XID Add(const std::string& data) {
    const XID id = FakeClientID(0);
    return XdmAddCookie(static_cast<uint16_t>(data.size()), data.data(), id) ? id : AuthNoMatch;
  }
  XID Check(const std::string& data) {
    reason_ = "(untouched)";
    return XdmCheckCookie(static_cast<uint16_t>(data.size()), data.data(), nullptr, &reason_);
  }

  const char* reason_ = nullptr;
};

TEST_F(XdmAuthorization, KeyLengthsAndFirstKeyByte) {
  Key badKey = kKey;
  badKey[0] = 1;
  struct Case {
    std::string data;
    bool added;
  } cases[] = {
      {Bytes(kRho) + Bytes(kKey), true},
      {Bytes(kRho) + Bytes(badKey), false},  // key byte 8 must be 0
      {Bytes(kKey), true},                   // rho is the server's
      {Bytes(badKey), false},
      {"", false},
      {std::string(7, '\0'), false},
      {std::string(15, '\0'), false},
      {std::string(24, '\0'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data.size());
    EXPECT_EQ(Add(c.data) != AuthNoMatch, c.added);
  }
}

TEST_F(XdmAuthorization, AcceptsOnceAndRefusesTheReplay) {
  const XID id = Add(Bytes(kRho) + Bytes(kKey));
  Plain p;
  const std::string auth = Authenticator(p);
  EXPECT_EQ(Check(auth), id) << reason_;
  EXPECT_EQ(Check(auth), AuthNoMatch);
  EXPECT_STREQ(reason_, "XDM authorization key matches an existing client!");

  // Another client identity or time stamp is another authenticator.
  Plain other = p;
  other.client[5] ^= 1;
  EXPECT_EQ(Check(Authenticator(other)), id) << reason_;
  Plain later = p;
  later.time += 1;
  EXPECT_EQ(Check(Authenticator(later)), id) << reason_;
}

TEST_F(XdmAuthorization, RefusalReasons) {
  const XID id = Add(Bytes(kRho) + Bytes(kKey));
  ASSERT_EQ(Check(Authenticator(Plain{})), id) << reason_;  // sets the common clock if nothing has

  Plain wrongRho;
  wrongRho.rho[0] ^= 0xff;
  Plain tail;
  tail.tail[5] = 1;
  // A minute past the 20-minute window each way: a loaded machine may take
  // seconds between making the authenticator and checking it.
  Plain late;
  late.time += 1260;
  Plain early;
  early.time -= 1260;
  struct Case {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"rho", Authenticator(wrongRho), "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)"},
      {"wrong key", Authenticator(Plain{}, kOtherKey), "Invalid XDM-AUTHORIZATION-1 key (failed key comparison)"},
      {"tail", Authenticator(tail), "Invalid XDM-AUTHORIZATION-1 key (failed NULL check)"},
      {"late", Authenticator(late), "Excessive XDM-AUTHORIZATION-1 time offset"},
      {"early", Authenticator(early), "Excessive XDM-AUTHORIZATION-1 time offset"},
      {"32 bytes", Authenticator(Plain{}) + std::string(8, '\0'), "Bad XDM authorization key length"},
      {"20 bytes", std::string(20, 'x'), "(untouched)"},
      {"empty", "", "(untouched)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Check(c.data), AuthNoMatch);
    EXPECT_STREQ(reason_, c.reason);
  }
}

TEST_F(XdmAuthorization, NoKeysNoReason) {
  EXPECT_EQ(Check(Authenticator(Plain{})), AuthNoMatch);
  EXPECT_STREQ(reason_, "(untouched)");
  EXPECT_EQ(Check(std::string(32, 'x')), AuthNoMatch);
  EXPECT_STREQ(reason_, "(untouched)");
}

TEST_F(XdmAuthorization, EveryKeyIsTriedNewestFirst) {
  const XID older = Add(Bytes(kRho) + Bytes(kKey));
  const XID newer = Add(Bytes(kRho) + Bytes(kOtherKey));
  Plain p;
  EXPECT_EQ(Check(Authenticator(p, kKey)), older) << reason_;
  p.client[0] = 99;
  EXPECT_EQ(Check(Authenticator(p, kOtherKey)), newer) << reason_;
}

TEST_F(XdmAuthorization, EightByteKeyUsesTheServersRho) {
  XdmAuthenticationSetKey("0x0102030405060708", 18);  // also makes the server's rho
  const Key serverRho = KeyOf(XdmAuthenticationRho());
  const XID id = Add(Bytes(kKey));
  Plain p;
  p.rho = serverRho;
  EXPECT_EQ(Check(Authenticator(p)), id) << reason_;

  uint16_t length = 0;
  char* data = nullptr;
  ASSERT_EQ(XdmFromID(id, &length, &data), 1);
  EXPECT_EQ(std::string(data, length), Bytes(serverRho) + Bytes(kKey));
  EXPECT_EQ(XdmFromID(id + 1, &length, &data), 0);
  EXPECT_EQ(XdmRemoveCookie(8, reinterpret_cast<const char*>(kOtherKey.data())), 0);
  EXPECT_EQ(XdmRemoveCookie(8, reinterpret_cast<const char*>(kKey.data())), 1);
  EXPECT_EQ(XdmFromID(id, &length, &data), 0);
}

TEST_F(XdmAuthorization, ToIDDoesNotRemember) {
  const XID id = Add(Bytes(kRho) + Bytes(kKey));
  Plain p;
  p.client[1] = 42;
  const std::string auth = Authenticator(p);
  EXPECT_EQ(XdmToID(static_cast<uint16_t>(auth.size()), auth.data()), id);
  EXPECT_EQ(XdmToID(static_cast<uint16_t>(auth.size()), auth.data()), id);
  EXPECT_EQ(Check(auth), id) << reason_;
  EXPECT_EQ(XdmToID(static_cast<uint16_t>(auth.size()), auth.data()), AuthNoMatch);  // now a replay
  EXPECT_EQ(XdmToID(20, std::string(20, 'x').data()), AuthNoMatch);
}

TEST_F(XdmAuthorization, RemoveUnlinksOnlyThatKey) {
  const std::string a = Bytes(kRho) + Bytes(kKey);
  const std::string b = Bytes(kRho) + Bytes(kOtherKey);
  Key rho2 = kRho;
  rho2[7] = 0;
  const std::string c = Bytes(rho2) + Bytes(kKey);
  const XID ida = Add(a), idb = Add(b), idc = Add(c);
  EXPECT_EQ(XdmRemoveCookie(16, b.data()), 1);
  EXPECT_EQ(XdmRemoveCookie(16, b.data()), 0);
  EXPECT_EQ(XdmRemoveCookie(12, b.data()), 0);
  uint16_t length;
  char* data;
  EXPECT_EQ(XdmFromID(ida, &length, &data), 1);
  EXPECT_EQ(XdmFromID(idb, &length, &data), 0);
  EXPECT_EQ(XdmFromID(idc, &length, &data), 1);
}

TEST_F(XdmAuthorization, ResetForgetsKeysAndRememberedClients) {
  const std::string key = Bytes(kRho) + Bytes(kKey);
  Add(key);
  Plain p;
  p.client[2] = 7;
  const std::string auth = Authenticator(p);
  ASSERT_NE(Check(auth), AuthNoMatch) << reason_;
  XdmResetCookie();
  EXPECT_EQ(Check(auth), AuthNoMatch);
  const XID id = Add(key);
  EXPECT_EQ(Check(auth), id) << reason_;
}

// The first authenticator that passes the key checks sets the common
// clock for the whole run: run in a fresh process.
TEST_F(XdmAuthorization, FirstAuthenticatorSetsTheClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const XID id = Add(Bytes(kRho) + Bytes(kKey));
        Plain ahead;
        ahead.time += 5000;  // a client whose clock is far ahead
        if (Check(Authenticator(ahead)) != id) std::exit(1);
        Plain ahead2 = ahead;
        ahead2.time += 1100;
        if (Check(Authenticator(ahead2)) != id) std::exit(2);
        Plain local;  // our own clock is now out of the window
        if (Check(Authenticator(local)) != AuthNoMatch) std::exit(3);
        if (std::strcmp(reason_, "Excessive XDM-AUTHORIZATION-1 time offset") != 0) std::exit(4);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// ---- XDM-AUTHENTICATION-1 --------------------------------------------------------

TEST(XdmAuthentication, CookieOptionGivesThePrivateKey) {
  struct Case {
    std::string cookie;
    Key key;
  } cases[] = {
      {"0xabcd", {0xab, 0xcd, 0, 0, 0, 0, 0, 0}},
      {"0XaBcD", {0xab, 0xcd, 0, 0, 0, 0, 0, 0}},
      {"0x0102030405060708", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"0x01020304050607089a", {1, 2, 3, 4, 5, 6, 7, 8}},  // 16 digits at most
      {"0x123", {0x12, 0, 0, 0, 0, 0, 0, 0}},               // a final odd digit is ignored
      {"0x12zz34", {0x12, 0, 0, 0, 0, 0, 0, 0}},            // stops at a non-digit
      {"0x", {0, 0, 0, 0, 0, 0, 0, 0}},
      {"abc", {0, 'a', 'b', 'c', 0, 0, 0, 0}},
      {"abcdefghij", {0, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}},  // seven at most
      {"", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cookie);
    XdmAuthenticationSetKey(c.cookie.c_str(), static_cast<int>(c.cookie.size()));
    EXPECT_EQ(KeyOf(XdmAuthenticationPrivateKey()), c.key);
  }
  // Only the given length is read.
  XdmAuthenticationSetKey("0x1234", 4);
  EXPECT_EQ(KeyOf(XdmAuthenticationPrivateKey()), (Key{0x12, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(XdmAuthentication, RequestProofAndAcceptCheck) {
  XdmAuthenticationSetKey("0x0011223344556677", 18);
  const Key key = KeyOf(XdmAuthenticationPrivateKey());
  const Key rho = KeyOf(XdmAuthenticationRho());
  const Key rho2 = (XdmAuthenticationSetKey("0x0011223344556677", 18), KeyOf(XdmAuthenticationRho()));
  EXPECT_NE(rho, rho2);  // a fresh rho each time

  ARRAY8 out{};
  ASSERT_TRUE(XdmAuthenticationGenerator(nullptr, &out, REQUEST));
  ASSERT_EQ(out.length, 8);
  unsigned char plain[8];
  Key k = key;
  XdmcpUnwrap(out.data, k.data(), plain, 8);
  EXPECT_EQ(KeyOf(plain), rho2);
  XdmcpDisposeARRAY8(&out);
  ASSERT_TRUE(XdmAuthenticationGenerator(nullptr, &out, MANAGE));
  EXPECT_EQ(out.length, 0);

  // The manager answers rho + 1, encrypted.
  auto answer = [&](Key value, int length) {
    XdmcpIncrementKey(reinterpret_cast<XdmAuthKeyPtr>(value.data()));
    ARRAY8 in{};
    XdmcpAllocARRAY8(&in, length);
    std::memset(in.data, 0, static_cast<size_t>(length));
    XdmcpWrap(value.data(), k.data(), in.data, 8);
    return in;
  };
  ARRAY8 in = answer(rho2, 8);
  EXPECT_TRUE(XdmAuthenticationValidator(nullptr, &in, ACCEPT));
  XdmcpDisposeARRAY8(&in);
  in = answer(rho2, 8);
  EXPECT_FALSE(XdmAuthenticationValidator(nullptr, &in, DECLINE));
  XdmcpDisposeARRAY8(&in);
  in = answer(rho, 8);  // the old rho
  EXPECT_FALSE(XdmAuthenticationValidator(nullptr, &in, ACCEPT));
  XdmcpDisposeARRAY8(&in);
  in = answer(rho2, 16);
  EXPECT_FALSE(XdmAuthenticationValidator(nullptr, &in, ACCEPT));
  XdmcpDisposeARRAY8(&in);
  ARRAY8 odd{};
  XdmcpAllocARRAY8(&odd, 5);
  std::memset(odd.data, 1, 5);
  EXPECT_FALSE(XdmAuthenticationValidator(nullptr, &odd, ACCEPT));
  XdmcpDisposeARRAY8(&odd);
  ARRAY8 empty{};
  EXPECT_FALSE(XdmAuthenticationValidator(nullptr, &empty, ACCEPT));
}

class XdmHandOver : public XdmAuthorization {};

TEST_F(XdmHandOver, KeyFromTheManagerIsDecryptedAndAdded) {
  XdmAuthenticationSetKey("0x0011223344556677", 18);
  Key privateKey = KeyOf(XdmAuthenticationPrivateKey());
  const Key serverRho = KeyOf(XdmAuthenticationRho());
  // 16 bytes: the session key (first byte not yet 0) and 8 more bytes.
  unsigned char plain[16] = {0x5a, 1, 2, 3, 4, 5, 6, 7, 9, 9, 9, 9, 9, 9, 9, 9};
  unsigned char wrapped[16];
  XdmcpWrap(plain, privateKey.data(), wrapped, 16);
  ASSERT_TRUE(XdmAuthenticationAddAuth(static_cast<int>(kXdm.size()), kXdm.c_str(), 16,
                                       reinterpret_cast<char*>(wrapped)));
  Key sessionKey = KeyOf(plain);
  sessionKey[0] = 0;
  Plain p;
  p.rho = serverRho;
  EXPECT_NE(Check(Authenticator(p, sessionKey)), AuthNoMatch) << reason_;
  // The same 16 bytes from elsewhere are rho and key, and the key's first
  // byte must already be 0.
  EXPECT_EQ(Add(std::string(reinterpret_cast<const char*>(plain), 16)), AuthNoMatch);
  EXPECT_FALSE(XdmAuthenticationAddAuth(static_cast<int>(kXdm.size()), kXdm.c_str(), 0, nullptr));
}

}  // namespace
