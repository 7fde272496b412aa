#include "platform/appkit/menu.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/appkit/application.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/format.h"
#include "platform/foundation/plist.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"

namespace platform {

namespace {

constexpr std::uint32_t kKeyEquivalentModifiers =
    modifier_flags::kShift | modifier_flags::kControl | modifier_flags::kOption | modifier_flags::kCommand;

bool isAsciiLetter(const std::string& s) {
  return s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]));
}

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

Value objectValue(Object* o) { return Value(Ref<Object>(o)); }

}  // namespace

// ---------------------------------------------------------------- MenuItem

const Class& MenuItem::staticClass() {
  static const Class& c = ClassBuilder<MenuItem>("MenuItem", Object::staticClass())
                              .property("title", &MenuItem::title, &MenuItem::setTitle)
                              .property("keyEquivalent", &MenuItem::keyEquivalent, &MenuItem::setKeyEquivalent)
                              .property("tag", &MenuItem::tag, &MenuItem::setTag)
                              .property("enabled", &MenuItem::isEnabled, &MenuItem::setEnabled)
                              .property("hidden", &MenuItem::isHidden, &MenuItem::setHidden)
                              .property("separatorItem", &MenuItem::isSeparatorItem)
                              .property("hasSubmenu", &MenuItem::hasSubmenu)
                              .build();
  return c;
}

MenuItem::MenuItem(std::string title, Selector action, std::string keyEquivalent)
    : title_(std::move(title)),
      action_(action),
      keyEquivalent_(std::move(keyEquivalent)),
      modifierMask_(modifier_flags::kCommand) {}

MenuItem::~MenuItem() {
  if (submenu_) submenu_->holder_ = nullptr;
}

Ref<MenuItem> MenuItem::separatorItem() {
  auto item = makeRef<MenuItem>();
  item->separator_ = true;
  item->enabled_ = false;
  return item;
}

void MenuItem::setSubmenu(Ref<Menu> submenu) {
  if (submenu && submenu->holder_ && submenu->holder_ != this)
    raise(exception_names::kInvalidArgument, format("Menu \"%s\" is already a submenu", submenu->title().c_str()));
  if (submenu_) submenu_->holder_ = nullptr;
  submenu_ = std::move(submenu);
  if (submenu_) submenu_->holder_ = this;
}

std::string MenuItem::description() const {
  if (separator_) return "<MenuItem: separator>";
  return format("<MenuItem: \"%s\" tag %lld>", title_.c_str(), static_cast<long long>(tag_));
}

// -------------------------------------------------------------------- Menu

const Class& Menu::staticClass() {
  static const Class& c = ClassBuilder<Menu>("Menu", Object::staticClass())
                              .property("title", &Menu::title, &Menu::setTitle)
                              .property("numberOfItems", &Menu::numberOfItems)
                              .property("autoenablesItems", &Menu::autoenablesItems, &Menu::setAutoenablesItems)
                              .method("update", &Menu::update)
                              .build();
  return c;
}

Menu::Menu(std::string title) : title_(std::move(title)) {}

Menu::~Menu() {
  for (auto& item : items_) item->menu_ = nullptr;
}

MenuItem* Menu::itemAtIndex(std::size_t index) const { return index < items_.size() ? items_[index].get() : nullptr; }

void Menu::adopt(MenuItem& item) {
  if (item.menu_)
    raise(exception_names::kInvalidArgument,
          format("Item \"%s\" is already in menu \"%s\"", item.title_.c_str(), item.menu_->title().c_str()));
  item.menu_ = this;
}

void Menu::addItem(Ref<MenuItem> item) { insertItem(std::move(item), items_.size()); }

MenuItem* Menu::addItem(std::string title, Selector action, std::string keyEquivalent) {
  return insertItem(std::move(title), action, std::move(keyEquivalent), items_.size());
}

void Menu::insertItem(Ref<MenuItem> item, std::size_t index) {
  if (!item) raise(exception_names::kInvalidArgument, "Inserting no item into a menu");
  if (index > items_.size())
    raise(exception_names::kRange, format("Index %zu beyond the %zu items of menu \"%s\"", index, items_.size(),
                                          title_.c_str()));
  adopt(*item);
  items_.insert(items_.begin() + static_cast<long>(index), std::move(item));
}

MenuItem* Menu::insertItem(std::string title, Selector action, std::string keyEquivalent, std::size_t index) {
  auto item = makeRef<MenuItem>(std::move(title), action, std::move(keyEquivalent));
  MenuItem* p = item.get();
  insertItem(std::move(item), index);
  return p;
}

void Menu::removeItem(MenuItem* item) {
  long i = indexOfItem(item);
  if (i >= 0) removeItemAtIndex(static_cast<std::size_t>(i));
}

void Menu::removeItemAtIndex(std::size_t index) {
  if (index >= items_.size())
    raise(exception_names::kRange, format("Index %zu beyond the %zu items of menu \"%s\"", index, items_.size(),
                                          title_.c_str()));
  Ref<MenuItem> item = items_[index];
  items_.erase(items_.begin() + static_cast<long>(index));
  item->menu_ = nullptr;
}

void Menu::removeAllItems() {
  while (!items_.empty()) removeItemAtIndex(items_.size() - 1);
}

template <class Pred>
static long firstIndex(const std::vector<Ref<MenuItem>>& items, Pred pred) {
  for (std::size_t i = 0; i < items.size(); ++i)
    if (pred(*items[i])) return static_cast<long>(i);
  return -1;
}

long Menu::indexOfItem(const MenuItem* item) const {
  return firstIndex(items_, [&](const MenuItem& m) { return &m == item; });
}
long Menu::indexOfItemWithTitle(std::string_view title) const {
  return firstIndex(items_, [&](const MenuItem& m) { return !m.separator_ && m.title_ == title; });
}
long Menu::indexOfItemWithTag(std::int64_t tag) const {
  return firstIndex(items_, [&](const MenuItem& m) { return m.tag_ == tag; });
}
long Menu::indexOfItemWithTarget(const Object* target, Selector action) const {
  return firstIndex(items_, [&](const MenuItem& m) { return m.target_ == target && (action.empty() || m.action_ == action); });
}
long Menu::indexOfItemWithAction(Selector action) const {
  return firstIndex(items_, [&](const MenuItem& m) { return !action.empty() && m.action_ == action; });
}
long Menu::indexOfItemWithRepresentedObject(const Value& object) const {
  return firstIndex(items_, [&](const MenuItem& m) { return m.represented_ == object; });
}
long Menu::indexOfItemWithSubmenu(const Menu* submenu) const {
  return firstIndex(items_, [&](const MenuItem& m) { return submenu && m.submenu_.get() == submenu; });
}
MenuItem* Menu::itemWithTitle(std::string_view title) const {
  long i = indexOfItemWithTitle(title);
  return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}
MenuItem* Menu::itemWithTag(std::int64_t tag) const {
  long i = indexOfItemWithTag(tag);
  return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

void Menu::askDelegateForItems() {
  if (!delegate_) return;
  // Keep the delegate and this menu alive while their code runs.
  Ref<Object> keepDelegate(delegate_);
  Ref<Menu> keepSelf(this);
  Value self = objectValue(this);
  if (delegate_->respondsToSelector("menuNeedsUpdate:")) delegate_->perform("menuNeedsUpdate:", {self});
  if (!delegate_->respondsToSelector("numberOfItemsInMenu:")) return;
  std::int64_t n = delegate_->perform("numberOfItemsInMenu:", {self}).integerValue();
  if (n < 0) return;
  while (items_.size() > static_cast<std::size_t>(n)) removeItemAtIndex(items_.size() - 1);
  while (items_.size() < static_cast<std::size_t>(n)) addItem(makeRef<MenuItem>());
  if (!delegate_->respondsToSelector("menu:updateItem:atIndex:shouldCancel:")) return;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    Value item = objectValue(items_[i].get());
    bool goOn = delegate_->perform("menu:updateItem:atIndex:shouldCancel:", {self, item, Value(i), Value(false)})
                    .boolValue();
    if (!goOn) break;
  }
}

void Menu::update() {
  askDelegateForItems();
  if (!autoenables_) return;
  Application& app = Application::shared();
  for (auto& item : items_) {
    if (item->separator_) continue;
    // An item that only opens a submenu is always available.
    if (item->submenu_ && item->action_.empty()) {
      item->enabled_ = true;
      continue;
    }
    item->enabled_ = app.validateItem(*item);
  }
}

bool Menu::keyEquivalentMatches(const MenuItem& item, const Event& event) {
  if (event.type != EventType::KeyDown || item.keyEquivalent_.empty()) return false;
  const std::string& pressed = event.charactersIgnoringModifiers.empty() ? event.characters
                                                                          : event.charactersIgnoringModifiers;
  if (pressed.empty()) return false;
  std::uint32_t flags = event.modifierFlags & kKeyEquivalentModifiers;
  std::uint32_t mask = item.modifierMask_ & kKeyEquivalentModifiers;
  if (isAsciiLetter(item.keyEquivalent_)) {
    // An upper-case letter stands for the letter with shift; the event's
    // characters ignoring modifiers still carry shift's case, so letters
    // are compared without case and shift by the flags.
    if (std::isupper(static_cast<unsigned char>(item.keyEquivalent_[0]))) mask |= modifier_flags::kShift;
    return lowerAscii(pressed) == lowerAscii(item.keyEquivalent_) && flags == mask;
  }
  if (pressed != item.keyEquivalent_) return false;
  // A symbol typed with shift ("?") is its own character: shift then only
  // counts when the item asks for it.
  if (!(mask & modifier_flags::kShift)) flags &= ~modifier_flags::kShift;
  return flags == mask;
}

bool Menu::delegateKeyEquivalent(const Event& event, bool* took) {
  if (!delegate_ || !delegate_->respondsToSelector("menuHasKeyEquivalent:forEvent:target:action:")) return false;
  Ref<Object> keepDelegate(delegate_);
  Value answer = delegate_->perform("menuHasKeyEquivalent:forEvent:target:action:",
                                    {objectValue(this), boxEvent(event), Value(), Value()});
  *took = false;
  if (const Dictionary* d = answer.asDictionary()) {
    Object* target = d->get("target").asObject();
    std::string action = d->get("action").stringValue();
    *took = !action.empty() && Application::shared().sendAction(Selector(action), target, this);
  } else {
    *took = answer.boolValue();
  }
  return true;
}

bool Menu::performKeyEquivalent(const Event& event) {
  if (event.type != EventType::KeyDown) return false;
  Ref<Menu> keepSelf(this);
  bool took = false;
  if (delegateKeyEquivalent(event, &took)) return took;
  update();
  // Copy: an action may change the menu.
  std::vector<Ref<MenuItem>> items = items_;
  for (auto& item : items) {
    if (item->hidden_ || item->separator_) continue;
    if (item->submenu_) {
      // A disabled menu (the whole bar while the application is not ready)
      // keeps its key equivalents to itself.
      if (item->enabled_ && item->submenu_->performKeyEquivalent(event)) return true;
      continue;
    }
    if (item->enabled_ && keyEquivalentMatches(*item, event)) {
      Application::shared().sendAction(item->action_, item->target_, item.get());
      return true;
    }
  }
  return false;
}

bool Menu::performActionForItemAtIndex(std::size_t index) {
  MenuItem* item = itemAtIndex(index);
  if (!item || item->separator_) return false;
  Ref<MenuItem> keep(item);
  update();
  if (!item->enabled_) return false;
  return Application::shared().sendAction(item->action_, item->target_, item);
}

MenuItem* Menu::itemWithTitlePath(const std::vector<std::string>& titles) const {
  const Menu* menu = this;
  MenuItem* item = nullptr;
  for (const auto& title : titles) {
    if (!menu) return nullptr;
    item = menu->itemWithTitle(title);
    if (!item) return nullptr;
    menu = item->submenu();
  }
  return item;
}

bool Menu::performItemWithTitlePath(const std::vector<std::string>& titles) {
  if (titles.empty()) return false;
  Ref<Menu> menu(this);
  for (std::size_t i = 0; i + 1 < titles.size(); ++i) {
    menu->update();
    MenuItem* holder = menu->itemWithTitle(titles[i]);
    if (!holder || !holder->isEnabled() || holder->isHidden() || !holder->submenu()) return false;
    menu = Ref<Menu>(holder->submenu());
  }
  menu->update();
  long index = menu->indexOfItemWithTitle(titles.back());
  if (index < 0 || menu->itemAtIndex(static_cast<std::size_t>(index))->isHidden()) return false;
  return menu->performActionForItemAtIndex(static_cast<std::size_t>(index));
}

int Menu::menuBarHeight() { return vmac::MenuBarHeight(); }
bool Menu::menuBarVisible() { return vmac::MenuBarVisible(); }
void Menu::setMenuBarVisible(bool visible) { vmac::SetMenuBarVisible(visible); }

std::string Menu::description() const {
  return format("<Menu: \"%s\" %zu items>", title_.c_str(), items_.size());
}

// ------------------------------------------------------------ menu files

namespace {

struct MenuReader {
  MenuLoadResult result;

  bool fail(std::string why) {
    if (result.error.empty()) result.error = std::move(why);
    return false;
  }

  void name(const Dictionary& d, Object* object) {
    std::string outlet = d.get("outlet").stringValue();
    if (!outlet.empty()) result.outlets[outlet] = Ref<Object>(object);
  }

  static std::string keyOf(const Value& v) {
    std::string key = v.stringValue();
    if (key.size() > 2 && (key.rfind("U+", 0) == 0 || key.rfind("u+", 0) == 0)) {
      char32_t c = static_cast<char32_t>(std::strtoul(key.c_str() + 2, nullptr, 16));
      return characterString(c);
    }
    return key;
  }

  Ref<MenuItem> item(const Dictionary& d, const std::string& where) {
    if (d.get("separator").boolValue()) {
      auto sep = MenuItem::separatorItem();
      name(d, sep.get());
      return sep;
    }
    std::string title = d.get("title").stringValue();
    auto item = makeRef<MenuItem>(title, Selector(d.get("action").stringValue()), keyOf(d.get("key")));
    if (const Value* mask = d.find("modifiers")) item->setKeyEquivalentModifierMask(static_cast<std::uint32_t>(mask->integerValue()));
    item->setTag(d.get("tag").integerValue());
    if (const Value* sub = d.find("submenu")) {
      const Dictionary* sd = sub->asDictionary();
      if (!sd) {
        fail(format("%s: the submenu of \"%s\" is not a dictionary", where.c_str(), title.c_str()));
        return nullptr;
      }
      Ref<Menu> m = menu(*sd, where + " > " + title);
      if (!m) return nullptr;
      item->setSubmenu(std::move(m));
    }
    name(d, item.get());
    return item;
  }

  Ref<Menu> menu(const Dictionary& d, const std::string& where) {
    auto m = makeRef<Menu>(d.get("title").stringValue());
    if (const Value* items = d.find("items")) {
      const Array* list = items->asArray();
      if (!list) {
        fail(format("%s: \"items\" is not an array", where.c_str()));
        return nullptr;
      }
      for (const Value& v : *list) {
        const Dictionary* id = v.asDictionary();
        if (!id) {
          fail(format("%s: an item is not a dictionary", where.c_str()));
          return nullptr;
        }
        Ref<MenuItem> it = item(*id, where);
        if (!it) return nullptr;
        m->addItem(std::move(it));
      }
    }
    name(d, m.get());
    return m;
  }

  Ref<Menu> bar(const Array& menus) {
    auto bar = makeRef<Menu>("Main Menu");
    for (const Value& v : menus) {
      const Dictionary* d = v.asDictionary();
      if (!d) {
        fail("a menu of the menu bar is not a dictionary");
        return nullptr;
      }
      Ref<Menu> m = menu(*d, d->get("title").stringValue());
      if (!m) return nullptr;
      auto holder = makeRef<MenuItem>(m->title());
      holder->setSubmenu(std::move(m));
      bar->addItem(std::move(holder));
    }
    return bar;
  }

  Ref<Menu> any(const Value& value) {
    if (const Array* a = value.asArray()) return bar(*a);
    const Dictionary* d = value.asDictionary();
    if (!d) {
      fail("a menu file holds an array or a dictionary");
      return nullptr;
    }
    if (!d->contains("MainMenu")) return menu(*d, d->get("title").stringValue());
    Ref<Menu> main;
    for (const auto& [key, entry] : *d) {
      Ref<Menu> m = key == "MainMenu" ? any(entry) : (entry.asDictionary() ? menu(*entry.asDictionary(), key) : nullptr);
      if (!m) {
        fail(format("\"%s\" is not a menu", key.c_str()));
        return nullptr;
      }
      if (key == "MainMenu") main = std::move(m);
      else if (!d->get(key).asDictionary()->contains("outlet")) result.outlets[key] = m;
    }
    return main;
  }
};

}  // namespace

MenuLoadResult loadMenu(const Value& value) {
  MenuReader reader;
  Ref<Menu> menu = reader.any(value);
  if (!menu) {
    reader.result.outlets.clear();
    if (reader.result.error.empty()) reader.result.error = "no menu";
    return std::move(reader.result);
  }
  reader.result.menu = std::move(menu);
  return std::move(reader.result);
}

MenuLoadResult loadMenuFile(const std::string& path) {
  PlistReadResult read = readPropertyListFile(path);
  if (!read.ok()) {
    MenuLoadResult r;
    r.error = path + ": " + read.error;
    return r;
  }
  MenuLoadResult r = loadMenu(read.value);
  if (!r.ok()) r.error = path + ": " + r.error;
  return r;
}

MenuLoadResult loadMainMenu(const Bundle& bundle) {
  std::string path = bundle.pathForResource("MainMenu", "plist");
  if (path.empty()) {
    MenuLoadResult r;
    r.error = "no MainMenu.plist in " + bundle.bundlePath();
    return r;
  }
  return loadMenuFile(path);
}

}  // namespace platform
