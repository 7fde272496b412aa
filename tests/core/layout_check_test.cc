// The layout check keeps the OS layer's includes of the device-independent
// layer to its named set: the real tree passes, a file that crosses the
// line is refused with its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string output;
};

Result RunCheck(const fs::path& top) {
  std::string cmd = std::string(HW_SOURCE_DIR) + "/scripts/check-layout '" + top.string() + "' 2>&1";
  Result r{-1, {}};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

class LayoutCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hw-layout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top_ = tmpl;
    fs::create_directories(top_ / "server/os");
  }
  void TearDown() override { fs::remove_all(top_); }
  void Write(const std::string& name, const std::string& text) { std::ofstream(top_ / "server/os" / name) << text; }
  fs::path top_;
};

TEST(LayoutCheckTree, TheServerPasses) {
  Result r = RunCheck(HW_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST_F(LayoutCheck, NamedHeadersPassOthersAreRefused) {
  Write("fine.cc", "#include \"dix/client.h\"\n#include \"dix/dispatch.h\"\n#include \"os/input.h\"\n#include \"proto/xproto.h\"\n");
  EXPECT_EQ(RunCheck(top_).status, 0);

  Write("bad.h", "// a comment\n  #  include \"dix/property.h\"\n");
  Result r = RunCheck(top_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("server/os/bad.h:2"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("dix/property.h"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("fine.cc"), std::string::npos) << r.output;
}

}  // namespace
