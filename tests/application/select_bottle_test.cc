// The bottle picker in the open panel: the bottles that can run commands,
// the default first and then by name; the files shown follow the selected
// bottle's file types, asked of the application's delegate once per
// selection; folders are always shown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "application/bottle_collection.h"
#include "application/select_bottle_controller.h"
#include "bottle_fakes.h"
#include "foundation/file_sandbox.h"
#include "platform/appkit/application.h"
#include "platform/appkit/nib.h"
#include "platform/appkit/panel.h"
#include "platform/vmac/desktop.h"

namespace hw {
namespace {

using bottle_fakes::FakeBottle;
using bottle_fakes::world;
using platform::Value;
using ::testing::ElementsAre;

// The application's delegate: a bottle's own file types.
class FakeServer : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c = platform::ClassBuilder<FakeServer>("FakeFileTypesServer")
                                          .method("fileTypesForBottle:", &FakeServer::fileTypes)
                                          .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  platform::Array fileTypes(FakeBottle* bottle) {
    ++asked;
    if (bottle && bottle->name() == "beta") return {Value("msi"), Value("Bat")};
    return {};
  }
  int asked = 0;
};

class SelectBottleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::Application::resetSharedForTest();
    RegisterBottleClasses();
    platform::setNibBundle(platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle"));
    world().defaultName = "work";
    world().ordinary["work"] = bottle_fakes::spec("Work");
    world().ordinary["beta"] = bottle_fakes::spec("beta");
    world().ordinary["alpha"] = bottle_fakes::spec("Alpha");
    world().ordinary["broken"] = bottle_fakes::spec("Aardvark", false, true, false);  // cannot run commands
    bottle_fakes::installFakeClasses();
    folder = sandbox.makeFolder("files");
    for (const char* f : {"setup.EXE", "tool.exe", "install.msi", "run.bat", "notes.txt", "noextension"})
      std::ofstream(folder + "/" + f) << "x";
    std::filesystem::create_directory(folder + "/drive_c.msi.d");
  }
  void TearDown() override {
    platform::setNibBundle(nullptr);
    platform::Application::resetSharedForTest();
  }
  std::vector<std::string> rows(SelectBottleController& controller) {
    auto* table = controller.view()->find<platform::TableView>("bottles");
    std::vector<std::string> out;
    for (std::size_t i = 0; table && i < table->numberOfRows(); ++i) out.push_back(table->textAt(i, 0));
    return out;
  }

  test_support::FileSandbox sandbox;
  std::string folder;
};

TEST_F(SelectBottleTest, ListsTheDefaultFirstThenByDisplayName) {
  auto controller = platform::makeRef<SelectBottleController>();
  ASSERT_NE(controller->view(), nullptr);
  EXPECT_THAT(rows(*controller), ElementsAre("Work", "Alpha", "beta"));
  // The default bottle is selected to begin with.
  ASSERT_NE(controller->selectedBottle(), nullptr);
  EXPECT_EQ(static_cast<FakeBottle*>(controller->selectedBottle())->name(), "work");
  EXPECT_EQ(controller->representedObject().asObject(), BottleCollection::sharedCollection());
}

TEST_F(SelectBottleTest, ThePanelShowsFoldersAndTheSelectedBottlesFileTypes) {
  auto server = platform::makeRef<FakeServer>();
  platform::App().setDelegate(server.get());
  auto controller = platform::makeRef<SelectBottleController>();
  auto panel = platform::OpenPanel::openPanel();
  panel->setAccessoryView(platform::Ref<platform::View>(controller->view()));
  panel->setDelegate(controller.get());

  EXPECT_THAT(panel->visibleNames(folder), ElementsAre("drive_c.msi.d", "setup.EXE", "tool.exe"));
  EXPECT_THAT(controller->allowedFileTypes(), ElementsAre("exe", "inf", "hwarchive", "lnk"));
  int askedForWork = server->asked;
  EXPECT_EQ(askedForWork, 1);  // once for the selection, however often the panel asks

  auto* table = controller->view()->find<platform::TableView>("bottles");
  ASSERT_NE(table, nullptr);
  table->selectRow(2);  // beta
  EXPECT_EQ(panel->columnValidationCount(), 1u);
  EXPECT_THAT(controller->allowedFileTypes(), ElementsAre("exe", "inf", "hwarchive", "lnk", "msi", "Bat"));
  EXPECT_THAT(panel->visibleNames(folder),
              ElementsAre("drive_c.msi.d", "install.msi", "run.bat", "setup.EXE", "tool.exe"));
  EXPECT_EQ(server->asked, 2);

  table->selectRow(0);  // Work again: its types alone
  EXPECT_EQ(panel->columnValidationCount(), 2u);
  EXPECT_THAT(panel->visibleNames(folder), ElementsAre("drive_c.msi.d", "setup.EXE", "tool.exe"));
  EXPECT_EQ(server->asked, 3);

  // Through the runtime, as the panel asks.
  EXPECT_TRUE(controller->perform("panel:shouldShowFilename:", {Value(panel), Value(folder + "/drive_c.msi.d")})
                  .boolValue());
  EXPECT_FALSE(controller->perform("panel:shouldShowFilename:", {Value(panel), Value(folder + "/noextension")})
                   .boolValue());
  panel->setDelegate(nullptr);
  platform::App().setDelegate(nullptr);
}

TEST_F(SelectBottleTest, WithoutADelegateThatKnowsFileTypesOnlyTheBaseTypesCount) {
  auto controller = platform::makeRef<SelectBottleController>();
  ASSERT_NE(controller->view(), nullptr);
  EXPECT_THAT(controller->allowedFileTypes(), ElementsAre("exe", "inf", "hwarchive", "lnk"));
  controller->bottleArrayController()->setSelectionIndexes({});
  EXPECT_EQ(controller->selectedBottle(), nullptr);
  EXPECT_TRUE(controller->panelShouldShowFilename(nullptr, folder + "/x.LNK"));
  EXPECT_FALSE(controller->panelShouldShowFilename(nullptr, folder + "/install.msi"));
}

}  // namespace
}  // namespace hw
