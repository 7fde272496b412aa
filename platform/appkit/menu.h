// Menus and their items. A menu owns its items and an item owns its
// submenu; a submenu knows the menu it hangs from. Targets and delegates are
// not owned (the caller keeps them alive while they are set), as the
// platform has always done, so that a target owning its menu makes no cycle.
//
// Actions go to the item's target, or without one to the first object of
// the application's responder chain that responds (see Application).
// Delegates are asked by selector, only for what they respond to:
//   menuNeedsUpdate: (menu)
//   numberOfItemsInMenu: (menu) -> integer; -1 keeps the items as they are,
//       n >= 0 makes the menu n items long and then asks
//   menu:updateItem:atIndex:shouldCancel: (menu, item, index, false) -> bool
//       for each index in turn while it answers YES
//   menuHasKeyEquivalent:forEvent:target:action: (menu, event, null, null)
//       -> bool, or a dictionary {"target": object, "action": string} that
//       stands for YES with the target and action to send. A delegate that
//       responds decides alone: the menu's items are then not searched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/appkit/event.h"
#include "platform/foundation/object.h"

namespace platform {

class Menu;

enum class CellState : int { Mixed = -1, Off = 0, On = 1 };

class MenuItem : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  MenuItem(std::string title = {}, Selector action = {}, std::string keyEquivalent = {});
  static Ref<MenuItem> separatorItem();
  ~MenuItem() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  Selector action() const { return action_; }
  void setAction(Selector action) { action_ = action; }
  Object* target() const { return target_; }
  void setTarget(Object* target) { target_ = target; }
  // One character (UTF-8), a function-key character, or empty for none.
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  // Device-independent modifier bits; command unless set otherwise.
  std::uint32_t keyEquivalentModifierMask() const { return modifierMask_; }
  void setKeyEquivalentModifierMask(std::uint32_t mask) { modifierMask_ = mask; }
  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t tag) { tag_ = tag; }
  CellState state() const { return state_; }
  void setState(CellState state) { state_ = state; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }
  bool isSeparatorItem() const { return separator_; }
  const Value& representedObject() const { return represented_; }
  void setRepresentedObject(Value value) { represented_ = std::move(value); }

  // The item owns its submenu; setting one detaches the previous one.
  Menu* submenu() const { return submenu_.get(); }
  void setSubmenu(Ref<Menu> submenu);
  bool hasSubmenu() const { return submenu_ != nullptr; }
  // The menu the item is in (not owned), null when none.
  Menu* menu() const { return menu_; }

  std::string description() const override;

 private:
  friend class Menu;
  std::string title_;
  Selector action_;
  Object* target_ = nullptr;
  std::string keyEquivalent_;
  std::uint32_t modifierMask_;
  std::int64_t tag_ = 0;
  CellState state_ = CellState::Off;
  bool enabled_ = true;
  bool hidden_ = false;
  bool separator_ = false;
  Value represented_;
  Ref<Menu> submenu_;
  Menu* menu_ = nullptr;
};

class Menu : public Object {
 public:
  static const Class& staticClass();
  const Class& isa() const override { return staticClass(); }

  explicit Menu(std::string title = {});
  ~Menu() override;

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }

  // Items, in order. An item is in at most one menu: adding one that is in
  // another raises an invalid-argument PlatformException, as the platform does.
  std::size_t numberOfItems() const { return items_.size(); }
  const std::vector<Ref<MenuItem>>& itemArray() const { return items_; }
  MenuItem* itemAtIndex(std::size_t index) const;  // null when out of range
  void addItem(Ref<MenuItem> item);
  MenuItem* addItem(std::string title, Selector action, std::string keyEquivalent);
  // index == numberOfItems() appends; a larger one raises a range exception.
  void insertItem(Ref<MenuItem> item, std::size_t index);
  MenuItem* insertItem(std::string title, Selector action, std::string keyEquivalent, std::size_t index);
  void removeItem(MenuItem* item);
  void removeItemAtIndex(std::size_t index);
  void removeAllItems();

  // Indexes, or -1 when there is none.
  long indexOfItem(const MenuItem* item) const;
  long indexOfItemWithTitle(std::string_view title) const;
  long indexOfItemWithTag(std::int64_t tag) const;
  long indexOfItemWithTarget(const Object* target, Selector action) const;
  long indexOfItemWithAction(Selector action) const;
  long indexOfItemWithRepresentedObject(const Value& object) const;
  long indexOfItemWithSubmenu(const Menu* submenu) const;
  MenuItem* itemWithTitle(std::string_view title) const;
  MenuItem* itemWithTag(std::int64_t tag) const;

  // The menu this one is the submenu of (not owned), null for a top menu.
  Menu* supermenu() const { return holder_ ? holder_->menu() : nullptr; }
  // The item whose submenu this is (not owned), null when none.
  MenuItem* holderItem() const { return holder_; }

  bool autoenablesItems() const { return autoenables_; }
  void setAutoenablesItems(bool on) { autoenables_ = on; }
  Object* delegate() const { return delegate_; }
  void setDelegate(Object* delegate) { delegate_ = delegate; }

  // Brings the items up to date before the menu is shown or searched: asks
  // the delegate (see above), then, with automatic enabling on, enables each
  // item by validation (Application::validateItem). Submenus are not
  // updated here; each is updated when it is itself shown or searched.
  void update();

  // Looks for an enabled, visible item whose key equivalent and modifier
  // mask match a key-down event, here and in the submenus of enabled items,
  // and sends its action. Answers whether an item (or the delegate) took the event.
  bool performKeyEquivalent(const Event& event);
  // Whether the item's key equivalent matches the event.
  static bool keyEquivalentMatches(const MenuItem& item, const Event& event);
  // Sends the item's action (to its target or the responder chain) when it
  // is enabled; answers whether an object took it.
  bool performActionForItemAtIndex(std::size_t index);
  // The item reached by following titles from this menu down through the
  // submenus ({"Window", "Bring All to Front"}); null when one is missing.
  MenuItem* itemWithTitlePath(const std::vector<std::string>& titles) const;
  // Chooses that item as a person would: each menu on the way is updated as
  // opening it does, then the item's action is sent when it is enabled.
  // Answers whether an object took it.
  bool performItemWithTitlePath(const std::vector<std::string>& titles);

  // The menu bar's height, when this is the main menu.
  static int menuBarHeight();
  // Whether the menu bar shows (hidden while an application has the
  // screen to itself).
  static bool menuBarVisible();
  static void setMenuBarVisible(bool visible);

  std::string description() const override;

 private:
  friend class MenuItem;
  void adopt(MenuItem& item);
  void askDelegateForItems();
  bool delegateKeyEquivalent(const Event& event, bool* took);

  std::string title_;
  std::vector<Ref<MenuItem>> items_;
  MenuItem* holder_ = nullptr;  // the item that owns this menu
  bool autoenables_ = true;
  Object* delegate_ = nullptr;
};

// A menu bar described in a property list (an array of menus), as the
// application's main menu file holds it:
//   <array>
//     <dict>
//       <key>title</key><string>File</string>
//       <key>outlet</key><string>fileMenu</string>     (optional)
//       <key>items</key><array>
//         <dict>
//           <key>title</key><string>Open…</string>
//           <key>action</key><string>openDocument:</string>
//           <key>key</key><string>o</string>           (optional)
//           <key>modifiers</key><integer>1048576</integer>  (optional; command)
//           <key>tag</key><integer>0</integer>          (optional)
//           <key>outlet</key><string>openItem</string>  (optional)
//           <key>submenu</key><dict>title, outlet, items</dict>  (optional)
//         </dict>
//         <dict><key>separator</key><true/></dict>       (with an optional outlet)
//       </array>
//     </dict>
//     ...
//   </array>
// A key beginning with "U+" names a code point ("U+F700"). Each top-level
// menu becomes the submenu of an item of the bar with its title. Outlets
// name the objects (menus and items) the application's code finds by name.
struct MenuLoadResult {
  Ref<Menu> menu;  // null when loading failed
  std::map<std::string, Ref<Object>> outlets;
  std::string error;  // why loading failed
  bool ok() const { return menu != nullptr; }
  template <class T>
  T* outlet(const std::string& name) const {
    auto it = outlets.find(name);
    return it == outlets.end() ? nullptr : dynamic_cast<T*>(it->second.get());
  }
};

// `value` is one of: the array above (a menu bar); a dictionary with
// "title", "outlet" and "items" (a menu of its own, such as the Dock menu);
// or a dictionary whose "MainMenu" entry is a bar and whose other entries
// (such as "DockMenu") are menus of their own, their outlets joining the bar's.
MenuLoadResult loadMenu(const Value& value);
MenuLoadResult loadMenuFile(const std::string& path);
// The bundle's resource "MainMenu.plist".
class Bundle;
MenuLoadResult loadMainMenu(const Bundle& bundle);

}  // namespace platform
