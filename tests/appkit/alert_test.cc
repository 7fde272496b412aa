// Alerts and the response queue: an empty queue presses the first button
// and says so in the log; answers by index, by title and Help; the two
// numbering schemes of return codes; an alert run again and again; the
// record of what was shown; alert and sheet windows in the stacking order
// while shown; waiting for an alert from another thread.
#include "platform/appkit/alert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"

namespace {

using namespace platform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The alert's delegate: counts Help presses (looking at the desktop while
// the alert is up) and sheet endings.
class AlertDelegate : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<AlertDelegate>("AlertTestDelegate", Object::staticClass())
                                .method("alertShowHelp:", &AlertDelegate::showHelp)
                                .method("alertDidEnd:returnCode:contextInfo:", &AlertDelegate::didEnd)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }

  bool showHelp(Alert* alert) {
    helpAlerts.push_back(alert);
    windowsDuringHelp = vmac::WindowsBackToFront();
    if (alert) levelDuringHelp = vmac::WindowLevel(alert->windowNumber());
    return true;
  }
  void didEnd(Alert* alert, long code, Value context) {
    ended.push_back({alert, code, context.stringValue()});
  }

  struct End {
    Alert* alert;
    long code;
    std::string context;
  };
  std::vector<Alert*> helpAlerts;
  std::vector<vmac::WindowNumber> windowsDuringHelp;
  int levelDuringHelp = -1;
  std::vector<End> ended;
};

class AlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    clearModalResponses();
    clearShownModals();
    previousSink_ = setLogSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  void TearDown() override {
    setLogSink(previousSink_);
    setModalObserver(nullptr);
    clearModalResponses();
    clearShownModals();
    vmac::ResetDesktopForTest();
  }

  static Ref<Alert> quitAlert() {
    Ref<Alert> a = makeRef<Alert>();
    a->setMessageText("Quillet Pro cannot run because a required system component, X11, is not installed.");
    a->setInformativeText("Please install the X11 application.");
    a->addButtonWithTitle("Check Again");
    a->addButtonWithTitle("Quit");
    return a;
  }

  std::vector<std::string> logLines;

 private:
  LogSink previousSink_;
};

TEST_F(AlertTest, AnEmptyQueuePressesTheFirstButtonAndLogsIt) {
  Ref<Alert> a = quitAlert();
  EXPECT_EQ(a->runModal(), kAlertFirstButtonReturn);
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_THAT(logLines[0], HasSubstr("No answer queued"));
  EXPECT_THAT(logLines[0], HasSubstr("\"Check Again\""));
  std::vector<ModalRecord> shown = shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].answered);
  EXPECT_TRUE(shown[0].answeredByDefault);
  EXPECT_EQ(shown[0].answer, "Check Again");
}

TEST_F(AlertTest, AnswersByIndexAndTitleInBothNumberings) {
  struct Case {
    const char* what;
    bool classic;
    ModalResponse response;
    long code;
    std::string pressed;
    bool logged;  // did not fit: the first button, with a log line
  };
  const Case cases[] = {
      {"first by index", false, ModalResponse::button(0), kAlertFirstButtonReturn, "Check Again", false},
      {"second by index", false, ModalResponse::button(1), kAlertSecondButtonReturn, "Quit", false},
      {"second by title", false, ModalResponse::titled("Quit"), kAlertSecondButtonReturn, "Quit", false},
      {"OK is the default", false, ModalResponse::ok(), kAlertFirstButtonReturn, "Check Again", false},
      {"index past the buttons", false, ModalResponse::button(2), kAlertFirstButtonReturn, "Check Again", true},
      {"negative index", false, ModalResponse::button(-1), kAlertFirstButtonReturn, "Check Again", true},
      {"unknown title", false, ModalResponse::titled("Later"), kAlertFirstButtonReturn, "Check Again", true},
      {"no Cancel button", false, ModalResponse::cancel(), kAlertFirstButtonReturn, "Check Again", true},
      {"classic default", true, ModalResponse::titled("Quit"), kAlertDefaultReturn, "Quit", false},
      {"classic alternate", true, ModalResponse::titled("Cancel"), kAlertAlternateReturn, "Cancel", false},
      {"classic Cancel", true, ModalResponse::cancel(), kAlertAlternateReturn, "Cancel", false},
      {"classic other", true, ModalResponse::button(2), kAlertOtherReturn, "Later", false},
      {"classic empty queue", true, ModalResponse{}, kAlertDefaultReturn, "Quit", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    logLines.clear();
    clearShownModals();
    Ref<Alert> a = c.classic ? Alert::withMessageText("Quit X server?", "Quit", "Cancel", "Later", "Quitting...")
                             : quitAlert();
    bool queue = !(c.classic && c.logged);
    if (queue) queueModalResponse(c.response);
    EXPECT_EQ(a->runModal(), c.code);
    EXPECT_EQ(queuedModalResponseCount(), 0u);
    EXPECT_EQ(logLines.size(), c.logged ? 1u : 0u);
    std::vector<ModalRecord> shown = shownModals();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].answer, c.pressed);
    EXPECT_EQ(shown[0].returnCode, c.code);
    EXPECT_EQ(shown[0].answeredByDefault, c.logged);
  }
}

TEST_F(AlertTest, TheClassicFormDefaultsItsButtonAndKeepsTheOthersPlace) {
  Ref<Alert> bare = Alert::withMessageText("Done", "", "", "", "");
  EXPECT_THAT(bare->buttons(), ElementsAre("OK"));
  Ref<Alert> noAlternate = Alert::withMessageText("Done", "Go", "", "Other", "");
  queueModalResponse(ModalResponse::titled("Other"));
  EXPECT_EQ(noAlternate->runModal(), kAlertOtherReturn);
  EXPECT_THAT(shownModals().back().buttons, ElementsAre("Go", "Other"));
  // The record's buttons are the ones an index counts.
  queueModalResponse(ModalResponse::button(1));
  EXPECT_EQ(noAlternate->runModal(), kAlertOtherReturn);
  Ref<Alert> noOther = Alert::withMessageText("Done", "Go", "Stop", "", "");
  queueModalResponse(ModalResponse::button(2));
  EXPECT_EQ(noOther->runModal(), kAlertDefaultReturn) << "past the buttons: the default";
  // An alert given no button at all gets "OK".
  Ref<Alert> none = makeRef<Alert>();
  queueModalResponse(ModalResponse::titled("OK"));
  EXPECT_EQ(none->runModal(), kAlertFirstButtonReturn);
}

TEST_F(AlertTest, HelpCallsTheDelegateWhileTheAlertIsUpAndTheNextAnswerCloses) {
  vmac::WindowNumber document = vmac::AddApplicationWindow({0, 0, 300, 200}, 0xffffffff);
  Ref<AlertDelegate> delegate = makeRef<AlertDelegate>();
  Ref<Alert> a = quitAlert();
  a->setShowsHelp(true);
  a->setDelegate(delegate.get());
  queueModalResponse(ModalResponse::help());
  queueModalResponse(ModalResponse::help());
  queueModalResponse(ModalResponse::titled("Quit"));

  EXPECT_EQ(a->runModal(), kAlertSecondButtonReturn);
  ASSERT_EQ(delegate->helpAlerts.size(), 2u);
  EXPECT_EQ(delegate->helpAlerts[0], a.get());
  // While up, the alert was in front of the document at the modal level.
  ASSERT_EQ(delegate->windowsDuringHelp.size(), 2u);
  EXPECT_EQ(delegate->windowsDuringHelp[0], document);
  EXPECT_EQ(delegate->levelDuringHelp, kAlertWindowLevel);
  vmac::WindowNumber alertWindow = delegate->windowsDuringHelp[1];
  // Answered, it is gone.
  EXPECT_EQ(a->windowNumber(), 0);
  EXPECT_FALSE(vmac::WindowExists(alertWindow));
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(document));
  EXPECT_EQ(shownModals().at(0).helpPresses, 2);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(AlertTest, HelpWithoutAHelpButtonPressesTheFirstButton) {
  Ref<AlertDelegate> delegate = makeRef<AlertDelegate>();
  Ref<Alert> a = quitAlert();
  a->setDelegate(delegate.get());
  queueModalResponse(ModalResponse::help());
  queueModalResponse(ModalResponse::titled("Quit"));
  EXPECT_EQ(a->runModal(), kAlertFirstButtonReturn);
  EXPECT_TRUE(delegate->helpAlerts.empty());
  ASSERT_EQ(logLines.size(), 1u);
  EXPECT_THAT(logLines[0], HasSubstr("no Help button"));
  // The entry that did not fit is used up; the next one is still queued.
  EXPECT_EQ(queuedModalResponseCount(), 1u);
}

TEST_F(AlertTest, AnAlertRunAgainAndAgainTakesTheAnswersInOrder) {
  Ref<Alert> a = quitAlert();
  queueModalResponse(ModalResponse::titled("Check Again"));
  queueModalResponse(ModalResponse::button(0));
  queueModalResponse(ModalResponse::titled("Quit"));
  queueModalResponse(ModalResponse::button(0));  // for the next alert
  int runs = 0;
  while (a->runModal() == kAlertFirstButtonReturn) ++runs;
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(queuedModalResponseCount(), 1u);

  std::vector<ModalRecord> shown = shownModals();
  ASSERT_EQ(shown.size(), 3u);
  std::vector<std::string> answers;
  for (const ModalRecord& r : shown) answers.push_back(r.answer);
  EXPECT_THAT(answers, ElementsAre("Check Again", "Check Again", "Quit"));
  EXPECT_LT(shown[0].serial, shown[1].serial);
  EXPECT_LT(shown[1].serial, shown[2].serial);
  EXPECT_EQ(a->serial(), shown[2].serial);
}

TEST_F(AlertTest, TheRecordHoldsTextsButtonsIconAndAccessory) {
  std::vector<ModalRecord> seen;
  setModalObserver([&](const ModalRecord& r) { seen.push_back(r); });
  Image icon{2, 1, {0xff0000ff, 0xff00ff00}};
  Ref<Alert> a = quitAlert();
  a->setIcon(icon);
  a->setAccessoryView(makeRef<View>(Rect{0, 0, 300, 120}));
  a->setShowsHelp(true);
  queueModalResponse(ModalResponse::titled("Quit"));
  a->runModal();

  ASSERT_EQ(seen.size(), 2u) << "told when shown and when answered";
  const ModalRecord& up = seen[0];
  EXPECT_FALSE(up.answered);
  EXPECT_NE(up.window, 0);
  EXPECT_EQ(up.kind, ModalRecord::Kind::Alert);
  EXPECT_FALSE(up.sheet);
  EXPECT_EQ(up.messageText, a->messageText());
  EXPECT_EQ(up.informativeText, "Please install the X11 application.");
  EXPECT_THAT(up.buttons, ElementsAre("Check Again", "Quit"));
  EXPECT_EQ(up.icon, icon);
  EXPECT_TRUE(up.hasAccessory);
  EXPECT_TRUE(up.showsHelp);
  const ModalRecord& done = seen[1];
  EXPECT_TRUE(done.answered);
  EXPECT_EQ(done.window, 0);
  EXPECT_EQ(done.answer, "Quit");
  EXPECT_EQ(done.serial, up.serial);
  ASSERT_TRUE(shownModal(up.serial));
  EXPECT_EQ(shownModal(up.serial)->answer, "Quit");
  EXPECT_EQ(shownModals().at(0).icon, icon);
  // Without one, the record says so.
  quitAlert()->runModal();
  EXPECT_FALSE(shownModals().back().icon.has_value());
  EXPECT_FALSE(shownModals().back().hasAccessory);
}

TEST_F(AlertTest, ASheetHangsInFrontOfItsWindowUntilTheLoopRuns) {
  vmac::WindowNumber behind = vmac::AddApplicationWindow({0, 0, 300, 200}, 0xffffffff);
  vmac::WindowNumber document = vmac::AddApplicationWindow({100, 100, 600, 400}, 0xffffffff);
  vmac::OrderWindow(behind, vmac::Order::Above, 0);  // now in front of the document
  Ref<AlertDelegate> delegate = makeRef<AlertDelegate>();
  Ref<Alert> a = makeRef<Alert>();
  a->setMessageText("Command results");
  a->addButtonWithTitle("OK");
  queueModalResponse(ModalResponse::titled("OK"));
  a->beginSheetModalForWindow(document, delegate.get(), "alertDidEnd:returnCode:contextInfo:", Value("ctx"));

  vmac::WindowNumber sheet = a->windowNumber();
  ASSERT_NE(sheet, 0);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(document, sheet, behind));
  EXPECT_EQ(vmac::WindowLevel(sheet), vmac::WindowLevel(document));
  ModalRecord up = shownModals().at(0);
  EXPECT_TRUE(up.sheet);
  EXPECT_EQ(up.parentWindow, document);
  vmac::ApplicationWindowContent shown;
  ASSERT_TRUE(vmac::ApplicationWindowContentOf(sheet, &shown)) << "the desktop's pictures show its texts";
  EXPECT_EQ(shown.lines, std::vector<std::string>{"Command results"});
  EXPECT_EQ(shown.buttons, std::vector<std::string>{"OK"});
  EXPECT_FALSE(up.answered);
  EXPECT_TRUE(delegate->ended.empty());

  TimePoint limit = after(30);
  while (delegate->ended.empty() && Clock::now() < limit) RunLoop::current().runMode(kModalPanelMode, limit);
  ASSERT_EQ(delegate->ended.size(), 1u);
  EXPECT_EQ(delegate->ended[0].alert, a.get());
  EXPECT_EQ(delegate->ended[0].code, kAlertFirstButtonReturn);
  EXPECT_EQ(delegate->ended[0].context, "ctx");
  EXPECT_FALSE(vmac::WindowExists(sheet));
  EXPECT_TRUE(shownModals().at(0).answered);
}

TEST_F(AlertTest, ASheetWithAHandlerAndOneWithoutADelegate) {
  vmac::WindowNumber document = vmac::AddApplicationWindow({100, 100, 600, 400}, 0xffffffff);
  long got = -99;
  Ref<Alert> withHandler = quitAlert();
  withHandler->beginSheetModalForWindow(document, [&](long code) { got = code; });
  Ref<Alert> noDelegate = quitAlert();
  noDelegate->beginSheetModalForWindow(document, nullptr, "alertDidEnd:returnCode:contextInfo:");
  queueModalResponse(ModalResponse::titled("Quit"));
  queueModalResponse(ModalResponse::titled("Quit"));
  TimePoint limit = after(30);
  while (shownModals().back().answered == false && Clock::now() < limit)
    RunLoop::current().runMode(kDefaultMode, limit);
  EXPECT_EQ(got, kAlertSecondButtonReturn);
  EXPECT_EQ(queuedModalResponseCount(), 0u);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(document));
}

TEST_F(AlertTest, AnotherThreadCanWaitForAnAlertToBeShown) {
  EXPECT_FALSE(waitForShownModals(1, 0)) << "nothing shown yet";
  std::future<bool> waiter = std::async(std::launch::async, [] { return waitForShownModals(2, 60); });
  quitAlert()->runModal();
  quitAlert()->runModal();
  EXPECT_TRUE(waiter.get());
  EXPECT_EQ(shownModalCount(), 2u);
}

}  // namespace

namespace {

using namespace platform;

TEST(ModalResponseWords, ParseTheControlPortsWords) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> description;  // of the parsed answer; none: refused
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {{"button", "1"}, "button 1", {}},
      {{"button", "3"}, "button 3", {}},
      {{"button", "0"}, std::nullopt, {}},
      {{"button", "-1"}, std::nullopt, {}},
      {{"button", "2x"}, std::nullopt, {}},
      {{"button", "99999999999"}, std::nullopt, {}},
      {{"button"}, std::nullopt, {}},
      {{"title", "Check Again"}, "\"Check Again\"", {}},
      {{"title"}, std::nullopt, {}},
      {{"help"}, "help", {}},
      {{"help", "me"}, std::nullopt, {}},
      {{"cancel"}, "Cancel", {}},
      {{"ok"}, "OK", {}},
      {{"ok", "/a b/c.exe", "/d"}, "OK", {"/a b/c.exe", "/d"}},
      {{"OK"}, std::nullopt, {}},
      {{}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::optional<ModalResponse> r = ModalResponse::parse(c.words);
    ASSERT_EQ(r.has_value(), c.description.has_value());
    if (!r) continue;
    EXPECT_EQ(r->description(), *c.description);
    EXPECT_EQ(r->paths, c.paths);
  }
}

TEST(ModalDump, OneLinePerRecordWithItsTextsEscaped) {
  ModalRecord r;
  r.serial = 7;
  r.messageText = "Quit X server?";
  r.informativeText = "Line one\nand\ta tab \\ backslash";
  r.buttons = {"Quit", "Cancel"};
  EXPECT_EQ(dumpLine(r), "7\talert\tmodal\tshown\tQuit X server?\tLine one\\nand\\ta tab \\\\ backslash\tQuit|Cancel");
  r.kind = ModalRecord::Kind::SavePanel;
  r.sheet = true;
  r.answered = true;
  r.answer = "OK";
  r.title = "Save";
  r.buttons = {"Save", "Cancel"};
  EXPECT_EQ(dumpLine(r), "7\tsave-panel\tsheet\tanswered=OK\tQuit X server?\tSave\tSave|Cancel");
}

}  // namespace
