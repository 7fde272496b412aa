// The control port's commands on a window's controls, the record of the
// AppleScript and help requests the application made, the text an alert's
// accessory shows, and a text view whose container does not follow it.
#include "platform/appkit/view_commands.h"

#include <gtest/gtest.h>

#include <sstream>

#include "appkit/appkit_support.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/applescript.h"
#include "platform/appkit/array_controller.h"
#include "platform/appkit/control_commands.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/help.h"

namespace platform {
namespace {

using appkit_test::Recorder;
using Lines = std::vector<std::string>;

// The answer's lines, or "ERR <reason>" alone.
Lines send(const std::vector<std::string>& fields) {
  std::string line;
  for (const auto& f : fields) line += (line.empty() ? "" : "\t") + f;
  std::istringstream in(ControlPort::shared().answer(line));
  std::string head;
  std::getline(in, head);
  if (head.rfind("ERR ", 0) == 0) return {head};
  Lines lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

class ViewCommands : public appkit_test::AppTest {
 protected:
  void SetUp() override {
    RunLoop::setMainThread();
    clearShownModals();
    registerStandardControlCommands();
    window_ = makeRef<Window>(Rect{100, 100, 300, 200});
    window_->makeKeyAndOrderFront();
    View& content = window_->contentView();
    auto button = makeRef<Button>(Rect{10, 10, 80, 24}, "Run");
    button->setIdentifier("run");
    button->setTarget(&target_);
    button->setAction("buttonPressed:");
    content.addSubview(button);
    auto check = Button::checkBox("Log", {10, 40, 80, 20});
    check->setIdentifier("log");
    content.addSubview(check);
    auto field = makeRef<TextField>(Rect{10, 70, 200, 24});
    field->setIdentifier("command");
    field->setTarget(&target_);
    field->setAction("itemSelected:");
    content.addSubview(field);
    auto matrix = makeRef<Matrix>(Rect{10, 100, 200, 40}, 1, 2);
    matrix->setIdentifier("channels");
    matrix->cellAtRow(0, 0)->setTitle("+relay");
    matrix->cellAtRow(0, 1)->setTitle("+seh");
    content.addSubview(matrix);
    auto rows = makeRef<ArrayController>();
    rows->setContent({Value("a"), Value("b")});
    auto table = makeRef<TableView>(Rect{10, 150, 200, 40});
    table->setIdentifier("rows");
    table->bind(rows, {"description"});
    content.addSubview(table);
    rows_ = rows;
  }

  Recorder target_{{"buttonPressed:", "itemSelected:"}};
  Ref<Window> window_;
  Ref<ArrayController> rows_;
};

TEST_F(ViewCommands, APersonsClicksAndTypingReachTheControls) {
  const std::string number = std::to_string(window_->windowNumber());
  EXPECT_EQ(send({"view", "key", "click", "run"}), Lines{});
  EXPECT_TRUE(send({"view", number, "type", "command", "notepad a.txt"}).empty());
  EXPECT_TRUE(send({"view", "key", "click", "log"}).empty());
  EXPECT_TRUE(send({"view", "key", "click", "channels", "0", "1"}).empty());
  EXPECT_TRUE(send({"view", "key", "select", "rows", "1"}).empty());
  EXPECT_EQ(target_.count("buttonPressed:"), 1u);
  EXPECT_EQ(target_.count("itemSelected:"), 1u);
  EXPECT_EQ(send({"view", "key", "get", "command"}), Lines{"notepad a.txt"});
  EXPECT_EQ(send({"view", "key", "get", "log"}), Lines{"on"});
  EXPECT_EQ(send({"view", "key", "get", "channels"}), Lines{"+seh"});
  EXPECT_EQ(rows_->selectionIndexes(), std::vector<std::size_t>{1});

  // What a person cannot reach.
  window_->find<Button>("run")->setEnabled(false);
  window_->find<TextField>("command")->setHidden(true);
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused{
      {{"view", "key", "click", "run"}, "disabled"},
      {{"view", "key", "type", "command", "x"}, "hidden"},
      {{"view", "key", "click", "nothing"}, "no view"},
      {{"view", "key", "click", "command"}, "cannot"},
      {{"view", "99999", "get", "run"}, "no window"},
      {{"view", "key", "select", "rows", "2"}, "no row"},
      {{"view", "key", "click", "channels", "1", "0"}, "no cell"},
      {{"view", "key"}, "usage"},
  };
  for (const auto& [fields, reason] : refused) {
    const Lines answer = send(fields);
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_NE(answer[0].find("ERR"), std::string::npos) << fields[2];
    EXPECT_NE(answer[0].find(reason), std::string::npos) << answer[0];
  }
  EXPECT_EQ(target_.count("buttonPressed:"), 1u);
}

TEST_F(ViewCommands, ScriptsAndHelpRequestsAreRecordedAndDumped) {
  EXPECT_TRUE(makeRef<AppleScript>("tell app \"Terminal\"\nactivate\nend tell")->executeAndReturnError(nullptr));
  Dictionary error;
  setAppleScriptFailure(Dictionary{{kAppleScriptErrorNumber, Value(-1728)}});
  EXPECT_FALSE(makeRef<AppleScript>("beep")->executeAndReturnError(&error));
  EXPECT_EQ(error.get(kAppleScriptErrorNumber).integerValue(), -1728);
  setAppleScriptFailure(std::nullopt);
  EXPECT_EQ(executedAppleScripts(), (std::vector<std::string>{"tell app \"Terminal\"\nactivate\nend tell", "beep"}));
  EXPECT_EQ(send({"dump", "state", "applescript"}),
            (Lines{"tell app \\\"Terminal\\\"\\nactivate\\nend tell", "beep"}))
      << "written as every answer writes a text";

  openHelpAnchor("hwrun", "Quillet Pro Help");
  EXPECT_EQ(send({"dump", "state", "help"}), Lines{"hwrun Quillet Pro Help"});
}

TEST_F(ViewCommands, AnAlertsAccessoryTextIsRecordedAndATextContainerMayKeepItsOwnSize) {
  auto scroll = makeRef<ScrollView>(Rect{0, 0, 70, 40});
  auto text = makeRef<TextView>(Rect{0, 0, 70, 40});
  text->setString("0123456789abcdefghij\nline two");
  // Ten glyphs fit in the view's width: the first line wraps.
  EXPECT_EQ(text->rectsForCharacterRange({0, 20}).size(), 2u);
  text->setTextContainerTracksView(false, false);
  text->setTextContainerSize({TextView::kLargestSize, TextView::kLargestSize});
  EXPECT_EQ(text->rectsForCharacterRange({0, 20}).size(), 1u) << "no wrapping in the largest container";
  scroll->setDocumentView(text);

  auto alert = makeRef<Alert>();
  alert->setMessageText("Command results");
  alert->setAccessoryView(scroll);
  alert->runModal();
  const std::vector<ModalRecord> shown = shownModals();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].accessoryText, "0123456789abcdefghij\nline two");
  EXPECT_NE(dumpLine(shown[0]).find("\t0123456789abcdefghij\\nline two"), std::string::npos) << dumpLine(shown[0]);
}

}  // namespace
}  // namespace platform
