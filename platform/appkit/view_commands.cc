#include "platform/appkit/view_commands.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/appkit/applescript.h"
#include "platform/appkit/application.h"
#include "platform/appkit/array_controller.h"
#include "platform/appkit/control_commands.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/appkit/help.h"
#include "platform/appkit/workspace.h"

namespace platform {
namespace {

using Lines = std::vector<std::string>;
using Args = std::vector<std::string>;

[[noreturn]] void fail(std::string reason) { raise(exception_names::kInvalidArgument, std::move(reason)); }


long indexArgument(const Args& args, std::size_t at, const char* what) {
  if (at >= args.size()) fail(std::string("missing ") + what);
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(args[at].c_str(), &end, 10);
  if (args[at].empty() || errno != 0 || *end != '\0' || v < 0) fail(std::string("bad ") + what + " " + args[at]);
  return v;
}

Window* windowArgument(const std::string& word) {
  if (word == "key") {
    if (Window* w = App().keyWindow()) return w;
    fail("no key window");
  }
  errno = 0;
  char* end = nullptr;
  const long n = std::strtol(word.c_str(), &end, 10);
  if (word.empty() || errno != 0 || *end != '\0') fail("bad window " + word);
  if (Window* w = App().windowWithWindowNumber(static_cast<std::int32_t>(n))) return w;
  fail("no window " + word);
}

// A view a person can reach: there, and neither hidden nor disabled.
template <class T>
T* reachable(Window& window, const std::string& id, bool forInput) {
  View* view = window.viewWithIdentifier(id);
  if (!view) fail("no view " + id);
  T* typed = dynamic_cast<T*>(view);
  if (!typed) fail("view " + id + " cannot do that");
  if (forInput) {
    if (view->isHiddenOrHasHiddenAncestor()) fail("view " + id + " is hidden");
    if (auto* control = dynamic_cast<Control*>(view); control && !control->isEnabled())
      fail("view " + id + " is disabled");
  }
  return typed;
}

std::string stateWord(const Button& b) { return b.isOn() ? "on" : "off"; }

Lines viewCommand(const Args& args) {
  if (args.size() < 3) fail("usage: view WINDOW click|type|select|get ID ...");
  Window& window = *windowArgument(args[0]);
  const std::string& verb = args[1];
  const std::string& id = args[2];
  if (verb == "click") {
    if (args.size() == 5) {
      auto* matrix = reachable<Matrix>(window, id, true);
      const int row = static_cast<int>(indexArgument(args, 3, "row"));
      const int column = static_cast<int>(indexArgument(args, 4, "column"));
      if (!matrix->cellAtRow(row, column)) fail("no cell there");
      matrix->performClickOnCell(row, column);
      return {};
    }
    if (args.size() != 3) fail("usage: view WINDOW click ID [ROW COLUMN]");
    reachable<Button>(window, id, true)->performClick();
    return {};
  }
  if (verb == "type") {
    if (args.size() != 4) fail("usage: view WINDOW type ID TEXT");
    auto* control = reachable<Control>(window, id, true);
    control->setStringValue(args[3]);
    control->sendAction();
    return {};
  }
  if (verb == "select") {
    if (args.size() != 4) fail("usage: view WINDOW select ID ROW");
    auto* table = reachable<TableView>(window, id, true);
    const long row = indexArgument(args, 3, "row");
    if (static_cast<std::size_t>(row) >= table->numberOfRows()) fail("no row " + args[3]);
    table->selectRow(static_cast<std::size_t>(row));
    return {};
  }
  if (verb == "get") {
    if (args.size() != 3) fail("usage: view WINDOW get ID");
    View* view = reachable<View>(window, id, false);
    if (auto* matrix = dynamic_cast<Matrix*>(view)) {
      Lines on;
      for (int r = 0; r < matrix->numberOfRows(); r++)
        for (int c = 0; c < matrix->numberOfColumns(); c++)
          if (Button* cell = matrix->cellAtRow(r, c); cell && cell->isOn())
            on.push_back(escapedAnswerText(cell->title()));
      return on;
    }
    if (auto* button = dynamic_cast<Button*>(view); button && button->buttonType() != ButtonType::MomentaryPush)
      return {stateWord(*button)};
    if (auto* text = dynamic_cast<TextView*>(view)) return {escapedAnswerText(text->string())};
    if (auto* control = dynamic_cast<Control*>(view)) return {escapedAnswerText(control->stringValue())};
    fail("view " + id + " has no value");
  }
  fail("bad view command " + verb);
}

}  // namespace

void registerViewControlCommands() {
  ControlPort::shared().registerCommand("view", [](const Args& args) {
    Lines lines = viewCommand(args);
    if (Application::hasShared()) mirrorApplicationOnDesktop(App());
    return lines;
  });
  registerStateProvider("applescript", [] {
    Lines lines;
    for (const std::string& script : executedAppleScripts()) lines.push_back(escapedAnswerText(script));
    return lines;
  });
  registerStateProvider("workspace", [] {
    Lines lines;
    for (const std::string& path : workspaceOpenedFiles()) lines.push_back("opened " + escapedAnswerText(path));
    return lines;
  });
  registerStateProvider("help", [] {
    Lines lines;
    for (const HelpRequest& r : openedHelpAnchors())
      lines.push_back(escapedAnswerText(r.anchor) + " " + escapedAnswerText(r.book));
    return lines;
  });
}

}  // namespace platform
