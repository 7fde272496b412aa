// Alerts, and what alerts and panels share: the response queue that answers
// them and the record of everything shown.
//
// Nobody clicks here. Every alert or panel that is run takes its answer
// from one process-wide queue (first in, first out) that tests and the
// control port fill: each entry presses a button by index or by title,
// presses Help, or (for panels) answers OK with the paths chosen or Cancel.
// With the queue empty, an alert answers its first button and a panel
// Cancel, and a line in the log says so. An entry that fits nothing on the
// alert (a title it lacks, an index past its buttons, Help with no Help
// button) is used up, logged, and answers as an empty queue would.
//
// Every alert and panel shown is recorded (texts, buttons, icon, accessory,
// and once answered, the answer), oldest first; the record is what tests and
// the control port read. While shown, an alert or panel is a window of the
// virtual Mac: an application window at the modal level, in front of the
// normal windows, removed when it is answered. A sheet is a window at its
// parent's level directly in front of the parent.
//
// A modal run (runModal) is answered before it returns. A sheet
// (beginSheetModalForWindow) is shown at once and answered when the calling
// thread's run loop next runs, in any common mode, so that the code that
// began it finishes first, as with a person who needs a moment to click.
//
// The queue and the record may be used from any thread; an alert itself
// belongs to the thread that runs it (the main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/appkit/application.h"
#include "platform/appkit/control.h"
#include "platform/appkit/window.h"
#include "platform/foundation/object.h"
#include "platform/vmac/desktop.h"

namespace platform {

// Answers of an alert whose buttons were added one by one: the first added
// answers 1000, the next 1001, and so on.
inline constexpr long kAlertFirstButtonReturn = 1000;
inline constexpr long kAlertSecondButtonReturn = 1001;
inline constexpr long kAlertThirdButtonReturn = 1002;
// Answers of the classic form (default, alternate and other button).
inline constexpr long kAlertDefaultReturn = 1;
inline constexpr long kAlertAlternateReturn = 0;
inline constexpr long kAlertOtherReturn = -1;
// Answers of a panel.
inline constexpr long kPanelOKButton = 1;
inline constexpr long kPanelCancelButton = 0;

// The level of alert and panel windows: above floating windows, below the
// menu bar.
inline constexpr int kAlertWindowLevel = window_level::kModalPanel;

// One queued answer.
struct ModalResponse {
  enum class Kind { Index, Title, Help, OK, Cancel };
  Kind kind = Kind::Index;
  int index = 0;                   // Index: 0 is the first button
  std::string title;               // Title
  std::vector<std::string> paths;  // OK of a panel: the files chosen

  static ModalResponse button(int index);
  static ModalResponse titled(std::string title);
  static ModalResponse help();
  static ModalResponse ok(std::vector<std::string> paths = {});
  static ModalResponse cancel();
  // How the log and the record show it: "button 2", "\"Quit\"", "help",
  // "OK", "Cancel".
  std::string description() const;
  // From the words of a command line (the control port's): "button" and a
  // number counted from 1, "title" and a button's title, "help", "ok" and
  // any number of paths, or "cancel"; none for anything else.
  static std::optional<ModalResponse> parse(const std::vector<std::string>& words);
};

void queueModalResponse(ModalResponse response);
void clearModalResponses();
std::size_t queuedModalResponseCount();
// Takes the oldest entry (what alerts and panels do); none when empty.
std::optional<ModalResponse> takeModalResponse();

// What was shown, and how it was answered.
struct ModalRecord {
  enum class Kind { Alert, OpenPanel, SavePanel };
  std::uint64_t serial = 0;  // 1 for the first shown in the process, then up
  Kind kind = Kind::Alert;
  bool sheet = false;
  vmac::WindowNumber window = 0;        // its window while shown
  vmac::WindowNumber parentWindow = 0;  // a sheet's window
  std::string messageText;
  std::string informativeText;
  std::string title;                 // a panel's title
  std::vector<std::string> buttons;  // in order; a panel's are its prompt and "Cancel"
  bool showsHelp = false;
  std::optional<Image> icon;
  bool hasAccessory = false;
  std::string accessoryText;  // what the accessory's text views show, in order
  // Panels.
  std::string directory;
  std::vector<std::string> allowedFileTypes;
  std::string requiredFileType;
  std::string nameField;
  bool canChooseFiles = false;
  bool canChooseDirectories = false;
  bool allowsMultipleSelection = false;
  bool canSelectHiddenExtension = false;
  // The outcome.
  bool answered = false;
  bool answeredByDefault = false;  // nothing (fitting) was queued
  std::string answer;              // the button pressed: its title, or "OK" / "Cancel"
  long returnCode = 0;
  std::vector<std::string> paths;  // a panel's OK
  int helpPresses = 0;
};

std::vector<ModalRecord> shownModals();  // oldest first
std::size_t shownModalCount();
std::optional<ModalRecord> shownModal(std::uint64_t serial);
// Any thread: waits until at least `count` alerts and panels have been
// shown in all (shownModalCount), or until `seconds` pass; answers whether
// they were.
bool waitForShownModals(std::size_t count, double seconds);
// One line for a dump: tab-separated fields serial, kind ("alert",
// "open-panel", "save-panel"), "sheet" or "modal", "shown" or
// "answered=<answer>", the message, the informative text (a panel's
// title), the buttons separated by "|", and, when the accessory shows
// text, that text. Tabs, line ends and
// backslashes inside texts are written as \t, \n and \\.
std::string dumpLine(const ModalRecord& record);
// Forgets the record (the serials go on counting).
void clearShownModals();
// Called on the showing thread for each alert or panel as it is shown, and
// again as it is answered (answered set); answers the previous observer.
using ModalObserver = std::function<void(const ModalRecord&)>;
ModalObserver setModalObserver(ModalObserver observer);

// An alert.
class Alert : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  Alert() = default;
  // The classic form: a default button ("OK" when empty), an alternate and
  // an other button when given; runModal then answers kAlertDefaultReturn,
  // kAlertAlternateReturn or kAlertOtherReturn.
  static Ref<Alert> withMessageText(std::string message, std::string defaultButton, std::string alternateButton,
                                    std::string otherButton, std::string informativeText);

  const std::string& messageText() const { return message_; }
  void setMessageText(std::string text) { message_ = std::move(text); }
  const std::string& informativeText() const { return informative_; }
  void setInformativeText(std::string text) { informative_ = std::move(text); }

  // Adds a button after the others; answers its index. The first is the
  // default button. (Added to the classic form, it answers as its other
  // button does.)
  int addButtonWithTitle(std::string title);
  const std::vector<std::string>& buttons() const { return buttons_; }
  // The code a button answers.
  long returnCodeForButton(int index) const;

  // The alert's image (none: the application's icon).
  const std::optional<Image>& icon() const { return icon_; }
  void setIcon(std::optional<Image> icon) { icon_ = std::move(icon); }
  // A view shown below the informative text.
  const Ref<View>& accessoryView() const { return accessory_; }
  void setAccessoryView(Ref<View> view) { accessory_ = std::move(view); }

  // The Help button: pressing it sends alertShowHelp: (with the alert) to
  // the delegate, which is not retained, and leaves the alert up.
  bool showsHelp() const { return showsHelp_; }
  void setShowsHelp(bool shows) { showsHelp_ = shows; }
  Object* delegate() const { return delegate_; }
  void setDelegate(Object* delegate) { delegate_ = delegate; }

  // Shows the alert, answers it from the queue and removes it again.
  long runModal();
  // Shows the alert as a sheet on a window; when answered, sends the
  // selector (alertDidEnd:returnCode:contextInfo: style: the alert, the
  // code, the context) to the delegate when there is one and it answers it.
  void beginSheetModalForWindow(vmac::WindowNumber window, Object* delegate, Selector didEnd,
                                Value context = Value());
  void beginSheetModalForWindow(vmac::WindowNumber window, std::function<void(long returnCode)> handler);
  void beginSheetModalForWindow(Window* window, Object* delegate, Selector didEnd, Value context = Value()) {
    beginSheetModalForWindow(window ? window->windowNumber() : 0, delegate, didEnd, std::move(context));
  }
  void beginSheetModalForWindow(Window* window, std::function<void(long returnCode)> handler) {
    beginSheetModalForWindow(window ? window->windowNumber() : 0, std::move(handler));
  }

  // The alert's window while shown; 0 otherwise.
  vmac::WindowNumber windowNumber() const { return window_; }
  // Its entry in the record (0 before it is first shown).
  std::uint64_t serial() const { return serial_; }

 private:
  ModalRecord describe(bool sheet, vmac::WindowNumber parent) const;
  void show(bool sheet, vmac::WindowNumber parent);
  void addClassicButton(std::string title, long code);
  int buttonFor(const ModalResponse& response) const;  // -1 when it fits none
  int pressedButton(bool* byDefault);                   // takes responses until one answers
  long answer();                                        // records it and removes the window
  bool pressHelp();

  std::string message_, informative_;
  std::vector<std::string> buttons_;
  bool classic_ = false;
  std::vector<long> classicCodes_;  // the classic form's code of each button
  std::optional<Image> icon_;
  Ref<View> accessory_;
  bool showsHelp_ = false;
  Object* delegate_ = nullptr;
  vmac::WindowNumber window_ = 0;
  std::uint64_t serial_ = 0;
};

namespace modal_detail {
// Shared by alerts and panels: shows a window for the record, records it
// (setting its serial and window) and tells the observer.
std::uint64_t recordShown(ModalRecord& record, vmac::Rect bounds);
// Records the outcome, removes the window and tells the observer.
void recordAnswered(std::uint64_t serial, const std::function<void(ModalRecord&)>& outcome);
void recordHelpPressed(std::uint64_t serial);
// Runs fn on the calling thread's run loop when it next runs (a sheet's
// answer).
void answerLater(std::function<void()> fn);
// A sheet's end handler that sends didEnd to the delegate (retained until
// then) with the alert or panel, the code and the context, as many of them
// as the selector takes; nothing when there is no delegate or it does not
// answer the selector.
std::function<void(long)> delegateEndHandler(Ref<Object> sheet, Object* delegate, Selector didEnd, Value context);
}  // namespace modal_detail

}  // namespace platform
