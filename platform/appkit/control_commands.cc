#include "platform/appkit/control_commands.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

#include "platform/appkit/alert.h"
#include "platform/appkit/apple_event.h"
#include "platform/appkit/application.h"
#include "platform/appkit/control_port.h"
#include "platform/appkit/desktop_mirror.h"
#include "platform/appkit/system_models.h"
#include "platform/appkit/view_commands.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/format.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/pasteboard.h"

namespace platform {

std::string escapedAnswerText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

using Lines = std::vector<std::string>;
using Args = std::vector<std::string>;

[[noreturn]] void fail(std::string reason) { raise(exception_names::kInvalidArgument, std::move(reason)); }

std::string quoted(std::string_view text) { return "\"" + escapedAnswerText(text) + "\""; }

std::optional<std::int64_t> parseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const long long v = hex ? static_cast<long long>(std::strtoull(text.c_str() + 2, &end, 16))
                          : std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || !end || *end != '\0' || (hex && text.size() == 2)) return std::nullopt;
  return v;
}

std::int64_t integerArgument(const Args& args, std::size_t index, const char* what) {
  if (index >= args.size()) fail(std::string("missing ") + what);
  auto v = parseInteger(args[index]);
  if (!v) fail(std::string("bad ") + what + " " + quoted(args[index]));
  return *v;
}

double realArgument(const Args& args, std::size_t index, const char* what) {
  if (index >= args.size()) fail(std::string("missing ") + what);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(args[index].c_str(), &end);
  if (args[index].empty() || errno != 0 || *end != '\0') fail(std::string("bad ") + what + " " + quoted(args[index]));
  return v;
}

void expectCount(const Args& args, std::size_t least, std::size_t most, const char* usage) {
  if (args.size() < least || args.size() > most) fail(std::string("usage: ") + usage);
}

std::optional<std::string> optionalArgument(const Args& args, std::size_t index) {
  if (index < args.size()) return args[index];
  return std::nullopt;
}

std::string joinPath(const Args& titles) {
  std::string out;
  for (const auto& t : titles) out += (out.empty() ? "" : "/") + t;
  return out;
}

// ---- documents, URLs and the application's state ------------------------

Lines openCommand(const Args& args) {
  expectCount(args, 1, 2, "open PATH [BOTTLE]");
  auto event = AppleEvent::openDocuments({args[0]}, optionalArgument(args, 1));
  AppleEventManager::Scope current(AppleEventManager::shared(), *event);
  if (!App().openFile(args[0])) fail("could not open " + quoted(args[0]));
  return {};
}

Lines urlCommand(const Args& args) {
  expectCount(args, 1, 2, "url URL [BOTTLE]");
  auto event = AppleEvent::getURL(args[0], optionalArgument(args, 1));
  if (!AppleEventManager::shared().dispatch(*event)) fail("no handler for URLs");
  return {};
}

Lines reopenCommand(const Args& args) {
  expectCount(args, 0, 0, "reopen");
  App().reopen();
  return {};
}

Lines quitCommand(const Args& args) {
  expectCount(args, 0, 0, "quit");
  // Terminating may wait for the delegate's later reply, running the loop
  // meanwhile; answer first so that the requester is not kept waiting.
  RunLoop::main().perform([] { App().terminate(nullptr); }, commonModes());
  return {};
}

Lines activateCommand(const Args& args) {
  expectCount(args, 0, 0, "activate");
  App().activateIgnoringOtherApps(true);
  return {};
}

Lines hideCommand(const Args& args) {
  expectCount(args, 0, 0, "hide");
  App().hide(nullptr);
  return {};
}

Lines unhideCommand(const Args& args) {
  expectCount(args, 0, 0, "unhide");
  App().unhide(nullptr);
  return {};
}

// ---- menus -------------------------------------------------------------

std::mutex registryLock;
Menu* dockMenuOverride = nullptr;
std::map<std::string, StateProvider>& stateProviders() {
  static std::map<std::string, StateProvider> providers;
  return providers;
}

// Chooses an item as a person would: the menus on the way are updated
// (validating the items), and only an enabled item sends its action.
void chooseMenuItem(Menu* menu, const Args& titles, const char* which) {
  if (titles.empty()) fail(std::string("usage: ") + which + " TITLE...");
  if (!menu) fail(std::string("no ") + which);
  MenuItem* item = menu->itemWithTitlePath(titles);
  if (!item) fail("no menu item " + quoted(joinPath(titles)));
  if (menu->performItemWithTitlePath(titles)) return;
  if (!item->isEnabled()) fail("menu item " + quoted(joinPath(titles)) + " is disabled");
  if (item->hasSubmenu() && item->action().empty()) fail("menu item " + quoted(joinPath(titles)) + " is a submenu");
  fail("nothing took the action of " + quoted(joinPath(titles)));
}

Lines menuCommand(const Args& args) {
  chooseMenuItem(App().mainMenu(), args, "main menu");
  return {};
}

Lines dockMenuCommand(const Args& args) {
  chooseMenuItem(controlDockMenu(App()), args, "Dock menu");
  return {};
}

std::string stateName(CellState state) {
  switch (state) {
    case CellState::On: return "on";
    case CellState::Mixed: return "mixed";
    case CellState::Off: break;
  }
  return "off";
}

std::string maskName(std::uint32_t mask) {
  static const std::pair<std::uint32_t, const char*> names[] = {
      {modifier_flags::kControl, "ctrl"},   {modifier_flags::kOption, "opt"},
      {modifier_flags::kShift, "shift"},    {modifier_flags::kCommand, "cmd"},
      {modifier_flags::kFunction, "fn"},    {modifier_flags::kCapsLock, "caps"},
      {modifier_flags::kNumericPad, "pad"}, {modifier_flags::kHelp, "help"}};
  std::string out;
  for (const auto& [bit, name] : names)
    if (mask & bit) out += (out.empty() ? "" : "+") + std::string(name);
  return out.empty() ? "none" : out;
}

// A key equivalent readable on one line: function keys by code point.
std::string keyName(const std::string& key) {
  if (key.empty()) return "\"\"";
  const auto first = static_cast<unsigned char>(key[0]);
  if (key.size() == 3 && first == 0xEF) {
    const char32_t c = ((first & 0x0f) << 12) | ((static_cast<unsigned char>(key[1]) & 0x3f) << 6) |
                       (static_cast<unsigned char>(key[2]) & 0x3f);
    if (function_keys::isFunctionKey(c)) return format("U+%04X", static_cast<unsigned>(c));
  }
  return quoted(key);
}

void dumpMenuInto(Menu& menu, int depth, Lines& lines) {
  menu.update();
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  for (const auto& item : menu.itemArray()) {
    if (item->isSeparatorItem()) {
      lines.push_back(indent + "-");
      continue;
    }
    std::string line = indent + quoted(item->title()) + " tag=" + std::to_string(item->tag()) +
                       " key=" + keyName(item->keyEquivalent());
    if (!item->keyEquivalent().empty()) line += " mask=" + maskName(item->keyEquivalentModifierMask());
    line += " state=" + stateName(item->state()) + (item->isEnabled() ? " enabled" : " disabled");
    if (item->isHidden()) line += " hidden";
    lines.push_back(std::move(line));
    if (Menu* sub = item->submenu()) dumpMenuInto(*sub, depth + 1, lines);
  }
}

// ---- events --------------------------------------------------------------

std::uint32_t flagsArgument(const Args& args, std::size_t index) {
  if (index >= args.size()) return 0;
  const std::int64_t v = integerArgument(args, index, "flags");
  if (v < 0 || v > 0xffffffffLL) fail("bad flags " + quoted(args[index]));
  return static_cast<std::uint32_t>(v);
}

Lines keyCommand(const Args& args) {
  expectCount(args, 1, 3, "key KEYCODE [FLAGS] [CHARACTERS]");
  const std::int64_t code = integerArgument(args, 0, "key code");
  if (code < 0 || code > 0xffff) fail("bad key code " + quoted(args[0]));
  const std::uint32_t flags = flagsArgument(args, 1);
  const std::string characters = args.size() > 2 ? args[2] : std::string();
  // As a keyboard gives it: modifiers that are not held already go down
  // first, in a flags-changed event of their own, and come up after the
  // key; the key events carry the flags.
  const std::uint32_t held = App().currentModifierFlags();
  if (flags != held) App().dispatchEvent(Event::flagsChanged(flags));
  for (EventType type : {EventType::KeyDown, EventType::KeyUp})
    App().dispatchEvent(Event::key(type, static_cast<std::uint16_t>(code), characters, flags, false, characters));
  if (flags != held) App().dispatchEvent(Event::flagsChanged(held));
  return {};
}

Lines flagsCommand(const Args& args) {
  expectCount(args, 1, 1, "flags FLAGS");
  App().dispatchEvent(Event::flagsChanged(flagsArgument(args, 0)));
  return {};
}

EventType mouseType(const std::string& action, int button) {
  struct Row {
    const char* action;
    EventType left, right, other;
  };
  static const Row rows[] = {
      {"down", EventType::LeftMouseDown, EventType::RightMouseDown, EventType::OtherMouseDown},
      {"up", EventType::LeftMouseUp, EventType::RightMouseUp, EventType::OtherMouseUp},
      {"drag", EventType::LeftMouseDragged, EventType::RightMouseDragged, EventType::OtherMouseDragged},
      {"move", EventType::MouseMoved, EventType::MouseMoved, EventType::MouseMoved},
  };
  for (const Row& row : rows)
    if (action == row.action) return button == 0 ? row.left : button == 1 ? row.right : row.other;
  fail("bad mouse action " + quoted(action));
}

// A mouse event at a screen point, as the platform makes one: the window
// under it is the event's window: for one of the application's own the
// location counts from that window's origin; for another window of the
// process (a frame the application has no window object for) it stays on
// the screen. The deltas are the move from the last mouse location (the
// vertical one counted downwards).
Event mouseEventAt(EventType type, Point screen, int button, int clicks) {
  Event e = Event::mouse(type, screen, App().currentModifierFlags(), 0, clicks);
  e.buttonNumber = button;
  const Point last = App().mouseLocation();
  e.deltaX = screen.x - last.x;
  e.deltaY = last.y - screen.y;
  int x, y, width, height;
  desktopRectFromFrame({screen.x, screen.y, 0, 0}, &x, &y, &width, &height);
  if (Window* w = App().windowAtPoint(screen)) {
    e.windowNumber = w->windowNumber();
    e.location = w->convertPointFromScreen(screen);
  } else if (const vmac::WindowNumber n = vmac::WindowAtPoint(x, y)) {
    e.windowNumber = n;
  }
  return e;
}

Lines mouseCommand(const Args& args) {
  expectCount(args, 3, 5, "mouse down|up|move|drag|click X Y [BUTTON] [CLICKS]");
  const Point at{realArgument(args, 1, "x"), realArgument(args, 2, "y")};
  const std::int64_t button = args.size() > 3 ? integerArgument(args, 3, "button") : 0;
  if (button < 0 || button > 31) fail("bad button " + quoted(args[3]));
  const std::int64_t clicks = args.size() > 4 ? integerArgument(args, 4, "click count") : 1;
  if (clicks < 0 || clicks > 1000) fail("bad click count " + quoted(args[4]));
  const int b = static_cast<int>(button), n = static_cast<int>(clicks);
  const std::string& action = args[0];
  if (action == "click") {
    App().dispatchEvent(mouseEventAt(mouseType("down", b), at, b, n));
    App().dispatchEvent(mouseEventAt(mouseType("up", b), at, b, n));
  } else {
    const EventType type = mouseType(action, b);
    App().dispatchEvent(mouseEventAt(type, at, b, type == EventType::MouseMoved ? 0 : n));
  }
  return {};
}

Lines scrollCommand(const Args& args) {
  expectCount(args, 2, 2, "scroll DX DY");
  const Point at = App().mouseLocation();
  Event e = Event::scrollWheel(realArgument(args, 0, "dx"), realArgument(args, 1, "dy"), at);
  e.modifierFlags = App().currentModifierFlags();
  if (Window* w = App().windowAtPoint(at)) {
    e.windowNumber = w->windowNumber();
    e.location = w->convertPointFromScreen(at);
  }
  App().dispatchEvent(e);
  return {};
}

// ---- alerts and the system ----------------------------------------------

Lines answerCommand(const Args& args) {
  auto response = ModalResponse::parse(args);
  if (!response) fail("usage: answer button N | title TITLE | help | ok [PATH...] | cancel");
  queueModalResponse(std::move(*response));
  return {};
}

Lines powerCommand(const Args& args) {
  expectCount(args, 1, 1, "power MESSAGE-ID");
  static const std::pair<const char*, std::uint32_t> names[] = {
      {"can-sleep", kPowerMessageCanSystemSleep},
      {"sleep", kPowerMessageSystemWillSleep},
      {"wake", kPowerMessageSystemHasPoweredOn}};
  std::optional<std::uint32_t> message;
  for (const auto& [name, value] : names)
    if (args[0] == name) message = value;
  if (!message) {
    const std::int64_t v = integerArgument(args, 0, "power message");
    if (v < 0 || v > 0xffffffffLL) fail("bad power message " + quoted(args[0]));
    message = static_cast<std::uint32_t>(v);
  }
  // Each notification has its own id, as the system numbers them.
  static std::intptr_t nextId = 1;
  postPowerMessage(*message, nextId++);
  return {};
}

// ---- the pasteboard ----------------------------------------------------------

std::string hexText(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string bytesOfHex(std::string_view hex) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2) fail("odd number of hexadecimal digits");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]), low = digit(hex[i + 1]);
    if (high < 0 || low < 0) fail("not hexadecimal: " + quoted(hex.substr(i, 2)));
    out += static_cast<char>(high << 4 | low);
  }
  return out;
}

// A copy made by a program of the Mac: the pasteboard then holds only it.
Lines pasteboardCommand(const Args& args) {
  expectCount(args, 2, 2, "pasteboard string TEXT | pasteboard png HEX");
  std::string type, data;
  if (args[0] == "string") {
    type = vmac::kPasteboardStringType;
    data = args[1];
  } else if (args[0] == "png") {
    type = vmac::kPasteboardPNGType;
    data = bytesOfHex(args[1]);
  } else {
    fail("no pasteboard type called " + quoted(args[0]));
  }
  const int count = vmac::DeclarePasteboardTypes({type});
  vmac::SetPasteboardString(data, type);
  return {"count " + std::to_string(count)};
}

// ---- dumps -----------------------------------------------------------------

// "count N", a "type NAME BYTES" line per declared type, then the text as
// "string \"TEXT\"" and a picture as "png HEX" when they have data.
Lines dumpPasteboard() {
  Lines lines{"count " + std::to_string(vmac::PasteboardChangeCount())};
  for (const std::string& type : vmac::PasteboardTypes()) {
    std::optional<std::string> data = vmac::PasteboardString(type);
    lines.push_back("type " + quoted(type) + " " + (data ? std::to_string(data->size()) : "none"));
  }
  if (auto text = vmac::PasteboardString(vmac::kPasteboardStringType)) lines.push_back("string " + quoted(*text));
  if (auto png = vmac::PasteboardString(vmac::kPasteboardPNGType)) lines.push_back("png " + hexText(*png));
  return lines;
}

Lines dumpCommand(const Args& args) {
  if (args.empty()) fail("usage: dump menus|windows|alerts|dock|defaults|pasteboard|state [NAME]");
  const std::string& what = args[0];
  if (what == "state") {
    expectCount(args, 1, 2, "dump state [NAME]");
    return dumpState(args.size() > 1 ? args[1] : std::string());
  }
  expectCount(args, 1, 1, "dump menus|windows|alerts|dock|defaults|pasteboard|state [NAME]");
  if (what == "menus") {
    if (!App().mainMenu()) fail("no main menu");
    return dumpMenu(*App().mainMenu());
  }
  if (what == "windows") return dumpWindows(App());
  if (what == "alerts") return dumpAlerts();
  if (what == "dock") return dumpDock(App());
  if (what == "defaults") return dumpDefaults();
  if (what == "pasteboard") return dumpPasteboard();
  fail("nothing to dump called " + quoted(what));
}

std::string kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Bool: return "bool";
    case Value::Kind::Integer: return "integer";
    case Value::Kind::Real: return "real";
    case Value::Kind::String: return "string";
    case Value::Kind::Data: return "data";
    case Value::Kind::Date: return "date";
    case Value::Kind::Array: return "array";
    case Value::Kind::Dictionary: return "dictionary";
    case Value::Kind::Object: return "object";
  }
  return "unknown";
}

std::string valueText(const Value& v) {
  if (const bool* b = v.asBool()) return *b ? "YES" : "NO";
  return escapedAnswerText(v.description());
}

// Every command mirrors the application on the desktop afterwards, as the
// screen would show what the command changed.
ControlPort::Handler mirrored(Lines (*command)(const Args&)) {
  return [command](const Args& args) {
    Lines lines = command(args);
    if (Application::hasShared()) mirrorApplicationOnDesktop(App());
    return lines;
  };
}

}  // namespace

void setControlDockMenu(Menu* menu) {
  std::lock_guard<std::mutex> hold(registryLock);
  dockMenuOverride = menu;
}

Menu* controlDockMenu(Application& app) {
  {
    std::lock_guard<std::mutex> hold(registryLock);
    if (dockMenuOverride) return dockMenuOverride;
  }
  static const Selector ask("applicationDockMenu:");
  Object* delegate = app.delegate();
  if (!delegate || !delegate->respondsToSelector(ask)) return nullptr;
  return delegate->perform(ask, {Value(Ref<Application>(&app))}).as<Menu>();
}

void registerStateProvider(std::string name, StateProvider provider) {
  std::lock_guard<std::mutex> hold(registryLock);
  if (provider)
    stateProviders()[std::move(name)] = std::move(provider);
  else
    stateProviders().erase(name);
}

std::vector<std::string> dumpMenu(Menu& menu) {
  Lines lines;
  dumpMenuInto(menu, 0, lines);
  return lines;
}

std::vector<std::string> dumpWindows(const Application& app) {
  // Back to front as the desktop stacks them; windows off the screen follow.
  std::vector<const Window*> order;
  for (vmac::WindowNumber n : vmac::WindowsBackToFront())
    if (const Window* w = app.windowWithWindowNumber(n)) order.push_back(w);
  for (const Window* w : app.windows())
    if (!w->isVisible()) order.push_back(w);
  Lines lines;
  for (const Window* w : order) {
    const Rect& f = w->frame();
    lines.push_back(format("%d level=%d frame=%g,%g,%g,%g title=%s visible=%s key=%s main=%s", w->windowNumber(),
                           w->level(), f.x, f.y, f.width, f.height, quoted(w->title()).c_str(),
                           w->isVisible() ? "yes" : "no", w->isKeyWindow() ? "yes" : "no",
                           w->isMainWindow() ? "yes" : "no"));
  }
  return lines;
}

std::vector<std::string> dumpAlerts() {
  Lines lines;
  for (const ModalRecord& record : shownModals()) lines.push_back(dumpLine(record));
  return lines;
}

std::vector<std::string> dumpDock(Application& app) {
  const Image& icon = app.applicationIconImage();
  const std::string badge = dockBadgeLabel();
  Lines lines{format("icon=%dx%d", icon.width, icon.height),
              "badge=" + (badge.empty() ? std::string("none") : quoted(badge))};
  if (Menu* menu = controlDockMenu(app)) {
    lines.push_back("menu:");
    dumpMenuInto(*menu, 1, lines);
  }
  return lines;
}

std::vector<std::string> dumpDefaults() {
  Lines lines;
  for (const auto& [key, value] : UserDefaults::standardUserDefaults().dictionaryRepresentation())
    lines.push_back(escapedAnswerText(key) + " = " + kindName(value) + " " + valueText(value));
  return lines;
}

std::vector<std::string> dumpState(const std::string& name) {
  std::map<std::string, StateProvider> providers;
  {
    // Copied so that a provider may register others while it answers.
    std::lock_guard<std::mutex> hold(registryLock);
    providers = stateProviders();
  }
  if (!name.empty()) {
    auto it = providers.find(name);
    if (it == providers.end()) fail("no state called " + quoted(name));
    return it->second();
  }
  Lines lines;
  for (const auto& [provider, fn] : providers)
    for (auto& line : fn()) lines.push_back(provider + ": " + line);
  return lines;
}

void registerStandardControlCommands() {
  static const std::pair<const char*, Lines (*)(const Args&)> commands[] = {
      {"open", openCommand},     {"url", urlCommand},         {"reopen", reopenCommand},
      {"quit", quitCommand},     {"menu", menuCommand},       {"dockmenu", dockMenuCommand},
      {"key", keyCommand},       {"flags", flagsCommand},     {"mouse", mouseCommand},
      {"scroll", scrollCommand}, {"activate", activateCommand}, {"hide", hideCommand},
      {"unhide", unhideCommand}, {"answer", answerCommand},   {"power", powerCommand},
      {"dump", dumpCommand},     {"pasteboard", pasteboardCommand}};
  for (const auto& [name, command] : commands) ControlPort::shared().registerCommand(name, mirrored(command));
  registerViewControlCommands();
}

}  // namespace platform
