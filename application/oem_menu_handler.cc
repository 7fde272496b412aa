#include "application/oem_menu_handler.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "application/hw_log.h"
#include "application/menu_additions.h"
#include "application/private_socket.h"
#include "application/python_bridge.h"
#include "application/python_host.h"
#include "platform/appkit/application.h"
#include "platform/appkit/event.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/process.h"
#include "platform/foundation/runloop.h"
#include "platform/foundation/task.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::Menu;
using platform::MenuItem;
using platform::Object;
using platform::Ref;
using platform::Value;
using platform::XMLElement;
namespace mods = platform::modifier_flags;

namespace {

constexpr const char* kInitForServer = "-[OEMMenuHandler initForServer:]";
constexpr const char* kConnectionAccepted = "-[OEMMenuHandler connectionAccepted:]";
constexpr const char* kMenuInfoRead = "-[OEMMenuHandler menuInfoRead:]";
constexpr const char* kSocketFolderPrefix = "hwmenus.";
constexpr const char* kSocketName = "menus";
constexpr const char* kFinished = "finished";
constexpr const char* kAboutAction = "orderFrontStandardAboutPanel:";

platform::Modes BothModes() { return {std::string(platform::kDefaultMode), std::string(kUpdateMenusRunLoopMode)}; }

std::string Localized(const std::string& key) {
  Ref<platform::Bundle> bundle = platform::Bundle::main();
  return bundle ? bundle->localizedString(key) : key;
}

bool StartsOrEndsWith(std::string_view text, std::string_view part) {
  if (part.empty()) return false;
  return text.starts_with(part) || text.ends_with(part);
}

void RemoveAll(std::string& text, std::string_view what) {
  for (std::size_t at; (at = text.find(what)) != std::string::npos;) text.erase(at, what.size());
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
}

std::int64_t IntegerChild(const XMLElement& e, std::string_view name) {
  const XMLElement* c = e.firstChild(name);
  if (!c) return 0;
  // As a number's text reads: leading white space and a sign, then digits;
  // anything else counts as 0.
  const char* s = c->text.c_str();
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  return (end == s || errno == ERANGE) ? 0 : v;
}

std::string TextChild(const XMLElement& e, std::string_view name) {
  const XMLElement* c = e.firstChild(name);
  return c ? c->text : std::string();
}

// A window handle goes on the helper's command line as it is: a line
// break or other control character in it would make a second command.
bool IsSafeHandle(std::string_view hwnd) {
  return std::none_of(hwnd.begin(), hwnd.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

struct KeyRow {
  const char* names[2];
  char32_t key;
  bool cursor;
};
constexpr KeyRow kKeyTable[] = {
    {{"tab", nullptr}, U'\t', false},
    {{". (Period)", nullptr}, U'.', false},
    {{", (Comma)", nullptr}, U',', false},
    {{"+ (Plus)", nullptr}, U'+', false},
    {{"- (Minus)", nullptr}, U'-', false},
    {{"Cursor Down", nullptr}, platform::function_keys::kDownArrow, true},
    {{"Cursor Up", nullptr}, platform::function_keys::kUpArrow, true},
    {{"Cursor Left", nullptr}, platform::function_keys::kLeftArrow, true},
    {{"Cursor Right", nullptr}, platform::function_keys::kRightArrow, true},
    {{"F5", nullptr}, 0xF708, false},
    {{"Page Up", "PgUp"}, platform::function_keys::kPageUp, false},
    {{"Page Down", "PgDn"}, platform::function_keys::kPageDown, false},
    {{"Home", nullptr}, platform::function_keys::kHome, false},
    {{"End", nullptr}, platform::function_keys::kEnd, false},
    {{"Insert", "Ins"}, platform::function_keys::kInsert, false},
    {{"Delete", nullptr}, platform::function_keys::kDelete, false},
};

// The number of code points of well-formed UTF-8 text.
std::size_t CodePoints(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

}  // namespace

MenuAccelerator TakeMenuAccelerator(std::string& title) {
  std::size_t at = title.find("^09");
  if (at == std::string::npos) at = title.find("^00");
  if (at == std::string::npos) return {};
  std::string a = title.substr(at + 3);
  title.erase(at);
  if (a.empty()) return {};
  MenuAccelerator result;
  const std::string lower = platform::unicode::lowercase(a);
  if (lower.find("ctrl+") != std::string::npos) {
    result.modifiers |= mods::kCommand;
    RemoveAll(a, "Ctrl+");
  }
  if (lower.find("shift+") != std::string::npos) {
    result.modifiers |= mods::kShift;
    RemoveAll(a, "Shift+");
  }
  if (lower.find("alt+") != std::string::npos) {
    result.modifiers |= mods::kOption;
    RemoveAll(a, "Alt+");
  }
  const std::string k = platform::unicode::lowercase(a);
  if (CodePoints(a) == 1) {
    result.key = k;
    return result;
  }
  for (const KeyRow& row : kKeyTable) {
    for (const char* name : row.names) {
      if (!name || platform::unicode::lowercase(name) != k) continue;
      result.key = platform::characterString(row.key);
      if (row.cursor && (result.modifiers & mods::kCommand) && !(result.modifiers & mods::kControl))
        result.modifiers = (result.modifiers & ~mods::kCommand) | mods::kControl;
      return result;
    }
  }
  return result;
}

// ---- the class ---------------------------------------------------------------------------------

const platform::Class& OEMMenuHandler::staticClass() {
  static const platform::Class& c =
      platform::ClassBuilder<OEMMenuHandler>("OEMMenuHandler", HWObject::staticClass())
          .method("socketPath", &OEMMenuHandler::socketPath)
          .method("hwnd", [](Object& self, std::span<const Value>) -> Value {
            auto& h = static_cast<OEMMenuHandler&>(self);
            return h.hasHwnd() ? Value(h.hwnd()) : Value();
          })
          .method("sethwnd:", [](Object& self, std::span<const Value> a) -> Value {
            static_cast<OEMMenuHandler&>(self).sethwnd(a[0].stringValue());
            return Value();
          })
          .property("acceleratorIgnoreList", &OEMMenuHandler::acceleratorIgnoreList)
          .method("acceleratorIgnoreList", &OEMMenuHandler::acceleratorIgnoreList)
          .method("startSendWndCmd", &OEMMenuHandler::startSendWndCmd)
          .method("connectionAccepted:", &OEMMenuHandler::connectionAccepted)
          .method("applicationWillTerminate:", &OEMMenuHandler::applicationWillTerminate)
          .method("menuInfoRead:", &OEMMenuHandler::menuInfoRead)
          .method("queueRefreshMenu", &OEMMenuHandler::queueRefreshMenu)
          .method("clearAndRebuildOwnedMenus", &OEMMenuHandler::clearAndRebuildOwnedMenus)
          .method("clearOwnedItemsInMenu:", &OEMMenuHandler::clearOwnedItemsInMenu)
          .method("handleMenuSelection:", &OEMMenuHandler::handleMenuSelection)
          .method("numberOfItemsInMenu:", &OEMMenuHandler::numberOfItemsInMenu)
          .method("menu:updateItem:atIndex:shouldCancel:",
                  [](Object&, std::span<const Value>) -> Value { return Value(false); })
          .method("menuHasKeyEquivalent:forEvent:target:action:",
                  [](Object& self, std::span<const Value> a) -> Value {
                    auto* menu = a.size() > 1 ? a[0].as<Menu>() : nullptr;
                    const platform::Event* event = a.size() > 1 ? platform::unboxEvent(a[1]) : nullptr;
                    return Value(menu && event && static_cast<OEMMenuHandler&>(self).menuHasKeyEquivalent(menu, *event));
                  })
          .build();
  return c;
}

void OEMMenuHandler::registerClass() {
  (void)staticClass();
  RegisterBridgeInitializer("OEMMenuHandler", "initForServer:", [](std::span<const Value> args) -> Ref<Object> {
    return initForServer(args.empty() ? nullptr : args[0].as<Object>());
  });
}

Ref<OEMMenuHandler> OEMMenuHandler::initForServer(Object* server) {
  Ref<OEMMenuHandler> handler = platform::makeRef<OEMMenuHandler>();
  if (!handler->setUp(server)) return nullptr;
  return handler;
}

bool OEMMenuHandler::setUp(Object* server) {
  int error = 0;
  std::optional<PrivateSocket> socket = ListenOnPrivateSocket(kSocketFolderPrefix, kSocketName, 5, &error);
  if (!socket) {
    platform::log("%s: failed to set up socket; errno %d", kInitForServer, error);
    return false;
  }
  socketHandle_ = platform::FileHandle::create(socket->fd, true);
  if (!socketHandle_) {
    ::close(socket->fd);
    RemovePrivateSocket(socket->path, socket->folder);
    return false;
  }
  socketPath_ = socket->path;
  socketFolder_ = socket->folder;
  platform::NotificationCenter::defaultCenter().addObserver(
      this, "connectionAccepted:", platform::kFileHandleConnectionAcceptedNotification, socketHandle_.get());
  socketHandle_->acceptConnectionInBackgroundAndNotify(BothModes());
  platform::NotificationCenter::defaultCenter().addObserver(this, "applicationWillTerminate:",
                                                            platform::kApplicationWillTerminateNotification, nullptr);
  server_ = platform::retained(server);
  // The helper is a wine program: started before the display exists, it
  // would bring up the bottle's wine server and desktop with no DISPLAY,
  // and every program of the bottle after it would join them and never
  // show a window. The application's gate holds it until X runs.
  constexpr const char* kWhenXStarted = "performSelectorWhenXStarted:forTarget:withObject:";
  if (server && server->respondsToSelector(kWhenXStarted))
    server->perform(kWhenXStarted, {Value(std::string("startSendWndCmd")), Value(Ref<Object>(platform::retained<Object>(this))), Value()});
  else
    startSendWndCmd();
  return true;
}

void OEMMenuHandler::applicationWillTerminate(platform::Notification*) {
  if (socketHandle_) socketHandle_->closeFile();
  RemovePrivateSocket(socketPath_, socketFolder_);
  socketPath_.clear();
  socketFolder_.clear();
}

OEMMenuHandler::~OEMMenuHandler() {
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  for (Reading& reading : connections_) reading.handle->closeFile();
  connections_.clear();
  if (socketHandle_) socketHandle_->closeFile();
  RemovePrivateSocket(socketPath_, socketFolder_);
  // The mirrored items stay in the menus, but nothing there may point at
  // a handler that has gone.
  if (platform::Application::hasShared())
    if (Menu* main = platform::Application::shared().mainMenu()) forgetMenusOf(main);
  if (wndCmdTask_ && wndCmdTask_->realTask()->isRunning()) wndCmdTask_->realTask()->terminate();
}

void OEMMenuHandler::forgetMenusOf(Menu* menu) {
  if (menu->delegate() == this) menu->setDelegate(nullptr);
  for (const auto& item : menu->itemArray()) {
    if (item->target() == this) {
      item->setTarget(nullptr);
      item->setAction({});
    }
    if (Menu* sub = item->submenu()) forgetMenusOf(sub);
  }
}

void OEMMenuHandler::sethwnd(std::string hwnd) {
  if (hwnd_ && *hwnd_ == hwnd) return;
  hwnd_ = std::move(hwnd);
}

std::string OEMMenuHandler::wineLaunchPath() const { return PythonHostHearthwayRoot() + "/bin/wine"; }

// ---- the helper --------------------------------------------------------------------------------

void OEMMenuHandler::startSendWndCmd() {
  wndCmdTask_ = nullptr;
  wndCmdInput_ = nullptr;
  Ref<HWTask> task = HWTask::create();
  if (!task) return;
  platform::Task* real = task->realTask();
  real->setLaunchPath(wineLaunchPath());
  task->setArguments(std::vector<std::string>{"--bottle", "default", "--wl-app", "sendwndcmd", "-n", "-e",
                                              "explorer;winewrapper"});
  Ref<platform::Pipe> input = platform::Pipe::create();
  if (input) real->setStandardInput(platform::TaskStream(input));
  // What the helper prints is never read: it goes nowhere rather than
  // into a pipe that would fill and stop the helper.
  if (Ref<platform::FileHandle> null = platform::FileHandle::nullDevice())
    real->setStandardOutput(platform::TaskStream(null));
  platform::Dictionary environment = platform::process::environment();
  environment.set(kMenuSocketVariable, Value(socketPath_));
  real->setEnvironment(std::move(environment));
  wndCmdTask_ = task;
  wndCmdInput_ = input;
  try {
    real->launch();
  } catch (const platform::PlatformException& e) {
    platform::log("%s: could not start the menu helper: %@", "-[OEMMenuHandler startSendWndCmd]", e.reason());
  }
}

bool OEMMenuHandler::ensureHelper() {
  if (!wndCmdTask_ || !wndCmdTask_->realTask()->isRunning()) startSendWndCmd();
  return wndCmdTask_ != nullptr;
}

void OEMMenuHandler::sendCommand(const char* action, std::int64_t id) {
  if (!wndCmdInput_) return;
  const std::string handle = hwnd_.value_or("(null)");
  const std::string line = platform::format("-a %s -m %d -h %@\n", action, id, handle);
  try {
    wndCmdInput_->fileHandleForWriting()->writeString(line);
  } catch (const platform::PlatformException& e) {
    platform::log("-[OEMMenuHandler sendCommand]: the menu helper did not take the command: %@", e.reason());
  }
}

// ---- receiving ---------------------------------------------------------------------------------

void OEMMenuHandler::connectionAccepted(platform::Notification* notification) {
  if (!notification || notification->object() != socketHandle_.get()) return;
  try {
    auto* connection = notification->userInfo().get(platform::kFileHandleNotificationFileHandleItem)
                           .as<platform::FileHandle>();
    if (!connection) {
      const int error = static_cast<int>(notification->userInfo().get(platform::kFileHandleError).integerValue());
      platform::raise(platform::exception_names::kFileHandleOperation,
                      std::string("accept failed: ") + std::strerror(error));
    }
    if (connections_.size() >= kMaxOpenConnections) {
      platform::raise(platform::exception_names::kFileHandleOperation, "too many connections at once");
    }
    connection->setNonBlocking(true);
    platform::NotificationCenter::defaultCenter().addObserver(
        this, "menuInfoRead:", platform::kFileHandleReadCompletionNotification, connection);
    connections_.push_back(Reading{platform::retained(connection), {}});
    connection->readInBackgroundAndNotify(BothModes());
  } catch (const platform::PlatformException& e) {
    platform::log("%s: exception trying to read from connection: %@", kConnectionAccepted, e.reason());
  }
  if (socketHandle_ && socketHandle_->fileDescriptor() >= 0 && !socketHandle_->hasBackgroundOperation())
    socketHandle_->acceptConnectionInBackgroundAndNotify(BothModes());
}

OEMMenuHandler::Reading* OEMMenuHandler::readingOf(const platform::FileHandle* handle) {
  for (Reading& r : connections_)
    if (r.handle.get() == handle && !r.done) return &r;
  return nullptr;
}

void OEMMenuHandler::dropConnection(platform::FileHandle* connection) {
  Reading* reading = readingOf(connection);
  if (!reading) return;
  platform::NotificationCenter::defaultCenter().removeObserver(
      this, platform::kFileHandleReadCompletionNotification, connection);
  reading->done = true;
  reading->handle->closeFile();
}

void OEMMenuHandler::menuInfoRead(platform::Notification* notification) {
  if (!notification) return;
  auto* connection = dynamic_cast<platform::FileHandle*>(notification->object());
  Reading* reading = readingOf(connection);
  if (!reading) return;
  const platform::Data* data = notification->userInfo().get(platform::kFileHandleNotificationDataItem).asData();
  if (!data) {
    const int error = static_cast<int>(notification->userInfo().get(platform::kFileHandleError).integerValue());
    platform::log("%s: exception trying to read from connection: %@", kConnectionAccepted,
                  std::string("read failed: ") + std::strerror(error));
    reading->dropped = true;
    dropConnection(connection);
  } else if (!data->empty()) {
    if (reading->bytes.size() + data->size() > kMaxMessageBytes) {
      platform::log("%s: a menu message of more than %d bytes was dropped", kMenuInfoRead,
                    static_cast<std::int64_t>(kMaxMessageBytes));
      reading->dropped = true;
      dropConnection(connection);
    } else {
      reading->bytes.insert(reading->bytes.end(), data->begin(), data->end());
      connection->readInBackgroundAndNotify(BothModes());
      return;
    }
  } else {
    dropConnection(connection);
  }
  handleFinishedMessages();
}

void OEMMenuHandler::handleFinishedMessages() {
  Ref<OEMMenuHandler> keep = platform::retained(this);
  while (!connections_.empty() && connections_.front().done) {
    Reading reading = std::move(connections_.front());
    connections_.pop_front();
    if (reading.dropped) continue;
    try {
      handleMessage(reading.bytes);
    } catch (const platform::PlatformException& e) {
      platform::log("%s: exception processing menu XML: %@", kMenuInfoRead, e.reason());
    }
  }
}

void OEMMenuHandler::handleMessage(const platform::Data& bytes) {
  const std::optional<std::string> text = platform::unicode::decodeUTF8(std::span<const std::uint8_t>(bytes));
  if (!text || text->empty()) return;
  if (*text == kFinished) {
    pendingMenuUpdateName_.reset();
    return;
  }
  latestXMLMenuDoc_ = platform::XMLDocument::parse(*text);
  if (!latestXMLMenuDoc_ || latestXMLMenuDoc_->rootElement().children.empty()) return;
  if (pendingMenuUpdateName_)
    clearAndRebuildOwnedMenus();
  else
    queueRefreshMenu();
}

void OEMMenuHandler::queueRefreshMenu() {
  platform::cancelPreviousPerformRequests(this, "clearAndRebuildOwnedMenus");
  platform::performSelectorAfterDelay(this, "clearAndRebuildOwnedMenus", Value(), kRefreshDelay, BothModes());
}

// ---- merging -----------------------------------------------------------------------------------

bool OEMMenuHandler::isOwned(const MenuItem* item) const {
  return std::any_of(ownedMenus_.begin(), ownedMenus_.end(), [&](const Ref<MenuItem>& i) { return i.get() == item; });
}

void OEMMenuHandler::disown(const MenuItem* item) {
  std::erase_if(ownedMenus_, [&](const Ref<MenuItem>& i) { return i.get() == item; });
}

void OEMMenuHandler::clearAndRebuildOwnedMenus() {
  if (!platform::Application::hasShared()) return;
  Menu* main = platform::Application::shared().mainMenu();
  if (!main) return;
  static const XMLElement kEmpty;
  const XMLElement& root = latestXMLMenuDoc_ ? latestXMLMenuDoc_->rootElement() : kEmpty;
  // Kept while it is merged: a nested run of the loop may replace it.
  Ref<platform::XMLDocument> keep = latestXMLMenuDoc_;
  if (const XMLElement* h = root.firstChild("hwnd")) {
    if (IsSafeHandle(h->text))
      sethwnd(h->text);
    else
      platform::log("-[OEMMenuHandler clearAndRebuildOwnedMenus]: a window handle with control characters was "
                    "refused");
  }
  Menu* target = main;
  const XMLElement* element = &root;
  if (pendingMenuUpdateName_) {
    element = nullptr;
    for (const XMLElement& c : root.children) {
      std::string title = TextChild(c, "title");
      RemoveAll(title, "&");
      if (title == *pendingMenuUpdateName_) {
        element = &c;
        break;
      }
    }
    MenuItem* holder = main->itemWithTitle(*pendingMenuUpdateName_);
    target = holder ? holder->submenu() : nullptr;
    if (!element || !target) {
      platform::log("Warning!  We are supposed to update a submenu but can't find it.");
      return;
    }
  }
  clearOwnedItemsInMenu(target);
  addSubmenus(*element, target);
}

void OEMMenuHandler::clearOwnedItemsInMenu(Menu* menu) {
  if (!menu) return;
  const std::vector<Ref<MenuItem>> items = menu->itemArray();
  for (const Ref<MenuItem>& item : items) {
    if (Menu* sub = item->submenu()) clearOwnedItemsInMenu(sub);
    if (isOwned(item.get())) {
      menu->removeItem(item.get());
      disown(item.get());
    }
  }
}

void OEMMenuHandler::addSubmenus(const XMLElement& element, Menu* m) {
  bool group = false;
  m->setDelegate(this);
  const std::string exitTitle = Localized("Exit");
  const std::string aboutTitle = Localized("About");
  const auto lastIsSeparator = [&] { return m->numberOfItems() > 0 && m->itemArray().back()->isSeparatorItem(); };
  const auto appendSeparator = [&] {
    Ref<MenuItem> separator = MenuItem::separatorItem();
    m->addItem(separator);
    ownedMenus_.push_back(separator);
  };
  for (const XMLElement& c : element.children) {
    const bool isMenu = c.name == "menu", isItem = c.name == "menuitem";
    if (!isMenu && !isItem) continue;
    const std::int64_t menuid = IntegerChild(c, "menuid");
    const std::int64_t state = IntegerChild(c, "state");
    std::string title = TextChild(c, "title");
    const MenuAccelerator accel = TakeMenuAccelerator(title);
    if (!accel.key.empty() && !(accel.modifiers & (mods::kCommand | mods::kControl))) {
      platform::Dictionary entry;
      entry.set("key", Value(accel.key));
      entry.set("modifiers", Value(static_cast<std::int64_t>(accel.modifiers)));
      acceleratorIgnoreList_.push_back(Value(std::move(entry)));
    }
    RemoveAll(title, "&");
    ReplaceAll(title, "^0C^0A", "\u00ae");
    if (StartsOrEndsWith(title, exitTitle)) continue;
    if (isMenu) {
      MenuItem* item = itemWithTitleCaseInsensitive(*m, title);
      if (!item && title == "?") item = itemWithTitleCaseInsensitive(*m, "help");
      if (item) {
        item->setTag(menuid);
        if (!item->submenu()) {
          item->setSubmenu(platform::makeRef<Menu>(title));
          if (!group && !lastIsSeparator()) appendSeparator();
          group = true;
        }
      } else {
        Ref<MenuItem> added = platform::makeRef<MenuItem>(title, platform::Selector(), accel.key);
        added->setKeyEquivalentModifierMask(accel.modifiers);
        added->setTag(menuid);
        long at = m->indexOfItemWithTitle(Localized("Window"));
        if (at < 0) at = m->indexOfItemWithTitle(Localized("Help"));
        m->insertItem(added, at < 0 ? m->numberOfItems() : static_cast<std::size_t>(at));
        added->setSubmenu(platform::makeRef<Menu>(title));
        ownedMenus_.push_back(added);
        item = added.get();
      }
      item->submenu()->setAutoenablesItems(false);
      addSubmenus(c, item->submenu());
      continue;
    }
    if (title.empty()) {
      if (group) {
        appendSeparator();
        group = false;
      }
      continue;
    }
    if (StartsOrEndsWith(title, aboutTitle)) {
      Menu* main = platform::Application::shared().mainMenu();
      MenuItem* appItem = main ? main->itemAtIndex(0) : nullptr;
      Menu* appMenu = appItem ? appItem->submenu() : nullptr;
      const long at = appMenu ? appMenu->indexOfItemWithAction(kAboutAction) : -1;
      if (at >= 0) {
        MenuItem* about = appMenu->itemAtIndex(static_cast<std::size_t>(at));
        about->setTarget(this);
        about->setTag(menuid);
        about->setEnabled(true);
        about->setAction("handleMenuSelection:");
      }
      continue;
    }
    if (MenuItem* same = itemWithTitleCaseInsensitive(*m, title)) {
      const long at = m->indexOfItem(same);
      disown(same);
      m->removeItem(same);
      // A separator left first or doubled by the removal goes too.
      MenuItem* next = m->itemAtIndex(static_cast<std::size_t>(at));
      const MenuItem* before = at > 0 ? m->itemAtIndex(static_cast<std::size_t>(at - 1)) : nullptr;
      if (next && next->isSeparatorItem() && (!before || before->isSeparatorItem())) {
        disown(next);
        m->removeItem(next);
      }
    } else {
      if (!group && m->numberOfItems() > 0 && !lastIsSeparator()) appendSeparator();
      group = true;
    }
    Ref<MenuItem> added = platform::makeRef<MenuItem>(title, platform::Selector("handleMenuSelection:"), accel.key);
    added->setKeyEquivalentModifierMask(accel.modifiers);
    added->setTarget(this);
    added->setTag(menuid);
    added->setEnabled((state & 3) == 0);
    if (state & 8) added->setState(platform::CellState::On);
    m->addItem(added);
    ownedMenus_.push_back(added);
  }
  if (lastIsSeparator()) {
    MenuItem* last = m->itemArray().back().get();
    disown(last);
    m->removeItem(last);
  }
}

// ---- choosing and opening ----------------------------------------------------------------------

void OEMMenuHandler::handleMenuSelection(MenuItem* item) {
  if (!item) return;
  HWLog("Menu invoked!  Send %d to %@\n", item->tag(), hwnd_.value_or("(null)"));
  if (ensureHelper()) sendCommand("menu", item->tag());
}

bool OEMMenuHandler::menuHasKeyEquivalent(Menu* menu, const platform::Event& event) {
  // The menu bar and the product's own menus hold the product's items
  // beside the mirrored ones: those keep their key equivalents (Command-H,
  // Command-comma), searched as the menu would search them.
  const auto owned = [this](const MenuItem* item) {
    return std::any_of(ownedMenus_.begin(), ownedMenus_.end(),
                       [item](const Ref<MenuItem>& o) { return o.get() == item; });
  };
  Ref<Object> keep(this);
  const std::vector<Ref<MenuItem>> items = menu->itemArray();
  for (const Ref<MenuItem>& item : items) {
    if (item->isHidden() || item->isSeparatorItem() || owned(item.get())) continue;
    if (Menu* submenu = item->submenu()) {
      if (item->isEnabled() && submenu->performKeyEquivalent(event)) return true;
      continue;
    }
    if (!Menu::keyEquivalentMatches(*item, event)) continue;
    if (menu->autoenablesItems()) item->setEnabled(platform::App().validateItem(*item));
    if (!item->isEnabled()) continue;
    platform::App().sendAction(item->action(), item->target(), item.get());
    return true;
  }
  return false;
}

long OEMMenuHandler::numberOfItemsInMenu(Menu* menu) {
  if (!menu || !platform::Application::hasShared()) return -1;
  Menu* main = platform::Application::shared().mainMenu();
  if (!main || menu->supermenu() != main) return -1;
  MenuItem* holder = main->itemWithTitle(menu->title());
  if (!holder || holder->tag() == 0) return -1;
  const std::int64_t id = holder->tag();
  pendingMenuUpdateName_ = menu->title();
  if (ensureHelper()) {
    sendCommand("initmenu", id);
    Ref<OEMMenuHandler> keep = platform::retained(this);
    for (int round = 0; round < kWaitRounds && pendingMenuUpdateName_; ++round)
      platform::RunLoop::current().runMode(kUpdateMenusRunLoopMode, platform::after(kWaitRoundSeconds));
  }
  pendingMenuUpdateName_.reset();
  return -1;
}

}  // namespace hw
