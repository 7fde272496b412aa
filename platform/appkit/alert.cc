#include "platform/appkit/alert.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/runloop.h"
#include "platform/vmac/display.h"

namespace platform {

// ---- Responses -----------------------------------------------------------

ModalResponse ModalResponse::button(int index) {
  ModalResponse r;
  r.kind = Kind::Index;
  r.index = index;
  return r;
}

ModalResponse ModalResponse::titled(std::string title) {
  ModalResponse r;
  r.kind = Kind::Title;
  r.title = std::move(title);
  return r;
}

ModalResponse ModalResponse::help() {
  ModalResponse r;
  r.kind = Kind::Help;
  return r;
}

ModalResponse ModalResponse::ok(std::vector<std::string> paths) {
  ModalResponse r;
  r.kind = Kind::OK;
  r.paths = std::move(paths);
  return r;
}

ModalResponse ModalResponse::cancel() {
  ModalResponse r;
  r.kind = Kind::Cancel;
  return r;
}

std::string ModalResponse::description() const {
  switch (kind) {
    case Kind::Index: return format("button %d", index + 1);
    case Kind::Title: return format("\"%@\"", title);
    case Kind::Help: return "help";
    case Kind::OK: return "OK";
    case Kind::Cancel: return "Cancel";
  }
  return {};
}

std::optional<ModalResponse> ModalResponse::parse(const std::vector<std::string>& words) {
  if (words.empty()) return std::nullopt;
  const std::string& verb = words[0];
  if (verb == "help" && words.size() == 1) return help();
  if (verb == "cancel" && words.size() == 1) return cancel();
  if (verb == "ok") return ok(std::vector<std::string>(words.begin() + 1, words.end()));
  if (verb == "title" && words.size() == 2) return titled(words[1]);
  if (verb == "button" && words.size() == 2) {
    const std::string& n = words[1];
    if (n.empty() || n.size() > 4 || n.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    int number = std::stoi(n);
    if (number < 1) return std::nullopt;
    return button(number - 1);
  }
  return std::nullopt;
}

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

const char* kindWord(ModalRecord::Kind kind) {
  switch (kind) {
    case ModalRecord::Kind::Alert: return "alert";
    case ModalRecord::Kind::OpenPanel: return "open-panel";
    case ModalRecord::Kind::SavePanel: return "save-panel";
  }
  return "";
}

}  // namespace

std::string dumpLine(const ModalRecord& r) {
  std::string buttons;
  for (const std::string& b : r.buttons) buttons += (buttons.empty() ? "" : "|") + escaped(b);
  bool panel = r.kind != ModalRecord::Kind::Alert;
  std::string line = format("%llu\t%s\t%s\t%@\t%@\t%@\t%@", static_cast<unsigned long long>(r.serial),
                            kindWord(r.kind), r.sheet ? "sheet" : "modal",
                            r.answered ? "answered=" + escaped(r.answer) : std::string("shown"), escaped(r.messageText),
                            escaped(panel ? r.title : r.informativeText), buttons);
  if (!r.accessoryText.empty()) line += "\t" + escaped(r.accessoryText);
  return line;
}

namespace {

struct ModalState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<ModalResponse> queue;
  std::vector<ModalRecord> records;
  std::uint64_t nextSerial = 1;
  ModalObserver observer;
};

ModalState& state() {
  static auto* s = new ModalState;  // never destroyed: other threads may still wait
  return *s;
}

void notifyObserver(const ModalRecord& record) {
  ModalObserver observer;
  {
    std::lock_guard<std::mutex> guard(state().mutex);
    observer = state().observer;
  }
  if (observer) observer(record);
}

}  // namespace

void queueModalResponse(ModalResponse response) {
  std::lock_guard<std::mutex> guard(state().mutex);
  state().queue.push_back(std::move(response));
}

void clearModalResponses() {
  std::lock_guard<std::mutex> guard(state().mutex);
  state().queue.clear();
}

std::size_t queuedModalResponseCount() {
  std::lock_guard<std::mutex> guard(state().mutex);
  return state().queue.size();
}

std::optional<ModalResponse> takeModalResponse() {
  std::lock_guard<std::mutex> guard(state().mutex);
  auto& q = state().queue;
  if (q.empty()) return std::nullopt;
  ModalResponse r = std::move(q.front());
  q.pop_front();
  return r;
}

// ---- The record ----------------------------------------------------------

std::vector<ModalRecord> shownModals() {
  std::lock_guard<std::mutex> guard(state().mutex);
  return state().records;
}

std::size_t shownModalCount() {
  std::lock_guard<std::mutex> guard(state().mutex);
  return state().records.size();
}

std::optional<ModalRecord> shownModal(std::uint64_t serial) {
  std::lock_guard<std::mutex> guard(state().mutex);
  for (const ModalRecord& r : state().records)
    if (r.serial == serial) return r;
  return std::nullopt;
}

bool waitForShownModals(std::size_t count, double seconds) {
  std::unique_lock<std::mutex> lock(state().mutex);
  auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  return state().changed.wait_until(lock, limit, [&] { return state().records.size() >= count; });
}

void clearShownModals() {
  std::lock_guard<std::mutex> guard(state().mutex);
  state().records.clear();
}

ModalObserver setModalObserver(ModalObserver observer) {
  std::lock_guard<std::mutex> guard(state().mutex);
  return std::exchange(state().observer, std::move(observer));
}

namespace modal_detail {

namespace {
constexpr std::uint32_t kAlertColour = 0xffececec;

vmac::WindowNumber showWindow(const ModalRecord& record, vmac::Rect bounds) {
  if (!record.sheet || !vmac::WindowExists(record.parentWindow))
    return vmac::AddApplicationWindow(bounds, kAlertColour, kAlertWindowLevel);
  // A sheet hangs from its window's top edge, at its window's level,
  // directly in front of it.
  vmac::Rect parent;
  uint32_t argb;
  if (vmac::ApplicationWindowLook(record.parentWindow, &parent, &argb))
    bounds = {parent.x + (parent.width - bounds.width) / 2, parent.y, bounds.width, bounds.height};
  int level = vmac::WindowLevel(record.parentWindow);
  vmac::WindowNumber n = vmac::AddApplicationWindow(bounds, kAlertColour, level);
  vmac::OrderWindow(n, vmac::Order::Above, record.parentWindow);
  return n;
}
}  // namespace

// What the desktop's pictures show in the window: the texts and buttons.
vmac::ApplicationWindowContent contentOf(const ModalRecord& record) {
  vmac::ApplicationWindowContent c;
  c.titled = !record.title.empty();
  c.title = record.title;
  for (const std::string* text : {&record.messageText, &record.informativeText, &record.directory})
    if (!text->empty()) c.lines.push_back(*text);
  c.buttons = record.buttons;
  if (record.showsHelp) c.buttons.push_back("?");
  return c;
}

std::uint64_t recordShown(ModalRecord& record, vmac::Rect bounds) {
  // A free-standing one is centred on the main display.
  vmac::Rect screen = vmac::DisplayBounds(vmac::MainDisplay());
  bounds.x = screen.x + (screen.width - bounds.width) / 2;
  bounds.y = screen.y + (screen.height - bounds.height) / 3;
  record.window = showWindow(record, bounds);
  vmac::SetApplicationWindowContent(record.window, contentOf(record));
  {
    std::lock_guard<std::mutex> guard(state().mutex);
    record.serial = state().nextSerial++;
    state().records.push_back(record);
  }
  state().changed.notify_all();
  notifyObserver(record);
  return record.serial;
}

void recordAnswered(std::uint64_t serial, const std::function<void(ModalRecord&)>& outcome) {
  ModalRecord copy;
  vmac::WindowNumber window = 0;
  {
    std::lock_guard<std::mutex> guard(state().mutex);
    auto& records = state().records;
    auto it = std::find_if(records.begin(), records.end(), [&](const ModalRecord& r) { return r.serial == serial; });
    if (it != records.end()) {
      outcome(*it);
      it->answered = true;
      window = std::exchange(it->window, 0);
      copy = *it;
    }
  }
  if (window) vmac::RemoveWindow(window);
  state().changed.notify_all();
  if (copy.serial) notifyObserver(copy);
}

void recordHelpPressed(std::uint64_t serial) {
  std::lock_guard<std::mutex> guard(state().mutex);
  for (ModalRecord& r : state().records)
    if (r.serial == serial) ++r.helpPresses;
}

void answerLater(std::function<void()> fn) { RunLoop::current().perform(std::move(fn), commonModes()); }

std::function<void(long)> delegateEndHandler(Ref<Object> sheet, Object* delegate, Selector didEnd, Value context) {
  return [sheet = std::move(sheet), target = Ref<Object>(delegate), didEnd, context](long code) {
    if (!target || didEnd.empty() || !target->respondsToSelector(didEnd)) return;
    Array args{Value(sheet), Value(code), context};
    args.resize(std::min<std::size_t>(args.size(), static_cast<std::size_t>(didEnd.argumentCount())));
    target->perform(didEnd, std::span<const Value>(args));
  };
}

}  // namespace modal_detail

// ---- Alert ---------------------------------------------------------------

const Class& Alert::staticClass() {
  static const Class& c = ClassBuilder<Alert>("Alert", Object::staticClass())
                              .property("messageText", &Alert::messageText, &Alert::setMessageText)
                              .property("informativeText", &Alert::informativeText, &Alert::setInformativeText)
                              .property("showsHelp", &Alert::showsHelp, &Alert::setShowsHelp)
                              .method("runModal", &Alert::runModal)
                              .method("addButtonWithTitle:", &Alert::addButtonWithTitle)
                              .build();
  return c;
}

Ref<Alert> Alert::withMessageText(std::string message, std::string defaultButton, std::string alternateButton,
                                  std::string otherButton, std::string informativeText) {
  Ref<Alert> a = makeRef<Alert>();
  a->message_ = std::move(message);
  a->informative_ = std::move(informativeText);
  a->classic_ = true;
  a->addClassicButton(defaultButton.empty() ? "OK" : std::move(defaultButton), kAlertDefaultReturn);
  // Each other button answers its own code whichever others there are.
  if (!alternateButton.empty()) a->addClassicButton(std::move(alternateButton), kAlertAlternateReturn);
  if (!otherButton.empty()) a->addClassicButton(std::move(otherButton), kAlertOtherReturn);
  return a;
}

void Alert::addClassicButton(std::string title, long code) {
  buttons_.push_back(std::move(title));
  classicCodes_.push_back(code);
}

int Alert::addButtonWithTitle(std::string title) {
  if (classic_) {
    // One added to the classic form answers as the other button does.
    addClassicButton(std::move(title), kAlertOtherReturn);
  } else {
    buttons_.push_back(std::move(title));
  }
  return static_cast<int>(buttons_.size()) - 1;
}

long Alert::returnCodeForButton(int index) const {
  if (!classic_) return kAlertFirstButtonReturn + index;
  return index >= 0 && index < static_cast<int>(classicCodes_.size()) ? classicCodes_[index] : kAlertOtherReturn;
}

namespace {
void appendTextOf(const View& view, std::string& text) {
  if (const auto* textView = dynamic_cast<const TextView*>(&view)) text += textView->string();
  for (const Ref<View>& sub : view.subviews()) appendTextOf(*sub, text);
}
}  // namespace

ModalRecord Alert::describe(bool sheet, vmac::WindowNumber parent) const {
  ModalRecord r;
  r.kind = ModalRecord::Kind::Alert;
  r.sheet = sheet;
  r.parentWindow = parent;
  r.messageText = message_;
  r.informativeText = informative_;
  r.buttons = buttons_;
  r.showsHelp = showsHelp_;
  r.icon = icon_;
  r.hasAccessory = static_cast<bool>(accessory_);
  if (accessory_) appendTextOf(*accessory_, r.accessoryText);
  return r;
}

void Alert::show(bool sheet, vmac::WindowNumber parent) {
  // An alert always has a button to dismiss it.
  if (buttons_.empty()) buttons_.push_back("OK");
  ModalRecord r = describe(sheet, parent);
  serial_ = modal_detail::recordShown(r, {0, 0, 420, accessory_ ? 260 : 150});
  window_ = r.window;
}

bool Alert::pressHelp() {
  if (!showsHelp_) return false;
  modal_detail::recordHelpPressed(serial_);
  if (delegate_ && delegate_->respondsToSelector("alertShowHelp:"))
    delegate_->perform("alertShowHelp:", {Value(Ref<Object>(this))});
  return true;
}

int Alert::buttonFor(const ModalResponse& r) const {
  auto titled = [&](const std::string& t) {
    auto it = std::find(buttons_.begin(), buttons_.end(), t);
    return it == buttons_.end() ? -1 : static_cast<int>(it - buttons_.begin());
  };
  switch (r.kind) {
    case ModalResponse::Kind::Index: return r.index >= 0 && r.index < static_cast<int>(buttons_.size()) ? r.index : -1;
    case ModalResponse::Kind::Title: return titled(r.title);
    case ModalResponse::Kind::OK: return 0;
    case ModalResponse::Kind::Cancel: return titled("Cancel");
    case ModalResponse::Kind::Help: return -1;
  }
  return -1;
}

int Alert::pressedButton(bool* byDefault) {
  *byDefault = true;
  for (;;) {
    std::optional<ModalResponse> r = takeModalResponse();
    if (!r) {
      log("No answer queued for the alert \"%@\"; pressing its first button \"%@\".", message_, buttons_[0]);
      return 0;
    }
    if (r->kind == ModalResponse::Kind::Help) {
      // Help leaves the alert up for the next answer.
      if (pressHelp()) continue;
      log("The alert \"%@\" has no Help button; pressing its first button \"%@\".", message_, buttons_[0]);
      return 0;
    }
    int index = buttonFor(*r);
    if (index < 0) {
      log("The answer %@ fits no button of the alert \"%@\"; pressing its first button \"%@\".", r->description(),
          message_, buttons_[0]);
      return 0;
    }
    *byDefault = false;
    return index;
  }
}

long Alert::answer() {
  bool byDefault = true;
  int index = pressedButton(&byDefault);
  long code = returnCodeForButton(index);
  modal_detail::recordAnswered(serial_, [&](ModalRecord& rec) {
    rec.answeredByDefault = byDefault;
    rec.answer = buttons_[index];
    rec.returnCode = code;
  });
  window_ = 0;
  return code;
}

long Alert::runModal() {
  show(false, 0);
  return answer();
}

void Alert::beginSheetModalForWindow(vmac::WindowNumber window, Object* delegate, Selector didEnd, Value context) {
  beginSheetModalForWindow(window,
                           modal_detail::delegateEndHandler(Ref<Object>(this), delegate, didEnd, std::move(context)));
}

void Alert::beginSheetModalForWindow(vmac::WindowNumber window, std::function<void(long)> handler) {
  show(true, window);
  modal_detail::answerLater([self = Ref<Alert>(this), handler = std::move(handler)] {
    long code = self->answer();
    if (handler) handler(code);
  });
}

}  // namespace platform
