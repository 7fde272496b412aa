// Menus: items in order and their look-ups, submenu ownership, automatic
// enabling through targets and the responder chain, key-equivalent
// matching, the delegate's calls, and menus read from files (a fixture and
// the bundle's own main menu with its outlets).
#include "platform/appkit/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "appkit/appkit_support.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"

namespace {

using appkit_test::AppTest;
using appkit_test::Recorder;
using platform::CellState;
using platform::Dictionary;
using platform::Event;
using platform::Menu;
using platform::MenuItem;
using platform::Ref;
using platform::Selector;
using platform::Value;
using platform::makeRef;
using ::testing::ElementsAre;

namespace mf = platform::modifier_flags;
namespace fk = platform::function_keys;

std::vector<std::string> titles(const Menu& m) {
  std::vector<std::string> out;
  for (const auto& item : m.itemArray()) out.push_back(item->isSeparatorItem() ? "-" : item->title());
  return out;
}

using MenuTest = AppTest;

TEST_F(MenuTest, ItemsKeepTheirOrderThroughInsertionAndRemoval) {
  auto m = makeRef<Menu>("File");
  MenuItem* open = m->addItem("Open…", "openDocument:", "o");
  m->addItem(MenuItem::separatorItem());
  m->addItem("Close", "performClose:", "w")->setTag(7);
  m->insertItem("Run Command…", "runCommand:", "r", 0);
  m->insertItem(MenuItem::separatorItem(), m->numberOfItems());
  EXPECT_THAT(titles(*m), ElementsAre("Run Command…", "Open…", "-", "Close", "-"));
  EXPECT_EQ(open->menu(), m.get());

  EXPECT_EQ(m->indexOfItemWithTitle("Close"), 3);
  EXPECT_EQ(m->indexOfItemWithTag(7), 3);
  EXPECT_EQ(m->indexOfItemWithAction("openDocument:"), 1);
  EXPECT_EQ(m->indexOfItem(open), 1);
  EXPECT_EQ(m->indexOfItemWithTitle("Nothing"), -1);
  EXPECT_EQ(m->itemWithTitle("Open…"), open);
  EXPECT_EQ(m->itemWithTag(7)->title(), "Close");
  EXPECT_EQ(m->itemWithTitle(""), nullptr);  // separators have no title to find
  EXPECT_EQ(m->itemAtIndex(99), nullptr);

  open->setRepresentedObject(Value("/bottles/default"));
  EXPECT_EQ(m->indexOfItemWithRepresentedObject(Value("/bottles/default")), 1);

  Ref<MenuItem> keep(open);
  m->removeItem(open);
  EXPECT_EQ(open->menu(), nullptr);
  m->removeItemAtIndex(0);
  EXPECT_THAT(titles(*m), ElementsAre("-", "Close", "-"));
  EXPECT_THROW(m->removeItemAtIndex(3), platform::PlatformException);
  EXPECT_THROW(m->insertItem(makeRef<MenuItem>("x"), 4), platform::PlatformException);

  // An item is in one menu at a time.
  auto other = makeRef<Menu>("Other");
  other->addItem(keep);
  EXPECT_THROW(m->addItem(keep), platform::PlatformException);
  m->removeAllItems();
  EXPECT_EQ(m->numberOfItems(), 0u);
}

TEST_F(MenuTest, AnItemOwnsItsSubmenuWhichKnowsItsSupermenu) {
  auto bar = makeRef<Menu>("Main");
  auto file = makeRef<Menu>("File");
  MenuItem* holder = bar->addItem("File", {}, "");
  holder->setSubmenu(file);
  EXPECT_EQ(file->supermenu(), bar.get());
  EXPECT_EQ(bar->indexOfItemWithSubmenu(file.get()), 0);
  EXPECT_TRUE(holder->hasSubmenu());
  EXPECT_EQ(file->holderItem(), holder);
  // A submenu hangs from one item only, whether or not that item is in a menu.
  auto second = makeRef<MenuItem>("Again");
  EXPECT_THROW(second->setSubmenu(file), platform::PlatformException);
  auto loose = makeRef<Menu>("Loose");
  second->setSubmenu(loose);
  EXPECT_EQ(loose->supermenu(), nullptr);
  EXPECT_THROW(makeRef<MenuItem>("Third")->setSubmenu(loose), platform::PlatformException);
  second.reset();
  EXPECT_EQ(loose->holderItem(), nullptr);  // the item went; the menu is free again

  // The item keeps its submenu alive.
  Menu* raw = file.get();
  file.reset();
  EXPECT_EQ(holder->submenu(), raw);
  EXPECT_EQ(raw->supermenu(), bar.get());

  // Taking the item out of the bar takes the submenu with it.
  Ref<MenuItem> taken(holder);
  bar->removeItem(holder);
  EXPECT_EQ(raw->supermenu(), nullptr);
  auto other = makeRef<Menu>("Other");
  other->addItem(taken);
  EXPECT_EQ(raw->supermenu(), other.get());
  taken->setSubmenu(nullptr);
  EXPECT_FALSE(taken->hasSubmenu());
}

// ------------------------------------------------------- automatic enabling

class EnablingTest : public AppTest {
 protected:
  Ref<Menu> menu_ = makeRef<Menu>("Edit");
  MenuItem* add(const char* title, const char* action, platform::Object* target = nullptr) {
    MenuItem* item = menu_->addItem(title, action, "");
    item->setTarget(target);
    item->setEnabled(false);
    return item;
  }
};

TEST_F(EnablingTest, AnItemIsEnabledWhenItsTargetRespondsAndAgrees) {
  auto plain = makeRef<Recorder>(std::set<std::string>{"copy:"});
  auto judge = makeRef<Recorder>(std::set<std::string>{"copy:", "paste:", "validateMenuItem:"});
  judge->hooks["validateMenuItem:"] = [](std::span<const Value> args) {
    return Value(args[0].as<MenuItem>()->action() == Selector("copy:"));
  };
  MenuItem* copyPlain = add("Copy", "copy:", plain.get());
  MenuItem* pastePlain = add("Paste", "paste:", plain.get());  // the target does not respond
  MenuItem* copyJudged = add("Copy 2", "copy:", judge.get());
  MenuItem* pasteJudged = add("Paste 2", "paste:", judge.get());
  MenuItem* none = add("Nothing", "", plain.get());
  menu_->addItem(MenuItem::separatorItem());
  menu_->update();
  EXPECT_TRUE(copyPlain->isEnabled());
  EXPECT_FALSE(pastePlain->isEnabled());
  EXPECT_TRUE(copyJudged->isEnabled());
  EXPECT_FALSE(pasteJudged->isEnabled());
  EXPECT_FALSE(none->isEnabled());
  EXPECT_FALSE(menu_->itemAtIndex(5)->isEnabled());
  EXPECT_EQ(judge->count("validateMenuItem:"), 2u);

  // Switched off, the menu leaves the items as they were set.
  menu_->setAutoenablesItems(false);
  pastePlain->setEnabled(true);
  copyPlain->setEnabled(false);
  menu_->update();
  EXPECT_TRUE(pastePlain->isEnabled());
  EXPECT_FALSE(copyPlain->isEnabled());
}

// Without a target the first responder that responds decides: the key
// window (which may refuse selectors it has), its delegate, the
// application, the application's delegate.
TEST_F(EnablingTest, WithoutATargetTheResponderChainDecides) {
  class Placeholder : public platform::Window {
   public:
    using Window::Window;
    bool canBecomeKeyWindow() const override { return true; }
    bool respondsToSelector(Selector sel) const override {
      return sel != Selector("performClose:") && Window::respondsToSelector(sel);
    }
  };
  auto windowDelegate = makeRef<Recorder>(std::set<std::string>{"copy:", "validateMenuItem:"});
  windowDelegate->answers["validateMenuItem:"] = Value(false);
  auto appDelegate = makeRef<Recorder>(std::set<std::string>{"performClose:", "paste:", "undo:"});
  app().setDelegate(appDelegate.get());

  MenuItem* copy = add("Copy", "copy:");
  MenuItem* paste = add("Paste", "paste:");
  MenuItem* close = add("Close", "performClose:");
  MenuItem* zoom = add("Zoom", "performZoom:");
  MenuItem* hide = add("Hide", "hide:");
  MenuItem* redo = add("Redo", "redo:");

  menu_->update();
  EXPECT_FALSE(copy->isEnabled());  // nobody responds yet
  EXPECT_TRUE(paste->isEnabled());
  EXPECT_TRUE(close->isEnabled());  // the application's delegate
  EXPECT_FALSE(zoom->isEnabled());
  EXPECT_TRUE(hide->isEnabled());   // the application itself
  EXPECT_FALSE(redo->isEnabled());

  auto placeholder = makeRef<Placeholder>(platform::Rect{0, 0, 10, 10}, platform::window_style::kBorderless);
  placeholder->setDelegate(windowDelegate.get());
  placeholder->makeKeyAndOrderFront();
  menu_->update();
  EXPECT_FALSE(copy->isEnabled());  // the window's delegate says no
  EXPECT_EQ(windowDelegate->count("validateMenuItem:"), 1u);
  EXPECT_TRUE(zoom->isEnabled());   // the key window itself
  // The window refuses performClose:, so the command reaches the delegate.
  EXPECT_EQ(app().targetForAction("performClose:"), appDelegate.get());
  EXPECT_TRUE(menu_->performActionForItemAtIndex(2));
  EXPECT_EQ(appDelegate->count("performClose:"), 1u);
  EXPECT_TRUE(placeholder->isVisible());
}

// ------------------------------------------------------- key equivalents

struct KeyCase {
  const char* name;
  std::string key;
  std::uint32_t mask;
  Event event;
  bool matches;
};

Event keyWith(std::string chars, std::uint32_t flags, std::string ignoring = {}) {
  return Event::key(platform::EventType::KeyDown, 0, std::move(chars), flags, false, std::move(ignoring));
}

class KeyEquivalentTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyEquivalentTest, Matches) {
  const KeyCase& c = GetParam();
  auto item = makeRef<MenuItem>("item", "copy:", c.key);
  item->setKeyEquivalentModifierMask(c.mask);
  EXPECT_EQ(Menu::keyEquivalentMatches(*item, c.event), c.matches);
}

const std::string kDown = platform::characterString(fk::kDownArrow);
const std::string kF5 = platform::characterString(0xF708);

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEquivalentTest,
    ::testing::Values(
        KeyCase{"CommandLetter", "q", mf::kCommand, keyWith("q", mf::kCommand), true},
        KeyCase{"MissingCommand", "q", mf::kCommand, keyWith("q", 0), false},
        KeyCase{"ExtraShift", "q", mf::kCommand, keyWith("Q", mf::kCommand | mf::kShift), false},
        KeyCase{"ExtraOption", "q", mf::kCommand, keyWith("œ", mf::kCommand | mf::kOption, "q"), false},
        KeyCase{"CapsLockAndSideBitsIgnored", "q", mf::kCommand,
                keyWith("Q", mf::kCommand | mf::kCapsLock | mf::kLeftCommand, "Q"), true},
        KeyCase{"UpperCaseMeansShift", "Z", mf::kCommand, keyWith("Z", mf::kCommand | mf::kShift), true},
        KeyCase{"UpperCaseWithoutShift", "Z", mf::kCommand, keyWith("z", mf::kCommand), false},
        KeyCase{"ShiftInTheMask", "z", mf::kCommand | mf::kShift, keyWith("Z", mf::kCommand | mf::kShift), true},
        KeyCase{"ShiftInTheMaskMissing", "z", mf::kCommand | mf::kShift, keyWith("z", mf::kCommand), false},
        KeyCase{"ShiftedSymbolIsItsOwnCharacter", "?", mf::kCommand, keyWith("?", mf::kCommand | mf::kShift), true},
        KeyCase{"OptionUsesCharactersIgnoringModifiers", "a", mf::kCommand | mf::kOption,
                keyWith("å", mf::kCommand | mf::kOption, "a"), true},
        KeyCase{"ArrowWithControl", kDown, mf::kControl,
                keyWith(kDown, mf::kControl | mf::kFunction | mf::kNumericPad), true},
        KeyCase{"ArrowWithoutControl", kDown, mf::kControl, keyWith(kDown, mf::kFunction | mf::kNumericPad), false},
        KeyCase{"FunctionKeyAlone", kF5, 0, keyWith(kF5, mf::kFunction), true},
        KeyCase{"FunctionKeyWithCommand", kF5, 0, keyWith(kF5, mf::kFunction | mf::kCommand), false},
        KeyCase{"OtherKey", "q", mf::kCommand, keyWith("w", mf::kCommand), false},
        KeyCase{"NoKeyEquivalent", "", mf::kCommand, keyWith("q", mf::kCommand), false},
        KeyCase{"KeyUpNeverMatches", "q", mf::kCommand,
                Event::key(platform::EventType::KeyUp, 0, "q", mf::kCommand), false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(MenuTest, PerformKeyEquivalentSearchesSubmenusAndSendsTheAction) {
  auto target = makeRef<Recorder>(std::set<std::string>{"copy:", "paste:", "validateMenuItem:"});
  target->hooks["validateMenuItem:"] = [](std::span<const Value> args) {
    return Value(args[0].as<MenuItem>()->action() != Selector("paste:"));
  };
  auto bar = makeRef<Menu>("Main");
  auto edit = makeRef<Menu>("Edit");
  auto deeper = makeRef<Menu>("More");
  edit->addItem("Paste", "paste:", "v")->setTarget(target.get());
  MenuItem* hidden = edit->addItem("Hidden Copy", "copy:", "c");
  hidden->setTarget(target.get());
  hidden->setHidden(true);
  deeper->addItem("Copy", "copy:", "c")->setTarget(target.get());
  edit->addItem("More", {}, "")->setSubmenu(deeper);
  bar->addItem("Edit", {}, "")->setSubmenu(edit);

  EXPECT_TRUE(bar->performKeyEquivalent(keyWith("c", mf::kCommand)));
  ASSERT_THAT(target->calls, ElementsAre("validateMenuItem:", "validateMenuItem:", "validateMenuItem:", "copy:"));
  // The sender is the item that matched.
  EXPECT_EQ(target->arguments.back()[0].as<MenuItem>()->title(), "Copy");
  // A disabled item takes nothing.
  EXPECT_FALSE(bar->performKeyEquivalent(keyWith("v", mf::kCommand)));
  EXPECT_EQ(target->count("paste:"), 0u);
  EXPECT_FALSE(bar->performKeyEquivalent(keyWith("x", mf::kCommand)));
}

// --------------------------------------------------------------- delegate

TEST_F(MenuTest, TheDelegateCanResizeAndUpdateTheItems) {
  auto delegate = makeRef<Recorder>(
      std::set<std::string>{"menuNeedsUpdate:", "numberOfItemsInMenu:", "menu:updateItem:atIndex:shouldCancel:"});
  auto m = makeRef<Menu>("Bottles");
  m->setAutoenablesItems(false);
  m->setDelegate(delegate.get());
  m->addItem("old", {}, "");
  delegate->answers["numberOfItemsInMenu:"] = Value(3);
  delegate->hooks["menu:updateItem:atIndex:shouldCancel:"] = [](std::span<const Value> args) {
    std::int64_t i = args[2].integerValue();
    args[1].as<MenuItem>()->setTitle("bottle " + std::to_string(i));
    EXPECT_FALSE(args[3].boolValue());
    return Value(i < 1);  // stop after the second
  };
  m->update();
  EXPECT_THAT(titles(*m), ElementsAre("bottle 0", "bottle 1", ""));
  EXPECT_THAT(delegate->calls, ElementsAre("menuNeedsUpdate:", "numberOfItemsInMenu:",
                                           "menu:updateItem:atIndex:shouldCancel:",
                                           "menu:updateItem:atIndex:shouldCancel:"));
  EXPECT_EQ(delegate->arguments[0][0].as<Menu>(), m.get());

  // -1 keeps the items as they are.
  delegate->calls.clear();
  delegate->answers["numberOfItemsInMenu:"] = Value(-1);
  m->update();
  EXPECT_EQ(m->numberOfItems(), 3u);
  EXPECT_THAT(delegate->calls, ElementsAre("menuNeedsUpdate:", "numberOfItemsInMenu:"));
}

TEST_F(MenuTest, ADelegateThatAnswersKeyEquivalentsDecidesAlone) {
  auto target = makeRef<Recorder>(std::set<std::string>{"copy:", "paste:"});
  auto delegate = makeRef<Recorder>(std::set<std::string>{"menuHasKeyEquivalent:forEvent:target:action:"});
  auto m = makeRef<Menu>("Mirrored");
  m->addItem("Copy", "copy:", "c")->setTarget(target.get());
  m->setDelegate(delegate.get());

  // NO: the item's own key equivalent is shown only for information.
  EXPECT_FALSE(m->performKeyEquivalent(keyWith("c", mf::kCommand)));
  EXPECT_EQ(target->count("copy:"), 0u);
  ASSERT_EQ(delegate->count("menuHasKeyEquivalent:forEvent:target:action:"), 1u);
  const Event* asked = platform::unboxEvent(delegate->arguments[0][1]);
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->characters, "c");

  // A target and action stand for YES and are sent.
  Dictionary answer{{"target", Value(Ref<platform::Object>(target))}, {"action", Value("paste:")}};
  delegate->answers["menuHasKeyEquivalent:forEvent:target:action:"] = Value(answer);
  EXPECT_TRUE(m->performKeyEquivalent(keyWith("p", mf::kCommand)));
  EXPECT_EQ(target->count("paste:"), 1u);
}

TEST_F(MenuTest, ItemsHaveStateTagsAndDescriptions) {
  auto item = makeRef<MenuItem>("Window 1", "itemSelected:", "1");
  EXPECT_EQ(item->keyEquivalentModifierMask(), mf::kCommand);
  EXPECT_EQ(item->state(), CellState::Off);
  item->setState(CellState::On);
  item->setTag(4);
  EXPECT_EQ(item->state(), CellState::On);
  EXPECT_EQ(item->valueForKey("tag").integerValue(), 4);
  EXPECT_EQ(item->valueForKey("title").stringValue(), "Window 1");
  auto sep = MenuItem::separatorItem();
  EXPECT_TRUE(sep->isSeparatorItem());
  EXPECT_FALSE(sep->isEnabled());
}

// ------------------------------------------------------------ menu files

class MenuFileTest : public AppTest {
 protected:
  std::string write(const Value& value) {
    std::string path = sandbox_.path("tmp") + "/menu.plist";
    std::string error;
    EXPECT_TRUE(platform::writePropertyListFile(path, value, &error)) << error;
    return path;
  }
};

Dictionary itemDict(std::initializer_list<Dictionary::Entry> entries) { return Dictionary(entries); }

TEST_F(MenuFileTest, AFixtureFileGivesTheMenusAndTheirOutlets) {
  platform::Array windowItems{
      Value(itemDict({{"title", Value("Minimize")}, {"action", Value("performMiniaturize:")}, {"key", Value("m")}})),
      Value(itemDict({{"title", Value("Next")},
                      {"action", Value("nextWindow:")},
                      {"key", Value("U+F701")},
                      {"modifiers", Value(static_cast<int>(mf::kControl))}})),
      Value(itemDict({{"title", Value("Bring All to Front")}, {"action", Value("bringAllToFront:")}, {"tag", Value(40)}})),
      Value(itemDict({{"separator", Value(true)}, {"outlet", Value("windowSeparator")}})),
  };
  platform::Array recentItems{Value(itemDict({{"title", Value("Clear Menu")}, {"action", Value("clearRecent:")}}))};
  platform::Array fileItems{Value(itemDict(
      {{"title", Value("Open Recent")},
       {"submenu", Value(itemDict({{"title", Value("Open Recent")}, {"outlet", Value("openRecent")},
                                   {"items", Value(recentItems)}}))}}))};
  platform::Array bar{
      Value(itemDict({{"title", Value("File")}, {"items", Value(fileItems)}})),
      Value(itemDict({{"title", Value("Window")}, {"outlet", Value("windowMenu")}, {"items", Value(windowItems)}})),
  };
  Dictionary doc{{"MainMenu", Value(bar)},
                 {"DockMenu", Value(itemDict({{"title", Value("Dock")}, {"items", Value(platform::Array{})}}))}};
  platform::MenuLoadResult r = platform::loadMenuFile(write(Value(doc)));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_THAT(titles(*r.menu), ElementsAre("File", "Window"));
  auto* windowMenu = r.outlet<Menu>("windowMenu");
  ASSERT_NE(windowMenu, nullptr);
  EXPECT_EQ(windowMenu->supermenu(), r.menu.get());
  EXPECT_EQ(r.outlet<MenuItem>("windowSeparator"), windowMenu->itemAtIndex(3));
  EXPECT_EQ(windowMenu->itemWithTag(40)->title(), "Bring All to Front");
  MenuItem* next = windowMenu->itemWithTitle("Next");
  EXPECT_EQ(next->keyEquivalent(), kDown);
  EXPECT_EQ(next->keyEquivalentModifierMask(), mf::kControl);
  EXPECT_EQ(windowMenu->itemWithTitle("Minimize")->keyEquivalentModifierMask(), mf::kCommand);
  auto* recent = r.outlet<Menu>("openRecent");
  ASSERT_NE(recent, nullptr);
  EXPECT_EQ(recent->supermenu()->title(), "File");
  auto* dock = r.outlet<Menu>("DockMenu");  // named by its entry when it names no outlet
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock->numberOfItems(), 0u);
  EXPECT_EQ(dock->supermenu(), nullptr);
}

TEST_F(MenuFileTest, BrokenFilesAreReportedNotHalfLoaded) {
  struct Case {
    const char* name;
    Value value;
  };
  const Case cases[] = {
      {"not a menu", Value("text")},
      {"menu not a dictionary", Value(platform::Array{Value(3)})},
      {"items not an array", Value(platform::Array{Value(itemDict({{"title", Value("F")}, {"items", Value(1)}}))})},
      {"item not a dictionary",
       Value(platform::Array{Value(itemDict({{"title", Value("F")}, {"items", Value(platform::Array{Value(2)})}}))})},
  };
  for (const Case& c : cases) {
    platform::MenuLoadResult r = platform::loadMenu(c.value);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_FALSE(r.error.empty()) << c.name;
    EXPECT_TRUE(r.outlets.empty()) << c.name;
  }
  std::string path = sandbox_.path("tmp") + "/broken.plist";
  std::ofstream(path) << "<plist><array><dict>";
  platform::MenuLoadResult r = platform::loadMenuFile(path);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find(path), std::string::npos);
  EXPECT_FALSE(platform::loadMenuFile(sandbox_.path("tmp") + "/missing.plist").ok());
}

// The bundle's own main menu holds what the application's code looks for.
TEST_F(MenuFileTest, TheBundlesMainMenuHasTheOutletsAndItemsTheApplicationUses) {
  Ref<platform::Bundle> bundle = platform::Bundle::withPath(HW_SOURCE_DIR "/application/bundle");
  ASSERT_TRUE(bundle);
  platform::MenuLoadResult r = app().installMainMenu(*bundle);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(app().mainMenu(), r.menu.get());
  for (const char* outlet : {"windowMenu", "windowSeparator", "dockMenu", "openRecent"})
    EXPECT_NE(r.outlets.count(outlet), 0u) << outlet;
  auto* windowMenu = r.outlet<Menu>("windowMenu");
  ASSERT_NE(windowMenu, nullptr);
  EXPECT_EQ(app().windowsMenu(), windowMenu);
  auto* separator = r.outlet<MenuItem>("windowSeparator");
  ASSERT_NE(separator, nullptr);
  EXPECT_EQ(separator->menu(), windowMenu);
  EXPECT_TRUE(separator->isSeparatorItem());
  EXPECT_EQ(windowMenu->indexOfItem(separator), static_cast<long>(windowMenu->numberOfItems()) - 1);
  ASSERT_NE(windowMenu->itemWithTag(30), nullptr);
  EXPECT_EQ(windowMenu->itemWithTag(40)->action(), Selector("bringAllToFront:"));
  for (const char* action : {"performMiniaturize:", "performZoom:", "performClose:", "nextWindow:", "previousWindow:"})
    EXPECT_GE(windowMenu->indexOfItemWithAction(action), 0) << action;
  EXPECT_EQ(r.outlet<Menu>("dockMenu")->supermenu(), nullptr);
  EXPECT_EQ(r.outlet<Menu>("openRecent")->supermenu()->title(), "File");

  // The application's own commands work from the keyboard, except while
  // the bar's menus are switched off.
  Menu* appMenu = r.menu->itemAtIndex(0)->submenu();
  ASSERT_NE(appMenu, nullptr);
  EXPECT_GE(appMenu->indexOfItemWithAction("hide:"), 0);
  r.menu->setAutoenablesItems(false);
  for (const auto& item : r.menu->itemArray()) item->setEnabled(false);
  EXPECT_FALSE(r.menu->performKeyEquivalent(keyWith("h", mf::kCommand)));
  EXPECT_FALSE(app().isHidden());
  for (const auto& item : r.menu->itemArray()) item->setEnabled(true);
  EXPECT_TRUE(r.menu->performKeyEquivalent(keyWith("h", mf::kCommand)));
  EXPECT_TRUE(app().isHidden());
  EXPECT_TRUE(r.menu->performKeyEquivalent(keyWith("q", mf::kCommand)));
  EXPECT_TRUE(app().isTerminated());
  // Edit commands have no taker here, so their items are disabled.
  EXPECT_FALSE(r.menu->performKeyEquivalent(keyWith("c", mf::kCommand)));
}

}  // namespace
