// Open and save panels: what a panel shows of a folder through its types,
// its options and its delegate; the answers the queue gives (OK with paths,
// Cancel, entries that do not fit); a save panel's required type and
// proposed name; the record; a panel sheet with its end handler.
#include "platform/appkit/panel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <strings.h>

#include "foundation/file_sandbox.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A delegate that shows every folder, and files of its own types ignoring
// case, as the bottle picker does; it also ends panel sheets.
class PickerDelegate : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<PickerDelegate>("PanelTestPicker", Object::staticClass())
                                .method("panel:shouldShowFilename:", &PickerDelegate::shouldShow)
                                .method("openDocumentPanelDidEnd:returnCode:contextInfo:", &PickerDelegate::didEnd)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }

  bool shouldShow(SavePanel* panel, std::string path) {
    asked.push_back(path);
    EXPECT_NE(panel, nullptr);
    bool folder = false;
    FileManager::defaultManager().fileExistsAtPath(path, &folder);
    if (folder) return true;
    std::string ext = pathExtension(path);
    for (const std::string& t : types)
      if (strcasecmp(t.c_str(), ext.c_str()) == 0) return true;
    return false;
  }
  void didEnd(OpenPanel* panel, long code, Value context) {
    endedPanel = panel;
    endedCode = code;
    endedContext = context.stringValue();
    endedFiles = panel ? panel->filenames() : std::vector<std::string>{};
  }

  std::vector<std::string> types{"exe", "inf", "hwarchive", "lnk"};
  std::vector<std::string> asked;
  OpenPanel* endedPanel = nullptr;
  long endedCode = -99;
  std::string endedContext;
  std::vector<std::string> endedFiles;
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    clearModalResponses();
    clearShownModals();
    folder = sandbox.makeFolder("files");
    for (const char* f : {"setup.exe", "README.EXE", "notes.txt", "lib.dll", ".hidden.exe"})
      std::ofstream(folder + "/" + f) << "x";
    std::filesystem::create_directory(folder + "/drive_c");
    std::filesystem::create_directory(folder + "/.wine");
    std::filesystem::create_symlink(folder + "/gone.exe", folder + "/dangling.exe");
    previousSink_ = setLogSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  void TearDown() override {
    setLogSink(previousSink_);
    clearModalResponses();
    clearShownModals();
    vmac::ResetDesktopForTest();
  }

  test_support::FileSandbox sandbox;
  std::string folder;
  std::vector<std::string> logLines;

 private:
  LogSink previousSink_;
};

TEST_F(PanelTest, WhatAnOpenPanelShowsOfAFolder) {
  struct Case {
    const char* what;
    bool delegate;
    std::vector<std::string> types;
    bool chooseFiles;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"everything but hidden and dangling", false, {}, true, {"README.EXE", "drive_c", "lib.dll", "notes.txt", "setup.exe"}},
      {"the delegate's types, any case", true, {}, true, {"README.EXE", "drive_c", "setup.exe"}},
      {"the panel's own types", false, {"txt", "DLL"}, true, {"drive_c", "lib.dll", "notes.txt"}},
      {"both must agree", true, {"txt", "exe"}, true, {"README.EXE", "drive_c", "setup.exe"}},
      {"no files at all", true, {}, false, {"drive_c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<PickerDelegate> picker = makeRef<PickerDelegate>();
    Ref<OpenPanel> panel = OpenPanel::openPanel();
    if (c.delegate) panel->setDelegate(picker.get());
    panel->setAllowedFileTypes(c.types);
    panel->setCanChooseFiles(c.chooseFiles);
    EXPECT_EQ(panel->visibleNames(folder), c.shown);
    if (c.delegate) {
      // The delegate is asked with full paths, never about hidden names.
      EXPECT_THAT(picker->asked, ::testing::Contains(folder + "/drive_c"));
      for (const std::string& p : picker->asked) EXPECT_EQ(lastPathComponent(p).front() == '.', false) << p;
    }
  }
  // A delegate that changes its mind is asked again each time.
  Ref<PickerDelegate> picker = makeRef<PickerDelegate>();
  Ref<OpenPanel> panel = OpenPanel::openPanel();
  panel->setDelegate(picker.get());
  picker->types.push_back("txt");
  EXPECT_THAT(panel->visibleNames(folder), ::testing::Contains("notes.txt"));
  EXPECT_THAT(OpenPanel::openPanel()->visibleNames(folder + "/missing"), IsEmpty());
}

TEST_F(PanelTest, AnswersOfAnOpenPanel) {
  struct Case {
    const char* what;
    bool multiple;
    std::optional<ModalResponse> response;
    long code;
    std::vector<std::string> files;
    bool logged;
  };
  const std::string d = "/srv/bottles";
  const Case cases[] = {
      {"OK with a relative path", false, ModalResponse::ok({"setup.exe"}), kPanelOKButton, {d + "/setup.exe"}, false},
      {"OK with an absolute path", false, ModalResponse::ok({"/x/y.exe"}), kPanelOKButton, {"/x/y.exe"}, false},
      {"Cancel", false, ModalResponse::cancel(), kPanelCancelButton, {}, false},
      {"the second button", false, ModalResponse::button(1), kPanelCancelButton, {}, false},
      {"Cancel by title", false, ModalResponse::titled("Cancel"), kPanelCancelButton, {}, false},
      {"empty queue", false, std::nullopt, kPanelCancelButton, {}, true},
      {"OK choosing nothing", false, ModalResponse::ok(), kPanelCancelButton, {}, true},
      {"Help", false, ModalResponse::help(), kPanelCancelButton, {}, true},
      {"two for one", false, ModalResponse::ok({"a.exe", "b.exe"}), kPanelOKButton, {d + "/a.exe"}, true},
      {"two for many", true, ModalResponse::ok({"a.exe", "b.exe"}), kPanelOKButton, {d + "/a.exe", d + "/b.exe"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logLines.clear();
    clearShownModals();
    if (c.response) queueModalResponse(*c.response);
    Ref<OpenPanel> panel = OpenPanel::openPanel();
    panel->setAllowsMultipleSelection(c.multiple);
    EXPECT_EQ(panel->runModalForDirectory(d, "", {"exe"}), c.code);
    EXPECT_EQ(panel->filenames(), c.files);
    EXPECT_EQ(logLines.size(), c.logged ? 1u : 0u);
    ModalRecord r = shownModals().at(0);
    EXPECT_EQ(r.answer, c.code == kPanelOKButton ? "OK" : "Cancel");
    EXPECT_EQ(r.paths, c.files);
    EXPECT_EQ(queuedModalResponseCount(), 0u);
  }
}

TEST_F(PanelTest, ASavePanelAddsItsRequiredTypeAndProposesItsName) {
  struct Case {
    const char* what;
    ModalResponse response;
    std::string file;
  };
  const Case cases[] = {
      {"the proposed name", ModalResponse::ok(), folder + "/newlog.hwlog"},
      {"the default button", ModalResponse::button(0), folder + "/newlog.hwlog"},
      {"the prompt", ModalResponse::titled("Save"), folder + "/newlog.hwlog"},
      {"a name without the type", ModalResponse::ok({"run"}), folder + "/run.hwlog"},
      {"another type", ModalResponse::ok({"/x/run.txt"}), "/x/run.txt.hwlog"},
      {"the type already", ModalResponse::ok({"/x/run.hwlog"}), "/x/run.hwlog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearShownModals();
    Ref<SavePanel> panel = SavePanel::savePanel();
    panel->setMessage("Specify where to save the log file.");
    panel->setRequiredFileType("hwlog");
    panel->setCanSelectHiddenExtension(true);
    queueModalResponse(c.response);
    EXPECT_EQ(panel->runModalForDirectory(folder, "newlog.hwlog"), kPanelOKButton);
    EXPECT_EQ(panel->filename(), c.file);
    ModalRecord r = shownModals().at(0);
    EXPECT_EQ(r.kind, ModalRecord::Kind::SavePanel);
    EXPECT_EQ(r.messageText, "Specify where to save the log file.");
    EXPECT_EQ(r.requiredFileType, "hwlog");
    EXPECT_EQ(r.nameField, "newlog.hwlog");
    EXPECT_EQ(r.directory, folder);
    EXPECT_TRUE(r.canSelectHiddenExtension);
    EXPECT_THAT(r.buttons, ElementsAre("Save", "Cancel"));
  }
  EXPECT_TRUE(logLines.empty());
  // A save panel shows the folders and the files of its type only.
  Ref<SavePanel> panel = SavePanel::savePanel();
  panel->setRequiredFileType(".txt");
  EXPECT_THAT(panel->visibleNames(folder), ElementsAre("drive_c", "notes.txt"));
}

TEST_F(PanelTest, AnOpenPanelSheetEndsThroughItsHandler) {
  Ref<Window> document = makeRef<Window>(Rect{50, 50, 500, 400});
  document->setLevel(window_level::kFloating);
  document->orderFront();
  vmac::WindowNumber window = document->windowNumber();
  Ref<PickerDelegate> picker = makeRef<PickerDelegate>();
  Ref<OpenPanel> panel = OpenPanel::openPanel();
  panel->setMessage("Please choose a file to run.");
  panel->setCanChooseDirectories(false);
  panel->setDelegate(picker.get());
  panel->setAccessoryView(makeRef<View>(Rect{0, 0, 300, 40}));
  queueModalResponse(ModalResponse::ok({"setup.exe"}));
  panel->beginSheetForDirectory(folder, "", {}, document.get(), picker.get(),
                                "openDocumentPanelDidEnd:returnCode:contextInfo:", Value("bottle"));

  vmac::WindowNumber sheet = panel->windowNumber();
  ASSERT_NE(sheet, 0);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(window, sheet));
  EXPECT_EQ(vmac::WindowLevel(sheet), vmac::kFloatingWindowLevel);
  ModalRecord up = shownModals().at(0);
  EXPECT_EQ(up.kind, ModalRecord::Kind::OpenPanel);
  EXPECT_TRUE(up.sheet);
  EXPECT_TRUE(up.hasAccessory);
  EXPECT_TRUE(up.canChooseFiles);
  EXPECT_FALSE(up.canChooseDirectories);
  EXPECT_EQ(up.messageText, "Please choose a file to run.");
  EXPECT_EQ(picker->endedCode, -99) << "not before the loop runs";

  TimePoint limit = after(30);
  while (picker->endedCode == -99 && Clock::now() < limit) RunLoop::current().runMode(kDefaultMode, limit);
  EXPECT_EQ(picker->endedPanel, panel.get());
  EXPECT_EQ(picker->endedCode, kPanelOKButton);
  EXPECT_EQ(picker->endedContext, "bottle");
  EXPECT_THAT(picker->endedFiles, ElementsAre(folder + "/setup.exe"));
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(window));
}

TEST_F(PanelTest, AlertsAndPanelsShareOneQueueInOrder) {
  queueModalResponse(ModalResponse::titled("Quit"));
  queueModalResponse(ModalResponse::ok({"/k/us.keymapping"}));
  Ref<Alert> alert = Alert::withMessageText("Quit X server?", "Quit", "Cancel", "", "");
  EXPECT_EQ(alert->runModal(), kAlertDefaultReturn);
  Ref<OpenPanel> panel = OpenPanel::openPanel();
  EXPECT_EQ(panel->runModalForDirectory("/System/Library/Keyboards", "", {"keymapping"}), kPanelOKButton);
  EXPECT_EQ(panel->filename(), "/k/us.keymapping");
  std::vector<ModalRecord> shown = shownModals();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].kind, ModalRecord::Kind::Alert);
  EXPECT_EQ(shown[1].kind, ModalRecord::Kind::OpenPanel);
  EXPECT_THAT(shown[1].allowedFileTypes, ElementsAre("keymapping"));
  EXPECT_EQ(shown[1].directory, "/System/Library/Keyboards");
}

}  // namespace

namespace platform {
namespace {

TEST(PanelAccessory, AnAccessoryViewFindsThePanelShowingIt) {
  auto view = makeRef<View>();
  {
    auto panel = OpenPanel::openPanel();
    EXPECT_EQ(SavePanel::panelForAccessoryView(view.get()), nullptr);
    panel->setAccessoryView(view);
    ASSERT_EQ(SavePanel::panelForAccessoryView(view.get()), panel.get());
    SavePanel::panelForAccessoryView(view.get())->validateVisibleColumns();
    EXPECT_EQ(panel->columnValidationCount(), 1u);
    panel->setAccessoryView(makeRef<View>());
    EXPECT_EQ(SavePanel::panelForAccessoryView(view.get()), nullptr);
    panel->setAccessoryView(view);
  }
  // A panel that goes forgets its view.
  EXPECT_EQ(SavePanel::panelForAccessoryView(view.get()), nullptr);
}

}  // namespace
}  // namespace platform
