// The product's window controller is its window's delegate, so a
// self-owning one goes when its window closes; a window that brings a
// delegate of its own is refused with the assertion failure.
#include "application/hw_controllers.h"

#include <gtest/gtest.h>

#include "foundation/file_sandbox.h"
#include "platform/appkit/application.h"
#include "platform/foundation/format.h"
#include "platform/vmac/desktop.h"

namespace hw {
namespace {

using platform::makeRef;
using platform::Rect;
using platform::Ref;
using platform::Window;

class Counted : public HWWindowController {
 public:
  Counted(bool* gone, platform::Object* otherDelegate = nullptr)
      : HWWindowController([otherDelegate](platform::WindowController&) {
          auto w = makeRef<Window>(Rect{0, 0, 200, 100});
          w->setDelegate(otherDelegate);
          return w;
        }),
        gone_(gone) {}
  ~Counted() override { *gone_ = true; }

 private:
  bool* gone_;
};

class HWControllersTest : public ::testing::Test {
 protected:
  HWControllersTest() {
    platform::RunLoop::setMainThread();
    vmac::ResetDesktopForTest();
    platform::Application::resetSharedForTest();
  }
  ~HWControllersTest() override { platform::Application::resetSharedForTest(); }
  test_support::FileSandbox sandbox;
};

TEST_F(HWControllersTest, ASelfOwningControllerIsItsWindowsDelegateAndGoesWithIt) {
  bool gone = false;
  Window* window = nullptr;
  {
    auto controller = makeRef<Counted>(&gone);
    controller->showWindow(nullptr);
    window = controller->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->delegate(), controller.get());
    controller->setOwnsSelf(true);
  }
  EXPECT_FALSE(gone);
  {
    platform::AutoreleasePool pool;  // the controller drops its own reference autoreleased
    window->performClose();
  }
  EXPECT_TRUE(gone);
}

TEST_F(HWControllersTest, AWindowWithAnotherDelegateIsRefused) {
  bool gone = false;
  auto other = makeRef<platform::Object>();
  auto controller = makeRef<Counted>(&gone, other.get());
  try {
    controller->window();
    FAIL() << "the window's own delegate was accepted";
  } catch (const platform::PlatformException& e) {
    EXPECT_EQ(e.name(), platform::exception_names::kAssertionFailure);
    Window* window = controller->isWindowLoaded() ? controller->window() : nullptr;
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(e.reason(), platform::format("Window %p should not have a delegate; HWWindowController %p needs to be "
                                           "the delgate.\n",
                                           static_cast<const void*>(window), static_cast<const void*>(controller.get())));
    EXPECT_EQ(e.userInfo().get("file").stringValue(), "source/HWWindowController");
    EXPECT_EQ(e.userInfo().get("line").integerValue(), 38);
    EXPECT_EQ(window->delegate(), other.get());
  }
  EXPECT_FALSE(HWWindowController::accessInstanceVariablesDirectly());
}

}  // namespace
}  // namespace hw
