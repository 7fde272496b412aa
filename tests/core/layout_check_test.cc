// The layers of server/layers.txt hold both in the build and in the check:
// an include planted in each layer that runs up to the layer above is
// refused by the compiler (the layer's include view has no such header) and
// by scripts/check-layout (which names the file and the header), while an
// include of a layer below passes both.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Result {
  int status;
  std::string output;
};

Result Run(const std::string& cmd) {
  Result r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Result RunCheck(const fs::path& top) { return Run(std::string(HW_SOURCE_DIR) + "/scripts/check-layout '" + top.string() + "'"); }

// Compiles `source` as a file of `layer` would be: against the layer's
// include view only.
Result CompileInLayer(const std::string& layer, const fs::path& source) {
  return Run("c++ -std=c++20 -fsyntax-only -I'" + std::string(HW_BINARY_DIR) + "/layers/" + layer + "' '" +
             source.string() + "'");
}

// Each layer, bottom up, with its first folder, a header of a layer above it
// and one of a layer below it (the bottom layer's own header for proto).
struct Plant {
  const char* layer;
  const char* folder;
  const char* upward;
  const char* downward;
};
constexpr Plant kPlants[] = {
    {"proto", "server/proto", "os/os.h", "proto/misc.h"},
    {"os", "server/os", "dix/main.h", "proto/misc.h"},
    {"regions", "server/regions", "dix/screen.h", "os/os.h"},
    {"dix", "server/dix", "windows/tree/window.h", "regions/region.h"},
    {"windows", "server/windows", "mi/miwindow.h", "dix/screen.h"},
    {"render", "server/render", "mi/miwindow.h", "windows/tree/window.h"},
    {"cw", "server/miext/cw", "miext/damage/damage.h", "render/picture.h"},
    {"damage", "server/miext/damage", "mi/miwindow.h", "miext/cw/cw.h"},
    {"mi", "server/mi", "fb/fb.h", "windows/tree/window.h"},
    {"fb", "server/fb", "extensions/xtest/xtest.h", "mi/miwindow.h"},
    {"extensions", "server/extensions", "programs/Xserver/hw/darwin/darwin.h", "fb/fb.h"},
    {"rootless", "server/rootless", "programs/Xserver/hw/darwin/darwin.h", "fb/fb.h"},
    {"darwin", "programs/Xserver/hw/darwin", "application/file_additions.h", "rootless/rootless.h"},
};

// The layers as server/layers.txt lists them, bottom up.
std::vector<std::string> ListedLayers() {
  std::ifstream in(fs::path(HW_SOURCE_DIR) / "server/layers.txt");
  std::vector<std::string> layers;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first[0] != '#' && first != "sees") layers.push_back(first);
  }
  return layers;
}

class LayoutCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/hw-layout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top_ = tmpl;
    fs::create_directories(top_ / "server");
    fs::copy_file(fs::path(HW_SOURCE_DIR) / "server/layers.txt", top_ / "server/layers.txt");
  }
  void TearDown() override { fs::remove_all(top_); }
  fs::path Write(const std::string& name, const std::string& text) {
    fs::create_directories((top_ / name).parent_path());
    std::ofstream(top_ / name) << text;
    return top_ / name;
  }
  fs::path top_;
};

TEST(LayoutCheckTree, TheServerPasses) {
  Result r = RunCheck(HW_SOURCE_DIR);
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(LayoutCheckTree, EveryLayerBelowTheApplicationHasAPlant) {
  std::vector<std::string> planted;
  for (const Plant& p : kPlants) planted.push_back(p.layer);
  std::vector<std::string> layers = ListedLayers();
  ASSERT_FALSE(layers.empty());
  layers.pop_back();  // the application: nothing lies above it
  EXPECT_EQ(planted, layers);
}

TEST_F(LayoutCheck, AnUpwardIncludeIsRefusedByTheBuildAndTheCheck) {
  for (const Plant& p : kPlants) {
    SCOPED_TRACE(p.layer);
    const fs::path fine = Write(std::string(p.folder) + "/fine.cc", "#include \"" + std::string(p.downward) + "\"\n");
    EXPECT_EQ(RunCheck(top_).status, 0);
    Result compiled = CompileInLayer(p.layer, fine);
    EXPECT_EQ(compiled.status, 0) << compiled.output;

    const fs::path bad = Write(std::string(p.folder) + "/planted.cc", "// planted\n  #  include \"" +
                                                                          std::string(p.upward) + "\"\n");
    Result checked = RunCheck(top_);
    EXPECT_EQ(checked.status, 1);
    EXPECT_NE(checked.output.find(std::string(p.folder) + "/planted.cc:2"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find(p.upward), std::string::npos) << checked.output;
    EXPECT_EQ(checked.output.find("fine.cc"), std::string::npos) << checked.output;
    Result refused = CompileInLayer(p.layer, bad);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find(p.upward), std::string::npos) << refused.output;
    fs::remove(bad);
    fs::remove(fine);
  }
}

TEST_F(LayoutCheck, TheOsLayerSeesOnlyItsNamedCoreHeaders) {
  const fs::path fine = Write("server/os/fine.cc", "#include \"dix/client.h\"\n#include \"dix/hooks.h\"\n");
  EXPECT_EQ(RunCheck(top_).status, 0);
  EXPECT_EQ(CompileInLayer("os", fine).status, 0);
  const fs::path bad = Write("server/os/bad.cc", "#include \"dix/extension.h\"\n");
  Result r = RunCheck(top_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("server/os/bad.cc:1"), std::string::npos) << r.output;
  EXPECT_NE(CompileInLayer("os", bad).status, 0);
}

TEST_F(LayoutCheck, ClimbingOutOfAFolderAndStrayFilesAreRefused) {
  Write("server/dix/climb.cc", "#include \"../windows/tree/window.h\"\n");
  Write("server/stray.cc", "int x;\n");
  Result r = RunCheck(top_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("server/dix/climb.cc:1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("server/stray.cc"), std::string::npos) << r.output;
}

}  // namespace
