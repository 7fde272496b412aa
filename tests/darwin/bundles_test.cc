// The back end's loadable bundles and its X Input device hooks: the GLX
// bundle is found among a bundle's resources by the name the settings
// choose, loaded and bound, and every way of failing ends the server with
// its message; display-mode bundles answer through their entry point; the
// device hooks refuse every change without touching the device.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "dix/hooks.h"
#include "dix/main.h"
#include "mi/mivisuals.h"
#include "platform/foundation/bundle.h"
#include "programs/Xserver/hw/darwin/darwinBundles.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"
#include "proto/xiproto.h"
#include "support/conn_harness.h"
#include "windows/input/devices.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = HW_BUNDLE_FIXTURES;

// The executable inside a bundle folder laid out as the build lays it out.
std::string ExecutableOf(const std::string& bundleFolder, const std::string& name) {
  return bundleFolder + "/Contents/MacOS/" + name;
}

// Whether the library at this path is loaded into the process.
bool IsLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Makes <folder>/<name>.bundle whose Info.plist names the executable
// `name`; with `executable` set that file holds this text (not a library).
void MakeBrokenBundle(const std::string& folder, const std::string& name, const char* executable) {
  const fs::path contents = fs::path(folder) / (name + ".bundle") / "Contents";
  WriteFile(contents / "Info.plist",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
            "\t<key>CFBundleExecutable</key>\n\t<string>" +
                name + "</string>\n</dict>\n</plist>\n");
  if (executable) WriteFile(contents / "MacOS" / name, executable);
}

platform::Ref<platform::Bundle> BundleAt(const std::string& folder) {
  platform::Ref<platform::Bundle> bundle = platform::Bundle::withPath(folder);
  if (!bundle) ADD_FAILURE() << "no folder " << folder;
  return bundle;
}

// A private home and temporary folder for each test, and the GLX settings
// as a server start finds them, restored afterwards.
class Bundles : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "TMPDIR", "XDG_DATA_HOME"}) setenv(name, temp_.path().c_str(), 1);
    savedAGL_ = quartzUseAGL;
    savedName_ = quartzOpenGLBundle;
    quartzUseAGL = 1;
    quartzOpenGLBundle = nullptr;
  }
  void TearDown() override {
    quartzUseAGL = savedAGL_;
    quartzOpenGLBundle = savedName_;
  }

  conn_test::TempDir temp_;
  int savedAGL_ = 1;
  const char* savedName_ = nullptr;
};

// ---- Which GLX bundle ------------------------------------------------------------------

struct NameCase {
  int useAGL;
  const char* modeChoice;  // quartzOpenGLBundle
  const char* name;
};

TEST_F(Bundles, TheGlxBundleIsTheDisplayModesChoiceUnlessTheSoftwareOneIsAsked) {
  constexpr NameCase kCases[] = {
      {1, nullptr, "glxCGL.bundle"},  // no mode chose one yet (the headless screen)
      {1, "glxCGL.bundle", "glxCGL.bundle"},
      {1, "glxOther.bundle", "glxOther.bundle"},
      {0, "glxCGL.bundle", "glxMesa.bundle"},
      {0, nullptr, "glxMesa.bundle"},
  };
  for (const NameCase& c : kCases) {
    quartzUseAGL = c.useAGL;
    quartzOpenGLBundle = c.modeChoice;
    EXPECT_STREQ(GlxBundleName(), c.name) << "AGL " << c.useAGL << ", mode " << (c.modeChoice ? c.modeChoice : "none");
  }
}

// ---- Loading and binding ---------------------------------------------------------------

// The recording fixture's record of its calls (bundles/glx_variant.cc).
struct FixtureCalls {
  int extensionInits;
  int wraps;
  miInitVisualsProcPtr* lastAddress;
};

// Its calls so far (it is loaded once the loader ran).
const FixtureCalls& RecordedCalls(const std::string& executable) {
  void* handle = dlopen(executable.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr) << executable << " is not loaded";
  static FixtureCalls none{};
  if (!handle) return none;
  const auto* calls = static_cast<const FixtureCalls*>(dlsym(handle, "glxFixtureCalls"));
  dlclose(handle);  // the loader's own reference keeps it
  return calls ? *calls : none;
}

TEST_F(Bundles, TheSoftwareGlxBundleIsAnnouncedLoadedAndBoundByName) {
  quartzUseAGL = 0;
  const std::string folder = kFixtures + "/glx-recording";
  const std::string executable = ExecutableOf(folder + "/glxMesa.bundle", "glxMesa");
  testing::internal::CaptureStderr();
  const GlxBundleProcs procs = LoadGlxBundleFrom(*BundleAt(folder));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Loading GLX bundle glxMesa.bundle (using Mesa)\n");
  EXPECT_EQ(procs.path, executable);
  ASSERT_TRUE(IsLoaded(executable));

  // Each pointer is the bundle's function of that name.
  const FixtureCalls before = RecordedCalls(executable);
  procs.extensionInit();
  miInitVisualsProcPtr proc = miDoInitVisuals;
  procs.wrapInitVisuals(&proc);
  const FixtureCalls& after = RecordedCalls(executable);
  EXPECT_EQ(after.extensionInits, before.extensionInits + 1);
  EXPECT_EQ(after.wraps, before.wraps + 1);
  EXPECT_EQ(after.lastAddress, &proc);
}

TEST_F(Bundles, TheDisplayModesGlxBundleIsLoadedWithoutAnnouncement) {
  quartzOpenGLBundle = "glxMesa.bundle";  // the one name the recording fixture has
  testing::internal::CaptureStderr();
  const GlxBundleProcs procs = LoadGlxBundleFrom(*BundleAt(kFixtures + "/glx-recording"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(procs.extensionInit, nullptr);
  EXPECT_NE(procs.wrapInitVisuals, nullptr);
}

// What a server start does: the product's bundle from the program's own
// folder (the main bundle of a program outside an application bundle),
// once, passing the drawing layer's visual set-up through unchanged.
TEST_F(Bundles, TheServerLoadsTheProductsGlxBundleFromItsResourcesOnce) {
  const std::string resources = platform::Bundle::main()->resourcePath();
  EXPECT_EQ(resources, fs::path(platform::Bundle::main()->executablePath()).parent_path().string());
  const std::string executable = ExecutableOf(resources + "/glxCGL.bundle", "glxCGL");
  ASSERT_TRUE(fs::is_regular_file(executable)) << executable;

  InitVisualWrap();
  EXPECT_TRUE(IsLoaded(executable));
  EXPECT_EQ(LoadGlxBundle().path, executable);
  EXPECT_EQ(miInitVisualsProc, &miDoInitVisuals);
  // A generation that starts after some other wrapper was left in place
  // starts from the drawing layer's own procedure again.
  miInitVisualsProc = nullptr;
  InitVisualWrap();
  EXPECT_EQ(miInitVisualsProc, &miDoInitVisuals);
  DarwinGlxExtensionInit();

  const GlxBundleProcs* first = &LoadGlxBundle();
  quartzUseAGL = 0;  // a later change of the setting loads nothing more
  testing::internal::CaptureStderr();
  EXPECT_EQ(&LoadGlxBundle(), first);
  DarwinGlxExtensionInit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// ---- The fatal failures ----------------------------------------------------------------

struct FatalCase {
  const char* what;
  int useAGL;
  // The resources folder, given the test's temporary folder.
  std::function<std::string(const std::string& temp)> resources;
  const char* message;  // a regular expression over standard error
};

class GlxFatal : public Bundles, public testing::WithParamInterface<FatalCase> {};

TEST_P(GlxFatal, EndsTheServerWithItsMessage) {
  // Forked where it stands, the child shares the parent's folders, which
  // the parent removes when the test ends.
  GTEST_FLAG_SET(death_test_style, "fast");
  const FatalCase& c = GetParam();
  quartzUseAGL = c.useAGL;
  const std::string folder = c.resources(temp_.path());
  platform::Ref<platform::Bundle> resources = BundleAt(folder);
  ASSERT_TRUE(resources);
  EXPECT_EXIT(LoadGlxBundleFrom(*resources), testing::ExitedWithCode(1), c.message);
}

std::string Fixture(const char* name) { return kFixtures + "/" + name; }

INSTANTIATE_TEST_SUITE_P(
    Cases, GlxFatal,
    testing::Values(
        FatalCase{"NoBundle", 1, [](const std::string& temp) { return temp; },
                  "Fatal server error:\nCould not find GLX bundle\\.\n"},
        FatalCase{"NoWrap", 1, [](const std::string&) { return Fixture("glx-without-wrap"); },
                  "Could not initialize GLX bundle\\.\n"},
        FatalCase{"NoExtensionInit", 1, [](const std::string&) { return Fixture("glx-without-extension"); },
                  "Could not initialize GLX bundle\\.\n"},
        FatalCase{"NotALibrary", 1,
                  [](const std::string& temp) {
                    MakeBrokenBundle(temp, "glxCGL", "not a library\n");
                    return temp;
                  },
                  "Could not load GLX bundle\\.\n"},
        FatalCase{"NoExecutable", 1,
                  [](const std::string& temp) {
                    MakeBrokenBundle(temp, "glxCGL", nullptr);
                    return temp;
                  },
                  "Could not load GLX bundle\\.\n"},
        FatalCase{"NoSoftwareBundle", 0, [](const std::string&) { return Fixture("glx-without-wrap"); },
                  "Loading GLX bundle glxMesa\\.bundle \\(using Mesa\\)\n.*Could not find GLX bundle\\.\n"}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.what); });

// ---- Display-mode bundles --------------------------------------------------------------

struct ModeCase {
  const char* name;
  bool madeHere;  // a broken bundle made in the temporary folder, else a built fixture
  bool loaded;
  const char* output;
};

TEST_F(Bundles, DisplayModeBundlesAnswerThroughTheirEntryPoint) {
  MakeBrokenBundle(temp_.path(), "modeNotALibrary", "not a library\n");
  MakeBrokenBundle(temp_.path(), "modeNoExecutable", nullptr);
  const ModeCase kCases[] = {
      {"modeTrue.bundle", false, true, ""},
      {"modeFalse.bundle", false, false, "Could not initialize display mode bundle modeFalse.bundle.\n"},
      {"modeWithoutInit.bundle", false, false, "Could not initialize display mode bundle modeWithoutInit.bundle.\n"},
      {"modeAbsent.bundle", false, false, "Could not find display mode bundle modeAbsent.bundle.\n"},
      {"modeNotALibrary.bundle", true, false, "Could not load display mode bundle modeNotALibrary.bundle.\n"},
      {"modeNoExecutable.bundle", true, false, "Could not load display mode bundle modeNoExecutable.bundle.\n"},
  };
  platform::Ref<platform::Bundle> fixtures = BundleAt(kFixtures + "/modes");
  platform::Ref<platform::Bundle> made = BundleAt(temp_.path());
  ASSERT_TRUE(fixtures && made);
  for (const ModeCase& c : kCases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(QuartzLoadDisplayBundleFrom(c.madeHere ? *made : *fixtures, c.name), c.loaded) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.output) << c.name;
  }
}

TEST_F(Bundles, DisplayModeBundlesComeFromTheMainBundlesResources) {
  // The program's folder holds the GLX bundles, which are no display modes.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(QuartzLoadDisplayBundle("glxCGL.bundle"));
  EXPECT_FALSE(QuartzLoadDisplayBundle("modeTrue.bundle"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could not initialize display mode bundle glxCGL.bundle.\n"
            "Could not find display mode bundle modeTrue.bundle.\n");
}

// ---- The X Input device hooks ----------------------------------------------------------

TEST(DeviceHooks, EveryChangeIsRefusedWithBadMatchAndChangesNothing) {
  DeviceIntRec device{};
  DeviceIntRec other{};
  device.id = 2;
  other.id = 3;
  const xDeviceResolutionCtl control{};
  const int values[2] = {5, 6};
  const uint32_t resolutions[2] = {7, 8};
  struct HookCase {
    const char* name;
    std::function<int()> call;
  };
  const HookCase kCases[] = {
      {"ChangeKeyboardDevice", [&] { return ChangeKeyboardDevice(&device, &other); }},
      {"ChangePointerDevice", [&] { return ChangePointerDevice(&device, &other, 0, 1); }},
      {"SetDeviceMode", [&] { return SetDeviceMode(nullptr, &device, 1); }},
      {"SetDeviceValuators", [&] { return SetDeviceValuators(nullptr, &device, values, 0, 2); }},
      {"ChangeDeviceControl", [&] { return ChangeDeviceControl(nullptr, &device, &control, resolutions); }},
  };
  std::array<unsigned char, sizeof device> deviceBytes;
  std::array<unsigned char, sizeof other> otherBytes;
  std::memcpy(deviceBytes.data(), &device, sizeof device);
  std::memcpy(otherBytes.data(), &other, sizeof other);
  for (const HookCase& c : kCases) {
    EXPECT_EQ(c.call(), BadMatch) << c.name;
    EXPECT_EQ(std::memcmp(deviceBytes.data(), &device, sizeof device), 0) << c.name;
    EXPECT_EQ(std::memcmp(otherBytes.data(), &other, sizeof other), 0) << c.name;
  }
}

TEST(DeviceHooks, AddingOpeningAndClosingDoNothing) {
  const InputInfo before = inputInfo;
  AddOtherInputDevices();
  EXPECT_EQ(inputInfo.numDevices, before.numDevices);
  EXPECT_EQ(inputInfo.devices, before.devices);
  EXPECT_EQ(inputInfo.off_devices, before.off_devices);

  DeviceIntRec device{};
  std::array<unsigned char, sizeof device> bytes;
  std::memcpy(bytes.data(), &device, sizeof device);
  int status = Success;
  OpenInputDevice(&device, nullptr, &status);
  EXPECT_EQ(status, Success);
  CloseInputDevice(&device, nullptr);
  EXPECT_EQ(std::memcmp(bytes.data(), &device, sizeof device), 0);
}

}  // namespace
