// Windows in the desktop's one stacking order with the X server's frames,
// key and main status and their notifications, closing, frames kept in the
// user defaults, window controllers (showing, nibs, owning themselves) and
// the controls a window holds.
#include "platform/appkit/window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/appkit_support.h"
#include "platform/foundation/defaults.h"
#include "platform/foundation/notification.h"

namespace {

using appkit_test::AppTest;
using appkit_test::Recorder;
using platform::Button;
using platform::CellState;
using platform::Event;
using platform::EventType;
using platform::Panel;
using platform::Rect;
using platform::Ref;
using platform::Value;
using platform::Window;
using platform::WindowController;
using platform::WindowOrder;
using platform::makeRef;
using ::testing::ElementsAre;

namespace ws = platform::window_style;

Ref<Window> titled(Rect content = {100, 100, 200, 150}) { return makeRef<Window>(content); }

using WindowTest = AppTest;

TEST_F(WindowTest, AWindowStandsInTheDesktopsStackingOrderWithTheFrames) {
  vmac::WindowNumber frame = vmac::AddWindow(vmac::WindowKind::Frame);
  vmac::OrderWindow(frame, vmac::Order::Above, 0);
  auto w = titled();
  EXPECT_NE(w->windowNumber(), 0);
  EXPECT_EQ(vmac::KindOfWindow(w->windowNumber()), vmac::WindowKind::Application);
  EXPECT_FALSE(w->isVisible());  // made off screen
  EXPECT_EQ(app().windowWithWindowNumber(w->windowNumber()), w.get());

  w->orderWindow(WindowOrder::Above, frame);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(frame, w->windowNumber()));
  w->orderWindow(WindowOrder::Below, frame);
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(w->windowNumber(), frame));
  w->orderFront();
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(frame, w->windowNumber()));
  w->orderBack();
  EXPECT_THAT(vmac::WindowsBackToFront(), ElementsAre(w->windowNumber(), frame));

  // A floating panel stays in front of normal windows wherever it is put.
  auto panel = makeRef<Panel>(Rect{0, 0, 50, 50});
  panel->setFloatingPanel(true);
  panel->orderWindow(WindowOrder::Below, frame);
  EXPECT_EQ(vmac::WindowsBackToFront().back(), panel->windowNumber());
  EXPECT_EQ(vmac::WindowLevel(panel->windowNumber()), vmac::kFloatingWindowLevel);

  w->orderOut();
  EXPECT_FALSE(w->isVisible());
  EXPECT_THAT(app().orderedWindows(), ElementsAre(panel.get()));

  vmac::WindowNumber number = w->windowNumber();
  w.reset();
  EXPECT_FALSE(vmac::WindowExists(number));
  EXPECT_EQ(app().windowWithWindowNumber(number), nullptr);
}

// Frames are in upward coordinates; the desktop counts downwards.
TEST_F(WindowTest, FramesMapToTheDesktopsRectangles) {
  double screenHeight = platform::Screen::mainScreen().frame.height;
  auto w = titled({100, 100, 200, 150});
  EXPECT_EQ(w->frame(), (Rect{100, 100, 200, 150 + ws::kTitleBarHeight}));
  EXPECT_EQ(w->contentRect(), (Rect{100, 100, 200, 150}));
  vmac::Rect bounds;
  std::uint32_t argb = 0;
  ASSERT_TRUE(vmac::ApplicationWindowLook(w->windowNumber(), &bounds, &argb));
  EXPECT_EQ(bounds, (vmac::Rect{100, static_cast<int>(screenHeight - 272), 200, 172}));
  w->setFrame({0, 0, 10, 20});
  ASSERT_TRUE(vmac::ApplicationWindowLook(w->windowNumber(), &bounds, &argb));
  EXPECT_EQ(bounds, (vmac::Rect{0, static_cast<int>(screenHeight - 20), 10, 20}));
  EXPECT_EQ(w->contentView().frame().height, 0);  // all title bar
  w->setBackgroundColor(0x00000000);  // a transparent window
  ASSERT_TRUE(vmac::ApplicationWindowLook(w->windowNumber(), &bounds, &argb));
  EXPECT_EQ(argb, 0u);
  EXPECT_EQ(w->convertPointToScreen({1, 2}), (platform::Point{1, 2}));
}

// ------------------------------------------------------------ key and main

class KeyStateTest : public AppTest {
 protected:
  std::vector<std::string> notes_;
  platform::NotificationCenter::Token token_ = platform::NotificationCenter::defaultCenter().addObserver(
      "", nullptr, [this](platform::Notification& n) {
        if (auto* w = dynamic_cast<Window*>(n.object())) notes_.push_back(n.name() + " " + w->title());
      });
  ~KeyStateTest() override { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
  Ref<Window> named(const char* title) {
    auto w = titled();
    w->setTitle(title);
    return w;
  }
};

TEST_F(KeyStateTest, KeyAndMainStatusMoveWithNotifications) {
  auto a = named("a");
  auto b = named("b");
  auto delegate = makeRef<Recorder>(std::set<std::string>{"windowDidBecomeKey:", "windowDidResignKey:"});
  a->setDelegate(delegate.get());
  a->makeKeyAndOrderFront();
  b->makeKeyAndOrderFront();
  EXPECT_TRUE(b->isKeyWindow());
  EXPECT_TRUE(b->isMainWindow());
  EXPECT_FALSE(a->isKeyWindow());
  EXPECT_EQ(app().keyWindow(), b.get());
  EXPECT_THAT(notes_, ElementsAre("WindowDidBecomeKeyNotification a", "WindowDidBecomeMainNotification a",
                                  "WindowDidResignKeyNotification a", "WindowDidBecomeKeyNotification b",
                                  "WindowDidResignMainNotification a", "WindowDidBecomeMainNotification b"));
  EXPECT_THAT(delegate->calls, ElementsAre("windowDidBecomeKey:", "windowDidResignKey:"));
  EXPECT_EQ(delegate->arguments[0][0].as<platform::Notification>()->name(), platform::kWindowDidBecomeKeyNotification);

  // Making the key window key again says nothing.
  notes_.clear();
  b->makeKeyWindow();
  EXPECT_TRUE(notes_.empty());

  // When the key window goes, the front-most window that can takes over.
  b->close();
  EXPECT_EQ(app().keyWindow(), a.get());
  EXPECT_EQ(app().mainWindow(), a.get());
  b.reset();
  a->orderOut();
  EXPECT_EQ(app().keyWindow(), nullptr);
  EXPECT_EQ(app().mainWindow(), nullptr);
}

TEST_F(KeyStateTest, BorderlessWindowsAndPanelsAreLimited) {
  auto plain = makeRef<Window>(Rect{0, 0, 10, 10}, ws::kBorderless);
  plain->makeKeyAndOrderFront();
  EXPECT_TRUE(plain->isVisible());
  EXPECT_FALSE(plain->isKeyWindow());

  auto main = named("main");
  main->makeKeyAndOrderFront();
  auto panel = makeRef<Panel>(Rect{0, 0, 10, 10});
  panel->makeKeyAndOrderFront();
  EXPECT_TRUE(panel->isKeyWindow());
  EXPECT_TRUE(main->isMainWindow());  // a panel is never main
  EXPECT_FALSE(panel->isReleasedWhenClosed());
  EXPECT_TRUE(main->isReleasedWhenClosed());
}

// A window destroyed while key says nothing itself; its status passes on.
TEST_F(KeyStateTest, ADestroyedKeyWindowIsForgotten) {
  auto other = named("other");
  other->orderFront();
  auto w = named("gone");
  w->makeKeyAndOrderFront();
  notes_.clear();
  w.reset();
  EXPECT_EQ(app().keyWindow(), other.get());
  EXPECT_EQ(app().mainWindow(), other.get());
  EXPECT_THAT(notes_, ElementsAre("WindowDidBecomeMainNotification other", "WindowDidBecomeKeyNotification other"));
  notes_.clear();
  other.reset();
  EXPECT_EQ(app().keyWindow(), nullptr);
  EXPECT_EQ(app().mainWindow(), nullptr);
  EXPECT_TRUE(notes_.empty());
}

// ----------------------------------------------------------------- closing

TEST_F(WindowTest, ClosingAsksTheDelegateAndTells) {
  auto delegate = makeRef<Recorder>(std::set<std::string>{"windowShouldClose:", "windowWillClose:"});
  auto w = titled();
  w->setDelegate(delegate.get());
  w->makeKeyAndOrderFront();
  delegate->answers["windowShouldClose:"] = Value(false);
  w->performClose();
  EXPECT_TRUE(w->isVisible());
  delegate->answers["windowShouldClose:"] = Value(true);
  w->performClose();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->isKeyWindow());
  EXPECT_THAT(delegate->calls, ElementsAre("windowShouldClose:", "windowShouldClose:", "windowWillClose:"));

  // No close button: a beep and nothing else.
  auto fixed = makeRef<Window>(Rect{0, 0, 10, 10}, ws::kTitled);
  fixed->orderFront();
  fixed->performClose();
  fixed->performMiniaturize();
  fixed->performZoom();
  EXPECT_TRUE(fixed->isVisible());
  EXPECT_EQ(app().beepCount(), 3);
  // By selector, as the menus send it.
  fixed->perform("close");
  EXPECT_FALSE(fixed->isVisible());
}

TEST_F(WindowTest, MiniaturizingAndZoomingNeedTheirStyle) {
  auto w = makeRef<Window>(Rect{10, 10, 100, 100}, ws::kTitled | ws::kMiniaturizable | ws::kResizable);
  w->orderFront();
  w->performMiniaturize();
  EXPECT_TRUE(w->isMiniaturized());
  EXPECT_FALSE(w->isVisible());
  w->deminiaturize();
  EXPECT_TRUE(w->isVisible());
  Rect before = w->frame();
  w->performZoom();
  EXPECT_EQ(w->frame(), platform::Screen::mainScreen().visibleFrame);
  w->performZoom();
  EXPECT_EQ(w->frame(), before);
  EXPECT_EQ(app().beepCount(), 0);
}

// ------------------------------------------------------ frames in defaults

class SavedFrameTest : public AppTest {
 protected:
  // The defaults outlive a test in the process: each test uses names of its own.
  std::string name_ = std::string("Test ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  ~SavedFrameTest() override {
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(Window::frameDefaultsKey(name_));
  }
  static Rect centred(Rect frame) {
    Rect v = platform::Screen::mainScreen().visibleFrame;
    double free = v.height - frame.height;
    return {v.x + std::floor((v.width - frame.width) / 2), v.y + std::floor(free / 2 + free / 6), frame.width,
            frame.height};
  }
  Ref<WindowController> controller() {
    std::string name = name_;
    return makeRef<WindowController>([name](WindowController&) {
      auto w = makeRef<Window>(Rect{5, 5, 300, 200});
      w->setFrameAutosaveName(name);
      return w;
    });
  }
};

TEST_F(SavedFrameTest, ShowWindowCentresUnlessTheFrameIsSaved) {
  EXPECT_EQ(Window::frameDefaultsKey("Run Command"), "NSWindow Frame Run Command");
  auto first = controller();
  EXPECT_FALSE(first->isWindowLoaded());
  first->showWindow(nullptr);
  Window* w = first->window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->frame(), centred(Rect{5, 5, 300, 222}));
  EXPECT_TRUE(w->isKeyWindow());
  // Moving a named window saves its frame.
  w->setFrameOrigin({40, 60});
  auto saved = platform::UserDefaults::standardUserDefaults().stringForKey(Window::frameDefaultsKey(name_));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->substr(0, 13), "40 60 300 222");
  first->close();
  first.reset();

  // The next window of that name opens where the last one was.
  auto second = controller();
  second->showWindow(nullptr);
  EXPECT_EQ(second->window()->frame(), (Rect{40, 60, 300, 222}));
}

TEST_F(SavedFrameTest, ANameBelongsToOneWindow) {
  auto a = titled();
  auto b = titled();
  EXPECT_TRUE(a->setFrameAutosaveName(name_));
  EXPECT_FALSE(b->setFrameAutosaveName(name_));
  EXPECT_TRUE(b->frameAutosaveName().empty());
}

// -------------------------------------------------------- window controllers

// A controller of the kind the application makes: it is its window's
// delegate, and when it owns itself the window's closing releases it.
class SelfOwningController : public WindowController {
 public:
  SelfOwningController(bool* destroyed)
      : WindowController([](WindowController&) { return makeRef<Window>(Rect{0, 0, 100, 100}); }),
        destroyed_(destroyed) {}
  ~SelfOwningController() override { *destroyed_ = true; }
  void windowDidLoad() override {
    ++loads;
    window()->setDelegate(this);
  }
  int loads = 0;

 private:
  bool* destroyed_;
};

TEST_F(WindowTest, ASelfOwningControllerGoesWhenItsWindowCloses) {
  bool destroyed = false;
  Window* window = nullptr;
  std::int32_t number = 0;
  {
    auto controller = makeRef<SelfOwningController>(&destroyed);
    controller->showWindow(nullptr);
    window = controller->window();
    number = window->windowNumber();
    EXPECT_EQ(controller->loads, 1);
    EXPECT_EQ(window->windowController(), controller.get());
    controller->setOwnsSelf(true);
    controller->setOwnsSelf(true);  // the same again changes nothing
    EXPECT_TRUE(controller->ownsSelf());
  }
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(window->isVisible());
  window->performClose();
  EXPECT_TRUE(destroyed);
  // Its window went with it.
  EXPECT_FALSE(vmac::WindowExists(number));
  EXPECT_EQ(app().windowWithWindowNumber(number), nullptr);
}

TEST_F(WindowTest, AControllerThatDoesNotOwnItselfStaysWhenItsWindowCloses) {
  bool destroyed = false;
  auto controller = makeRef<SelfOwningController>(&destroyed);
  controller->showWindow(nullptr);
  controller->close();
  EXPECT_FALSE(destroyed);
  EXPECT_FALSE(controller->window()->isVisible());
  controller->setOwnsSelf(true);
  controller->setOwnsSelf(false);
  EXPECT_FALSE(destroyed);  // we still hold it
  controller.reset();
  EXPECT_TRUE(destroyed);
}

TEST_F(WindowTest, ANibControllerLoadsThroughTheNibHook) {
  auto owner = makeRef<Recorder>(std::set<std::string>{});
  auto none = makeRef<WindowController>(std::string("RunCommand"), owner.get());
  EXPECT_EQ(none->window(), nullptr);  // no nib module

  std::vector<std::string> asked;
  WindowController::setNibLoader([&](const std::string& nib, platform::Object& o) {
    asked.push_back(nib);
    EXPECT_EQ(&o, owner.get());
    auto w = makeRef<Window>(Rect{0, 0, 10, 10});
    w->setTitle(nib);
    return w;
  });
  auto controller = makeRef<WindowController>(std::string("RunCommand"), owner.get());
  EXPECT_EQ(controller->owner(), owner.get());
  ASSERT_NE(controller->window(), nullptr);
  EXPECT_EQ(controller->window()->title(), "RunCommand");
  controller->window();
  EXPECT_THAT(asked, ElementsAre("RunCommand"));
  // Without an owner the controller owns its nib.
  auto own = makeRef<WindowController>(std::string("Other"));
  EXPECT_EQ(own->owner(), own.get());
  WindowController::setNibLoader(nullptr);
}

TEST_F(WindowTest, ABuilderThatFailsOrAsksForItsOwnWindowGetsNone) {
  int attempts = 0;
  auto controller = makeRef<WindowController>([&](WindowController& c) -> Ref<Window> {
    ++attempts;
    EXPECT_EQ(c.window(), nullptr);  // still loading
    if (attempts == 1) throw std::runtime_error("no window yet");
    return makeRef<Window>(Rect{0, 0, 10, 10});
  });
  EXPECT_THROW(controller->window(), std::runtime_error);
  EXPECT_FALSE(controller->isWindowLoaded());
  EXPECT_NE(controller->window(), nullptr);
  EXPECT_EQ(attempts, 2);
}

TEST_F(WindowTest, AViewControllerMakesItsViewOnce) {
  int made = 0;
  auto vc = makeRef<platform::ViewController>([&](platform::ViewController&) {
    ++made;
    return makeRef<platform::View>(Rect{0, 0, 5, 5});
  });
  EXPECT_FALSE(vc->isViewLoaded());
  ASSERT_NE(vc->view(), nullptr);
  vc->view();
  EXPECT_EQ(made, 1);
}

// ----------------------------------------------------------------- controls

class ControlsTest : public AppTest {
 protected:
  ControlsTest() {
    auto ok = makeRef<Button>(Rect{10, 10, 80, 20}, "OK");
    ok->setIdentifier("ok");
    ok->setTarget(target_.get());
    ok->setAction("buttonPressed:");
    ok->setKeyEquivalent("\r");
    auto check = Button::checkBox("Show again", Rect{10, 40, 80, 20});
    check->setIdentifier("again");
    auto group = makeRef<platform::View>(Rect{0, 100, 200, 100});
    group->setIdentifier("group");
    auto field = makeRef<platform::TextField>(Rect{5, 5, 50, 20}, "12 bottles");
    field->setIdentifier("field");
    group->addSubview(field);
    window_->contentView().addSubview(ok);
    window_->contentView().addSubview(check);
    window_->contentView().addSubview(group);
    window_->makeKeyAndOrderFront();
  }
  Ref<Recorder> target_ = makeRef<Recorder>(std::set<std::string>{"buttonPressed:"});
  Ref<Window> window_ = makeRef<Window>(Rect{100, 100, 300, 300});
};

TEST_F(ControlsTest, ControlsAreFoundByIdentifierAndClickedByName) {
  auto* ok = window_->find<Button>("ok");
  auto* again = window_->find<Button>("again");
  auto* field = window_->find<platform::TextField>("field");
  ASSERT_TRUE(ok && again && field);
  EXPECT_EQ(ok->window(), window_.get());
  EXPECT_EQ(field->window(), window_.get());
  EXPECT_EQ(field->integerValue(), 12);
  field->setIntegerValue(5);
  EXPECT_EQ(field->stringValue(), "5");
  EXPECT_EQ(window_->find<Button>("field"), nullptr);  // not a button

  again->performClick();
  EXPECT_EQ(again->state(), CellState::On);
  again->performClick();
  EXPECT_EQ(again->state(), CellState::Off);

  ok->performClick();
  ASSERT_EQ(target_->count("buttonPressed:"), 1u);
  EXPECT_EQ(target_->arguments[0][0].asObject(), ok);
  ok->setEnabled(false);
  ok->performClick();
  EXPECT_EQ(target_->count("buttonPressed:"), 1u);
}

TEST_F(ControlsTest, EventsReachTheControlsThroughTheWindow) {
  // Return presses the button whose key equivalent it is.
  app().dispatchEvent(Event::keyDown(36, "\r"));
  EXPECT_EQ(target_->count("buttonPressed:"), 1u);
  // A click on the check box (content coordinates, upwards) turns it on.
  app().dispatchEvent(Event::mouse(EventType::LeftMouseDown, {350, 350}));  // on the window, no control
  app().dispatchEvent(Event::mouse(EventType::LeftMouseDown, {115, 145}));
  EXPECT_EQ(window_->find<Button>("again")->state(), CellState::On);
  window_->find<platform::View>("group")->setHidden(true);
  EXPECT_EQ(window_->contentView().hitTest({10, 110}), &window_->contentView());
  EXPECT_TRUE(window_->find<platform::View>("field")->isHiddenOrHasHiddenAncestor());
}

TEST(ControlModelTest, MatricesPopUpsTextAndProgress) {
  platform::Matrix modes(Rect{}, 1, 2, platform::ButtonType::Radio, platform::Matrix::Mode::Radio);
  ASSERT_TRUE(modes.selectCellAtRow(0, 1));
  EXPECT_TRUE(modes.cellAtRow(0, 1)->isOn());
  EXPECT_FALSE(modes.cellAtRow(0, 0)->isOn());
  modes.selectCellAtRow(0, 0);
  EXPECT_FALSE(modes.cellAtRow(0, 1)->isOn());
  EXPECT_EQ(modes.selectedColumn(), 0);
  EXPECT_FALSE(modes.selectCellAtRow(1, 0));
  EXPECT_EQ(modes.cellAtRow(0, 2), nullptr);

  platform::Matrix masks(Rect{}, 5, 1);  // check boxes: any number on
  masks.performClickOnCell(0, 0);
  masks.performClickOnCell(2, 0);
  EXPECT_TRUE(masks.cellAtRow(0, 0)->isOn());
  EXPECT_TRUE(masks.cellAtRow(2, 0)->isOn());
  EXPECT_FALSE(masks.cellAtRow(1, 0)->isOn());

  platform::PopUpButton depth;
  depth.addItemsWithTitles({"Default", "256 colours", "Thousands", "Millions"});
  EXPECT_EQ(depth.indexOfSelectedItem(), 0);
  depth.selectItemAtIndex(3);
  EXPECT_EQ(depth.titleOfSelectedItem(), "Millions");
  depth.selectItemAtIndex(9);
  EXPECT_EQ(depth.indexOfSelectedItem(), -1);
  EXPECT_TRUE(depth.selectItemWithTitle("Thousands"));
  EXPECT_EQ(depth.indexOfSelectedItem(), 2);
  EXPECT_EQ(depth.numberOfItems(), 4u);

  platform::TextView text;
  text.setString("line 1\n");
  text.appendString("line 2\n");
  EXPECT_EQ(text.string(), "line 1\nline 2\n");

  platform::ProgressIndicator spinner(Rect{}, platform::ProgressIndicator::Style::Spinning);
  spinner.animate();
  EXPECT_EQ(spinner.animationStep(), 0u);
  spinner.startAnimation();
  spinner.animate();
  spinner.animate();
  spinner.stopAnimation();
  spinner.animate();
  EXPECT_EQ(spinner.animationStep(), 2u);
  spinner.setDoubleValue(150);
  EXPECT_EQ(spinner.doubleValue(), 100);
}

TEST(ViewLayoutTest, SubviewsFollowTheirSuperviewsSizeByTheirMasks) {
  namespace ar = platform::autoresizing;
  struct Case {
    unsigned mask;
    Rect from, superFrom;
    platform::Size superTo;
    Rect to;
  };
  const std::vector<Case> cases = {
      {ar::kNotSizable, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {10, 20, 30, 40}},
      {ar::kMinXMargin, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {60, 20, 30, 40}},
      {ar::kWidthSizable, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {10, 20, 80, 40}},
      {ar::kMaxXMargin | ar::kMaxYMargin, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {10, 20, 30, 40}},
      // Shared in proportion: a left margin of 10 and a width of 30.
      {ar::kMinXMargin | ar::kWidthSizable, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {22.5, 20, 67.5, 40}},
      // Kept under the top edge while the superview shrinks.
      {ar::kMinYMargin, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {10, 0, 30, 40}},
      // A height of 40 and a top margin of 40 share the loss of 20.
      {ar::kHeightSizable | ar::kMaxYMargin, {10, 20, 30, 40}, {0, 0, 100, 100}, {150, 80}, {10, 20, 30, 30}},
      // Nothing to share in proportion: evenly.
      {ar::kMinXMargin | ar::kWidthSizable | ar::kMaxXMargin, {0, 0, 0, 0}, {0, 0, 0, 0}, {30, 0}, {10, 0, 10, 0}},
      // A length never goes below 0.
      {ar::kWidthSizable, {10, 20, 30, 40}, {0, 0, 100, 100}, {40, 100}, {10, 20, 0, 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask);
    auto parent = makeRef<platform::View>(c.superFrom);
    auto child = makeRef<platform::View>(c.from);
    child->setAutoresizingMask(c.mask);
    parent->addSubview(child);
    parent->setFrameSize(c.superTo);
    const Rect got = child->frame();
    EXPECT_EQ(std::vector<double>({got.x, got.y, got.width, got.height}),
              std::vector<double>({c.to.x, c.to.y, c.to.width, c.to.height}));
  }
}

TEST_F(WindowTest, AWindowsNewSizeReachesItsViewsDownTheTreeUnlessAViewKeepsItsSubviews) {
  namespace ar = platform::autoresizing;
  Ref<Window> w = titled({100, 100, 200, 150});
  const double height = w->contentView().frame().height;
  auto group = makeRef<platform::View>(Rect{10, height - 60, 180, 50});  // along the top
  group->setAutoresizingMask(ar::kMinYMargin | ar::kWidthSizable);
  auto inner = makeRef<platform::View>(Rect{100, 10, 70, 30});  // at the group's right
  inner->setAutoresizingMask(ar::kMinXMargin);
  group->addSubview(inner);
  w->contentView().addSubview(group);

  w->setContentSize({240, 100});
  EXPECT_EQ(w->contentView().frame().height, 100);
  EXPECT_EQ(group->frame(), (Rect{10, 40, 220, 50})) << "still along the top, as wide as the window";
  EXPECT_EQ(inner->frame(), (Rect{140, 10, 70, 30})) << "still at the group's right";

  group->setAutoresizesSubviews(false);
  w->setContentSize({200, 150});
  EXPECT_EQ(group->frame(), (Rect{10, 90, 180, 50}));
  EXPECT_EQ(inner->frame(), (Rect{140, 10, 70, 30})) << "the group keeps its subviews as they are";
}

}  // namespace
