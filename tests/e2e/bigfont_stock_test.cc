// Stock clients and XFree86-Bigfont: the client library takes font metrics
// from it (from its shared segments, for a large font) and must print the
// same as without it; xdpyinfo lists it and DOUBLE-BUFFER where their
// registration puts them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/server_harness.h"

namespace hwtest {
namespace {

class BigfontStock : public SharedServerSuite {
 protected:
  static void SetUpTestSuite() {
    SharedServerSuite::SetUpTestSuite();
    ServerOptions options;
    options.args = {"-extension", "XFree86-Bigfont"};
    without_ = new ServerHarness(options);
    ASSERT_TRUE(without_->start()) << without_->error();
  }
  static void TearDownTestSuite() {
    delete without_;
    without_ = nullptr;
    SharedServerSuite::TearDownTestSuite();
  }

  static ServerHarness* without_;
};

ServerHarness* BigfontStock::without_ = nullptr;

TEST_F(BigfontStock, FontListingIsTheSameWithAndWithoutIt) {
  for (const char* font : {"fixed", "-misc-fixed-medium-r-semicondensed--13-120-75-75-c-60-iso10646-1"}) {
    SCOPED_TRACE(font);
    CommandResult with = server_->run({"xlsfonts", "-lll", "-fn", font});
    CommandResult plain = without_->run({"xlsfonts", "-lll", "-fn", font});
    ASSERT_EQ(with.exitCode(), 0) << with.describe() << with.err;
    ASSERT_EQ(plain.exitCode(), 0) << plain.describe() << plain.err;
    EXPECT_NE(with.out.find("character metrics:"), std::string::npos);
    EXPECT_TRUE(with.out == plain.out) << "the listings differ";
  }
  CommandResult absent = without_->run({"xdpyinfo", "-queryExtensions"});
  EXPECT_EQ(absent.out.find("XFree86-Bigfont"), std::string::npos);
}

// The opcodes follow the registration order.
TEST_F(BigfontStock, XdpyinfoListsThemInRegistrationOrder) {
  CommandResult r = server_->run({"xdpyinfo", "-queryExtensions"});
  ASSERT_EQ(r.exitCode(), 0) << r.describe() << r.err;
  std::map<std::string, int> opcodes;
  static const std::regex line(R"(^\s+(\S+)\s+\(opcode: ([0-9]+))");
  std::istringstream in(r.out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_search(text, m, line)) opcodes[m[1]] = std::stoi(m[2]);
  }
  ASSERT_TRUE(opcodes.count("DOUBLE-BUFFER")) << r.out;
  ASSERT_TRUE(opcodes.count("XFree86-Bigfont")) << r.out;
  const char* order[] = {"SHAPE",   "MIT-SHM",       "Extended-Visual-Information", "XTEST",   "BIG-REQUESTS",
                         "MIT-SUNDRY-NONSTANDARD",   "MIT-SCREEN-SAVER", "SYNC",     "XKEYBOARD", "XC-MISC",
                         "DOUBLE-BUFFER", "SECURITY", "TOG-CUP", "XFree86-Bigfont", "XFIXES", "RENDER", "RANDR",
                         "X-Resource",    "DAMAGE"};
  int last = 0;
  std::string lastName;
  for (const char* name : order) {
    auto it = opcodes.find(name);
    if (it == opcodes.end()) continue;
    EXPECT_GT(it->second, last) << name << " after " << lastName;
    last = it->second;
    lastName = name;
  }
}

}  // namespace
}  // namespace hwtest
