// The layers of server/layers.txt hold both in the build and in the check:
// an include planted in each layer that runs up to the layer above is
// refused by the compiler (the layer's include view has no such header) and
// by scripts/check-layout (which names the file and the header), while an
// include of a layer below passes both. The check also refuses includes
// that climb with "../", which a view cannot stop, and every layer is
// compiled only after it.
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

Result RunCommand(const std::string& cmd) {
  Result r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.output += buf;
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

Result RunCheck(const fs::path& top) { return RunCommand(std::string(HW_SOURCE_DIR) + "/scripts/check-layout '" + top.string() + "'"); }

// Compiles `source` as a file of `layer` would be: against the layer's
// include view only.
Result CompileInLayer(const std::string& layer, const fs::path& source) {
  return RunCommand("c++ -std=c++20 -fsyntax-only -I'" + std::string(HW_BINARY_DIR) + "/layers/" + layer + "' '" +
             source.string() + "'");
}

// Each layer, bottom up, with its first folder, a header of a layer above it
// and one of a layer below it (its own header for a layer with none below).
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
    {"lbxcodec", "server/extensions/lbx/codec", "os/os.h", "extensions/lbx/codec/fax.h"},
    {"recordset", "server/extensions/record/set", "dix/client.h", "extensions/record/set/set.h"},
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

// Every layer is compiled after the check: the script is among the inputs
// of each layer's objects, so an include the check refuses stops the build
// before any layer compiles, not only before the archive is made.
TEST(LayoutCheckTree, EveryLayerIsCompiledAfterTheCheck) {
  const std::string bin = HW_BINARY_DIR;
  if (!fs::exists(fs::path(bin) / "build.ninja")) GTEST_SKIP() << "the build graph is read from Ninja's files";
  for (const std::string& layer : ListedLayers()) {
    SCOPED_TRACE(layer);
    Result query = RunCommand("ninja -C '" + bin + "' -t query hw_" + layer);
    ASSERT_EQ(query.status, 0) << query.output;
    std::istringstream lines(query.output);
    std::string object;
    for (std::string line; object.empty() && std::getline(lines, line);) {
      line.erase(0, line.find_first_not_of(' '));
      if (line.size() > 2 && line.ends_with(".o")) object = line;
    }
    ASSERT_FALSE(object.empty()) << query.output;
    Result inputs = RunCommand("ninja -C '" + bin + "' -t inputs '" + object + "'");
    EXPECT_NE(inputs.output.find(std::string(HW_SOURCE_DIR) + "/scripts/check-layout\n"), std::string::npos)
        << object;
  }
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

// An include that climbs with "../" reaches past the layer's include view
// (the views are sibling folders, and a quoted name is looked for beside the
// file first), so the check refuses it in either form and with any spacing.
// An include in angle brackets that names a layer's folder is held to the
// layers' rule; the system's headers pass.
TEST_F(LayoutCheck, ClimbingIncludesAndAngleIncludesOfHigherLayersAreRefused) {
  struct Case {
    const char* line;
    const char* named;  // in the check's complaint; null when the line passes
  } cases[] = {
      {"#include <../windows/tree/window.h>", "../windows/tree/window.h"},
      {"#include \"../windows/tree/window.h\"", "../windows/tree/window.h"},
      {"# include \"../x\"", "../x"},
      {"  #\tinclude<../windows/windows/tree/window.h>", "../windows/windows/tree/window.h"},
      {"#include \"dix/../windows/tree/window.h\"", "dix/../windows/tree/window.h"},
      {"#include <dix/..>", "dix/.."},
      {"#include <windows/tree/window.h>", "windows/tree/window.h"},
      {"#include <regions/region.h>", nullptr},
      {"#include <vector>", nullptr},
      {"#include <xcb/xcb.h>", nullptr},
      {"#include \"dix/..x.h\"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write("server/dix/planted.cc", std::string("// planted\n") + c.line + "\n");
    Result r = RunCheck(top_);
    if (!c.named) {
      EXPECT_EQ(r.status, 0) << r.output;
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("server/dix/planted.cc:2: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.named), std::string::npos) << r.output;
  }
}

TEST_F(LayoutCheck, AStrayFileIsRefused) {
  Write("server/stray.cc", "int x;\n");
  Result r = RunCheck(top_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("server/stray.cc"), std::string::npos) << r.output;
}

}  // namespace
