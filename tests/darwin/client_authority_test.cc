// The authority the back end hands the product's own clients: the file the
// server reads (XAUTHORITY at the start, "-auth" after it), or, when none
// is read and a display manager decides who connects, a cookie the server
// grants them in a private file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "os/access.h"
#include "os/auth.h"
#include "os/cmdline.h"
#include "os/os.h"
#include "programs/Xserver/hw/darwin/darwinAuthority.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "support/server_harness.h"

namespace {

constexpr char kMit[] = "MIT-MAGIC-COOKIE-1";

void Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hearthway");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  ProcessCommandLine(static_cast<int>(argv.size()), argv.data());
}

void SetXauthority(const char* value) {
  if (value)
    setenv("XAUTHORITY", value, 1);
  else
    unsetenv("XAUTHORITY");
}

TEST(ClientAuthority, IsTheFileTheServerReadsTheLaterNameWinning) {
  UsingXdmcp = false;
  struct Case {
    const char* xauthority;  // at the start
    std::vector<std::string> args;
    const char* file;
  };
  const Case cases[] = {
      {nullptr, {}, ""},
      {"/from/the/environment", {}, "/from/the/environment"},
      {nullptr, {"-auth", "/from/the/option"}, "/from/the/option"},
      {"/from/the/environment", {"-auth", "/from/the/option"}, "/from/the/option"},
      {nullptr, {"-auth", "/first", "-auth", "/second"}, "/second"},
  };
  for (const Case& c : cases) {
    SetXauthority(c.xauthority);
    Parse(c.args);
    DarwinGrantClientAuthorization();
    EXPECT_EQ(DarwinClientAuthorityFile(), c.file) << (c.xauthority ? c.xauthority : "(no XAUTHORITY)") << " "
                                                   << c.args.size() << " arguments";
  }
  SetXauthority(nullptr);
}

// "xauth nlist" of the file: family, address, display number, protocol and
// data, in hexadecimal.
std::vector<std::string> Fields(const std::string& file) {
  const hwtest::CommandResult r = hwtest::RunCommand({"xauth", "-f", file, "nlist"});
  EXPECT_EQ(r.exitCode(), 0) << r.err;
  std::vector<std::string> fields;
  std::string field;
  for (char ch : r.out) {
    if (ch == ' ' || ch == '\n') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field += ch;
    }
  }
  return fields;
}

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

bool Granted(const std::string& cookie) {
  return AuthorizationToID(sizeof kMit - 1, kMit, static_cast<unsigned short>(cookie.size()), cookie.data()) !=
         AuthNoMatch;
}

TEST(ClientAuthority, UnderADisplayManagerWithoutAFileIsACookieOfTheirOwnGrantedEveryGeneration) {
  display = const_cast<char*>("57");
  quartzHeadless = 0;
  defeatAccessControl = false;
  UsingXdmcp = true;
  SetXauthority(nullptr);
  Parse({});
  DarwinGrantClientAuthorization();
  const std::string file = DarwinClientAuthorityFile();
  ASSERT_FALSE(file.empty());
  const std::string folder = file.substr(0, file.rfind('/'));
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder of its own";
  ASSERT_EQ(lstat(file.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // One entry: any host, this display, a 16-byte cookie of the protocol.
  const std::vector<std::string> fields = Fields(file);
  ASSERT_EQ(fields.size(), 8u);  // the empty address gives no field
  EXPECT_EQ(fields[0], "ffff");
  EXPECT_EQ(fields[1], "0000");
  EXPECT_EQ(Unhex(fields[3]), "57");
  EXPECT_EQ(Unhex(fields[5]), kMit);
  EXPECT_EQ(fields[6], "0010");
  const std::string cookie = Unhex(fields[7]);
  ASSERT_EQ(cookie.size(), 16u);
  EXPECT_TRUE(Granted(cookie));

  // A reset forgets it; the next generation grants the same cookie again,
  // so the file stays good.
  ResetAuthorization();
  EXPECT_FALSE(Granted(cookie));
  DarwinGrantClientAuthorization();
  EXPECT_TRUE(Granted(cookie));
  EXPECT_EQ(DarwinClientAuthorityFile(), file);
  EXPECT_EQ(Fields(file), fields) << "written once";

  DarwinRemoveClientAuthority();
  EXPECT_NE(lstat(folder.c_str(), &st), 0) << "the file and its folder are gone";
  EXPECT_EQ(DarwinClientAuthorityFile(), "");
  ResetAuthorization();
}

TEST(ClientAuthority, NothingIsGrantedWhereTheFileOrTheHostListLetsTheClientsIn) {
  display = const_cast<char*>("58");
  struct Case {
    const char* name;
    bool xdmcp, defeated, headless;
    std::vector<std::string> args;
    const char* file;
  };
  const Case cases[] = {
      {"a display manager, and a file", true, false, false, {"-auth", "/the/file"}, "/the/file"},
      {"no display manager", false, false, false, {}, ""},
      {"access control off", true, true, false, {}, ""},
      {"the bare server, which starts no clients", true, false, true, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetXauthority(nullptr);
    Parse(c.args);
    UsingXdmcp = c.xdmcp;
    defeatAccessControl = c.defeated;
    quartzHeadless = c.headless;
    DarwinGrantClientAuthorization();
    EXPECT_EQ(DarwinClientAuthorityFile(), c.file);
    ResetAuthorization();
  }
  UsingXdmcp = false;
  defeatAccessControl = false;
  quartzHeadless = 0;
}

}  // namespace
