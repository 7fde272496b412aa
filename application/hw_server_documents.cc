// Documents and URLs opened from outside, the open panel's end, the recent
// items and the file types a bottle's programs handle.
#include <cctype>
#include <string_view>

#include "application/file_additions.h"
#include "application/hw_application.h"
#include "application/hw_server.h"
#include "application/python_host.h"
#include "application/select_bottle_controller.h"
#include "application/string_additions.h"
#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/filemanager.h"
#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/unicode.h"

namespace hw {

using platform::Object;
using platform::Value;

namespace {

constexpr const char* kRecentItems = "RecentItems";
constexpr const char* kRecentItemsCount = "RecentItemsCount";

platform::UserDefaults& Defaults() { return platform::UserDefaults::standardUserDefaults(); }
platform::FileManager& Files() { return platform::FileManager::defaultManager(); }


bool IsAbsolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string ProductProgram(const char* name) { return PythonHostHearthwayRoot() + "/bin/" + name; }

std::string BottleArgument(const std::optional<std::string>& bottle) {
  return bottle ? "--bottle " + stringQuotedForBash(*bottle) : std::string("--bottle default");
}

// An entry's bottle name; none when it has none (or not as text).
std::optional<std::string> EntryBottle(const platform::Dictionary& entry) {
  if (const std::string* bottle = entry.get("bottle").asString()) return *bottle;
  return std::nullopt;
}

platform::Data EntryAlias(const platform::Dictionary& entry) {
  const platform::Data* alias = entry.get("alias").asData();
  return alias ? *alias : platform::Data{};
}

// A URL as the system reads one: only characters a URL may hold, every
// "%" starting an escape of two hex digits.
bool IsURLText(std::string_view text) {
  static constexpr std::string_view kAllowed =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~:/?#[]@!$&'()*+,;=%";
  if (text.empty()) return false;
  for (std::size_t i = 0; i < text.size(); i++) {
    if (kAllowed.find(text[i]) == std::string_view::npos) return false;
    if (text[i] == '%' && (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
                           !std::isxdigit(static_cast<unsigned char>(text[i + 2]))))
      return false;
  }
  return true;
}

// The URL's scheme: a letter, then letters, digits, "+", "-" or ".", up to
// the first ":"; none for a relative reference.
std::optional<std::string> URLScheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  return std::string(scheme);
}

// An association's extension: its "Extension", else the first component of
// its key without that component's first character (".doc/..." is "doc").
std::string AssociationExtension(const std::string& key, const Value& association) {
  if (const platform::Dictionary* d = association.asDictionary())
    if (const std::string* extension = d->get("Extension").asString()) return *extension;
  const std::string component = key.substr(0, key.find('/'));
  return component.empty() ? std::string() : component.substr(1);
}

}  // namespace

void HWServer::addDocumentMethods(platform::ClassBuilder<HWServer>& builder) {
  builder
      .method("application:openFile:",
              [](Object& self, std::span<const Value> a) -> Value {
                return Value(static_cast<HWServer&>(self).applicationOpenFile(a[0].asObject(), a[1].stringValue()));
              })
      .method("handleGetURLEvent:withReplyEvent:",
              [](Object& self, std::span<const Value> a) -> Value {
                static_cast<HWServer&>(self).handleGetURLEvent(a[0].as<platform::AppleEvent>(), a[1].asObject());
                return Value();
              })
      .method("openDocument:", &HWServer::openDocument)
      .method("openDocumentPanelDidEnd:returnCode:contextInfo:",
              [](Object& self, std::span<const Value> a) -> Value {
                static_cast<HWServer&>(self).openDocumentPanelDidEnd(a[0].as<platform::OpenPanel>(),
                                                                     static_cast<long>(a[1].integerValue()), a[2]);
                return Value();
              })
      .method("openRecent:", &HWServer::openRecent)
      .method("clearRecent:", &HWServer::clearRecent)
      .method("updateRecentItemsMenu", &HWServer::updateRecentItemsMenu)
      .method("addToRecentItems:bottle:",
              [](Object& self, std::span<const Value> a) -> Value {
                std::optional<std::string> bottle;
                if (const std::string* name = a[1].asString()) bottle = *name;
                static_cast<HWServer&>(self).addToRecentItems(a[0].stringValue(), bottle);
                return Value();
              })
      .method("makeBottleTaggedName:withBottleName:",
              [](Object& self, std::span<const Value> a) -> Value {
                std::optional<std::string> bottle;
                if (const std::string* name = a[1].asString()) bottle = *name;
                return Value(static_cast<HWServer&>(self).makeBottleTaggedName(a[0].stringValue(), bottle));
              })
      // A class method where the platform has them; here the delegate
      // answers it, as the bottle picker asks the delegate.
      .method("fileTypesForBottle:",
              [](Object&, std::span<const Value> a) -> Value { return Value(fileTypesForBottle(a[0].asObject())); })
      // The main menu's outlet of the same name.
      .property("openRecent", &HWServer::openRecentMenu, &HWServer::setOpenRecentMenu);
}

// ---- Opening from outside -------------------------------------------------------------------

bool HWServer::applicationOpenFile(Object*, const std::string& path) {
  if (!IsAbsolute(path)) {
    platform::log("Not opening %@: not an absolute path", path);
    return false;
  }
  std::optional<std::string> bottle;
  if (platform::AppleEvent* event = platform::AppleEventManager::shared().currentEvent()) bottle = event->bottleName();
  return performSelectorWhenXStarted("runClient:inBottle:", this, Value(path), bottle ? Value(*bottle) : Value());
}

void HWServer::installGetURLHandler() {
  platform::AppleEventManager::shared().setEventHandler(this, "handleGetURLEvent:withReplyEvent:",
                                                        platform::apple_event::kInternetEventClass,
                                                        platform::apple_event::kGetURL);
  getURLHandler_.installed = true;
}

HWServer::GetURLHandlerRegistration::~GetURLHandlerRegistration() {
  if (installed)
    platform::AppleEventManager::shared().removeEventHandler(platform::apple_event::kInternetEventClass,
                                                             platform::apple_event::kGetURL);
}

void HWServer::handleGetURLEvent(platform::AppleEvent* event, Object*) {
  if (!event) return;
  const std::optional<std::string> url = event->stringParameter(platform::apple_event::kDirectObject);
  if (!url || !IsURLText(*url)) return;
  const std::optional<std::string> scheme = URLScheme(*url);
  if (!scheme || platform::unicode::equalIgnoringCase(*scheme, kPrivateURLScheme)) return;
  forkExecCommand(platform::format("%@ %@ -- %@", stringQuotedForBash(ProductProgram("hwstart")),
                                   BottleArgument(event->bottleName()), stringQuotedForBash(*url)));
}

void HWServer::openDocument(Object*) {
  wndCmdTask_ = nullptr;
  const std::string wine = ProductProgram("wine");
  try {
    wndCmdTask_ = HWTask::launchedTaskWithLaunchPath(
        wine, platform::Array{Value("--bottle"), Value("default"), Value("--wl-app"), Value("sendwndcmd"), Value("-X")});
  } catch (const platform::PlatformException& e) {
    platform::log("Could not start the window-command helper %@: %@", wine, e.reason());
  }
}

void HWServer::openDocumentPanelDidEnd(platform::OpenPanel* panel, long returnCode, Value) {
  if (!panel) return;
  // The references handed over with the panel, let go when this ends.
  const auto heldPanel = platform::Ref<platform::OpenPanel>::adopt(panel);
  const auto controller = platform::Ref<Object>::adopt(panel->delegate());
  panel->setDelegate(nullptr);
  panel->setAccessoryView(nullptr);
  if (returnCode != platform::kPanelOKButton) return;
  std::optional<std::string> bottle;
  if (const auto* picker = dynamic_cast<const SelectBottleController*>(controller.get()))
    if (Object* selected = picker->selectedBottle()) {
      try {
        if (const Value name = selected->valueForKey("name"); name.asString()) bottle = *name.asString();
      } catch (const platform::PlatformException& e) {
        platform::log("The selected bottle has no name: %@", e.reason());
      }
    }
  for (const std::string& file : panel->filenames()) runClient(stringInFileSystemRepresentationForm(file), bottle);
}

// ---- Recent items ----------------------------------------------------------------------------

void HWServer::addToRecentItems(const std::string& path, const std::optional<std::string>& bottle) {
  bool isFolder = false;
  if (!IsAbsolute(path) || !Files().fileExistsAtPath(path, &isFolder) || isFolder) return;
  const platform::Data alias = aliasFromPath(Files(), path);
  if (alias.empty()) return;
  platform::Array items = Defaults().arrayForKey(kRecentItems).value_or(platform::Array{});
  for (const Value& item : items)
    if (const platform::Dictionary* entry = item.asDictionary())
      if (EntryBottle(*entry) == bottle && EntryAlias(*entry) == alias) return;
  platform::Dictionary entry;
  entry.set("alias", Value(alias));
  if (bottle) entry.set("bottle", Value(*bottle));
  items.insert(items.begin(), Value(std::move(entry)));
  if (static_cast<std::int64_t>(items.size()) > Defaults().integerForKey(kRecentItemsCount)) items.pop_back();
  Defaults().setObject(kRecentItems, Value(std::move(items)));
  updateRecentItemsMenu();
}

void HWServer::updateRecentItemsMenu() {
  platform::Menu* menu = openRecent_.get();
  if (!menu) return;
  menu->removeAllItems();
  const platform::Array items = Defaults().arrayForKey(kRecentItems).value_or(platform::Array{});
  for (const Value& item : items) {
    const platform::Dictionary* entry = item.asDictionary();
    if (!entry) continue;
    const std::optional<std::string> path = pathFromAlias(Files(), EntryAlias(*entry));
    if (!path) continue;
    platform::MenuItem* added =
        menu->addItem(makeBottleTaggedName(Files().displayNameAtPath(*path), EntryBottle(*entry)), "openRecent:", "");
    added->setTarget(this);
    added->setRepresentedObject(item);
  }
  auto clear = platform::makeRef<platform::MenuItem>(Localized("Clear"), platform::Selector("clearRecent:"), "");
  clear->setTarget(this);
  if (!items.empty()) {
    menu->addItem(platform::MenuItem::separatorItem());
  } else {
    // No action, so never enabled.
    clear->setAction(platform::Selector());
    clear->setEnabled(false);
  }
  menu->addItem(std::move(clear));
}

void HWServer::openRecent(platform::MenuItem* item) {
  if (!item) return;
  const platform::Ref<platform::MenuItem> keep(item);
  const platform::Dictionary* entry = item->representedObject().asDictionary();
  const std::optional<std::string> path = entry ? pathFromAlias(Files(), EntryAlias(*entry)) : std::nullopt;
  if (!path) {
    if (platform::Application::hasShared()) platform::App().beep();
    if (platform::Menu* menu = item->menu()) menu->removeItem(item);
    return;
  }
  runClient(*path, EntryBottle(*entry));
}

void HWServer::clearRecent(Object*) {
  Defaults().removeObjectForKey(kRecentItems);
  updateRecentItemsMenu();
}

std::string HWServer::makeBottleTaggedName(const std::string& name, const std::optional<std::string>& bottle) const {
  return bottle ? name + platform::format(" (%@)", *bottle) : name;
}

// ---- File associations ------------------------------------------------------------------------

platform::Array HWServer::fileTypesForBottle(Object* bottle) {
  platform::Array types;
  types.reserve(4);
  if (!bottle) return types;
  std::string prefix, name;
  try {
    prefix = bottle->valueForKey("wine_prefix").stringValue();
    name = bottle->valueForKey("name").stringValue();
  } catch (const platform::PlatformException& e) {
    platform::log("No file types for %@: %@", bottle->description(), e.reason());
    return types;
  }
  // Only a bottle's own folder: never a list found from the working folder.
  if (!IsAbsolute(prefix)) return types;
  const std::string path = platform::format("%@/desktopdata/hwassoc/hwassoc_macosx.plist", prefix);
  const platform::PlistReadResult list = platform::readPropertyListFile(path);
  if (list.status == platform::PlistStatus::Malformed)
    platform::log("Failed to parse hwassoc plist %@: %@\n", path, list.error);
  const platform::Dictionary* entries = list.ok() ? list.value.asDictionary() : nullptr;
  if (!entries) return types;
  for (const auto& [key, value] : *entries) {
    const platform::Dictionary* entry = value.asDictionary();
    const std::string* description = entry ? entry->get("Description").asString() : nullptr;
    if (!description || !platform::unicode::equalIgnoringCase(*description, name)) continue;
    const platform::Dictionary* associations = entry->get("Extension Associations/").asDictionary();
    if (!associations) continue;
    for (const auto& [associationKey, association] : *associations) {
      std::string extension = AssociationExtension(associationKey, association);
      if (!extension.empty()) types.emplace_back(std::move(extension));
    }
  }
  return types;
}

}  // namespace hw
