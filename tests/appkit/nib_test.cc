// Nibs: a nib exists only with both its file in the resources and its
// builder; the builder gets the owner and the file's dictionary and hands
// back what it made; the main nib makes the application and its delegate
// from the classes it names, and the product ships one.
#include "platform/appkit/nib.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/file_sandbox.h"
#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace {

using namespace platform;

// A bundle folder of its own in a file sandbox (which also keeps HOME and
// TMPDIR away from the user's), removed after.
class ScratchBundle {
 public:
  ScratchBundle() { std::filesystem::create_directories(resources() / "English.lproj"); }
  std::filesystem::path path() const { return sandbox_.path("Test.app"); }
  std::filesystem::path resources() const { return path() / "Contents" / "Resources"; }
  void write(const std::filesystem::path& file, const std::string& text) const { std::ofstream(file) << text; }
  void writePlist(const std::filesystem::path& file, const Dictionary& d) const {
    ASSERT_TRUE(writePropertyListFile(file.string(), Value(d)));
  }
  Ref<Bundle> bundle() const { return Bundle::withPath(path().string()); }

 private:
  test_support::FileSandbox sandbox_;
};

class Owner : public Object {
 public:
  static const Class& staticClass() {
    static const Class& c = ClassBuilder<Owner>("NibTestOwner", Object::staticClass())
                                .method("setDelegate:", &Owner::setDelegate)
                                .build();
    return c;
  }
  const Class& isa() const override { return staticClass(); }
  void setDelegate(Object* d) { delegate = d; }
  Object* delegate = nullptr;  // not owned, as delegates are not
  std::string outlet;
};

class NibTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const char* n : {"Panel", "MainMenu", "Other", "Raises", "ShutdownProgress", "SelectBottleView", "splash",
                          "firstrunsplash"})
      unregisterNib(n);
    setNibBundle(nullptr);
    for (const char* c : {"NibTestOwner", "NibTestDelegate", "HWApplication", "HWServer"}) unregisterNibClass(c);
  }
  ScratchBundle scratch;
};

TEST_F(NibTest, ANibNeedsBothItsFileAndItsBuilder) {
  enum class File { None, Marker, Plist, Garbage, InLocalisation };
  struct Case {
    const char* what;
    File file;
    bool builder;
    bool exists;
    bool loads;
  };
  const Case cases[] = {
      {"neither", File::None, false, false, false},
      {"builder only", File::None, true, false, false},
      {"file only", File::Marker, false, false, false},
      {"marker and builder", File::Marker, true, true, true},
      {"property list and builder", File::Plist, true, true, true},
      {"localised file and builder", File::InLocalisation, true, true, true},
      {"unreadable contents", File::Garbage, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBundle b;
    switch (c.file) {
      case File::None: break;
      case File::Marker: b.write(b.resources() / "Panel.nib", ""); break;
      case File::Plist: b.writePlist(b.resources() / "Panel.nib", Dictionary{{"Outlet", Value("title")}}); break;
      case File::Garbage: b.write(b.resources() / "Panel.nib", "<plist><dict><key>x</dict>"); break;
      case File::InLocalisation: b.write(b.resources() / "English.lproj" / "Panel.nib", ""); break;
    }
    int built = 0;
    if (c.builder) registerNib("Panel", [&](NibLoad&) { ++built; });
    LogSink previous = setLogSink([](std::string_view) {});
    EXPECT_EQ(nibExists("Panel", *b.bundle()), c.exists);
    Owner owner;
    EXPECT_EQ(loadNib("Panel", &owner, *b.bundle()), c.loads);
    setLogSink(previous);
    EXPECT_EQ(built, c.loads ? 1 : 0);
    unregisterNib("Panel");
    EXPECT_FALSE(nibExists("Panel", *b.bundle()));
  }
}

TEST_F(NibTest, TheBuilderGetsTheOwnerAndContentsAndHandsBackWhatItMade) {
  scratch.writePlist(scratch.resources() / "Panel.nib", Dictionary{{"Outlet", Value("title field")}});
  Ref<Object> made = makeRef<Object>();
  Object* seenOwner = nullptr;
  registerNib("Panel", [&](NibLoad& load) {
    seenOwner = load.owner;
    static_cast<Owner*>(load.owner)->outlet = load.contents.get("Outlet").stringValue();
    EXPECT_EQ(load.name, "Panel");
    load.topLevelObjects.push_back(made);
  });
  Owner owner;
  std::vector<Ref<Object>> top;
  ASSERT_TRUE(loadNib("Panel", &owner, *scratch.bundle(), &top));
  EXPECT_EQ(seenOwner, &owner);
  EXPECT_EQ(owner.outlet, "title field");
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], made);

  // Without a list to take them, the nib's objects are released.
  std::size_t before = made->retainCount();
  ASSERT_TRUE(loadNib("Panel", &owner, *scratch.bundle()));
  EXPECT_EQ(made->retainCount(), before);
}

TEST_F(NibTest, NamesThatLeaveTheResourcesAreNoNibs) {
  scratch.write(scratch.path() / "Contents" / "Outside.nib", "");
  registerNib("../Outside", [](NibLoad&) { ADD_FAILURE() << "built a nib outside the resources"; });
  EXPECT_FALSE(nibExists("../Outside", *scratch.bundle()));
  Owner owner;
  EXPECT_FALSE(loadNib("../Outside", &owner, *scratch.bundle()));
  unregisterNib("../Outside");
}

TEST_F(NibTest, ABuilderThatRaisesFailsTheLoad) {
  scratch.write(scratch.resources() / "Raises.nib", "");
  registerNib("Raises", [](NibLoad&) { raise(exception_names::kAssertionFailure, "window has another delegate"); });
  Owner owner;
  EXPECT_THROW(loadNib("Raises", &owner, *scratch.bundle()), PlatformException);
}

TEST_F(NibTest, TheMainNibMakesTheApplicationAndItsDelegate) {
  scratch.writePlist(scratch.resources() / "MainMenu.nib",
                     Dictionary{{"NSPrincipalClass", Value("NibTestOwner")}, {"DelegateClass", Value("NibTestDelegate")}});
  registerNibClass("NibTestOwner", [] { return Ref<Object>(makeRef<Owner>()); });
  registerNibClass("NibTestDelegate", [] { return makeRef<Object>(); });
  Object* builtFor = nullptr;
  registerNib("MainMenu", [&](NibLoad& load) { builtFor = load.owner; });

  MainNib nib = loadMainNib(*scratch.bundle());
  ASSERT_TRUE(nib.loaded);
  EXPECT_EQ(nib.name, "MainMenu");
  auto* app = dynamic_cast<Owner*>(nib.application.get());
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(nib.delegate);
  EXPECT_EQ(app->delegate, nib.delegate.get());
  EXPECT_EQ(builtFor, app);
  ASSERT_EQ(nib.topLevelObjects.size(), 1u);
  EXPECT_EQ(nib.topLevelObjects[0], nib.delegate);
}

TEST_F(NibTest, MainNibFailuresAndInformationDictionaryChoices) {
  registerNibClass("NibTestOwner", [] { return Ref<Object>(makeRef<Owner>()); });
  LogSink previous = setLogSink([](std::string_view) {});

  // No file at all.
  EXPECT_FALSE(loadMainNib(*scratch.bundle()).loaded);

  // Info.plist renames the main nib and names the application class.
  scratch.writePlist(scratch.path() / "Contents" / "Info.plist",
                     Dictionary{{"NSMainNibFile", Value("Other")}, {"NSPrincipalClass", Value("NibTestOwner")}});
  scratch.write(scratch.resources() / "Other.nib", "");
  MainNib nib = loadMainNib(*scratch.bundle());
  EXPECT_TRUE(nib.loaded);
  EXPECT_EQ(nib.name, "Other");
  EXPECT_NE(dynamic_cast<Owner*>(nib.application.get()), nullptr);
  EXPECT_FALSE(nib.delegate);

  // A class nobody can make.
  scratch.writePlist(scratch.resources() / "Other.nib", Dictionary{{"DelegateClass", Value("NoSuchClass")}});
  nib = loadMainNib(*scratch.bundle());
  setLogSink(previous);
  EXPECT_FALSE(nib.loaded);
  EXPECT_FALSE(nib.application);
}

TEST_F(NibTest, ControllersLoadTheirNibsThroughTheHook) {
  scratch.write(scratch.resources() / "ShutdownProgress.nib", "");
  scratch.write(scratch.resources() / "SelectBottleView.nib", "");
  scratch.write(scratch.resources() / "firstrunsplash.nib", "");
  setNibBundle(scratch.bundle());
  EXPECT_EQ(nibBundle()->bundlePath(), scratch.path().string());

  Ref<Window> made;
  Object* windowOwner = nullptr;
  registerNib("ShutdownProgress", [&](NibLoad& load) {
    windowOwner = load.owner;
    made = makeRef<Window>(Rect{0, 0, 300, 100});
    load.topLevelObjects.push_back(made);  // the first top-level window is the nib's window
  });
  registerNib("SelectBottleView", [](NibLoad& load) { load.view = makeRef<View>(Rect{0, 0, 200, 50}); });
  // A splash builder without its file, and a file without its builder.
  registerNib("splash", [](NibLoad& load) { load.window = makeRef<Window>(Rect{0, 0, 10, 10}); });

  Ref<WindowController> shutdown = makeRef<WindowController>(std::string("ShutdownProgress"));
  ASSERT_NE(shutdown->window(), nullptr);
  EXPECT_EQ(shutdown->window(), made.get());
  EXPECT_EQ(windowOwner, shutdown.get());
  Ref<ViewController> picker = makeRef<ViewController>(std::string("SelectBottleView"));
  ASSERT_NE(picker->view(), nullptr);
  EXPECT_EQ(picker->view()->frame().width, 200);

  EXPECT_FALSE(nibExists("splash"));
  EXPECT_FALSE(nibExists("firstrunsplash"));
  Ref<WindowController> splash = makeRef<WindowController>(std::string("splash"));
  EXPECT_EQ(splash->window(), nullptr);
  Ref<WindowController> firstRun = makeRef<WindowController>(std::string("firstrunsplash"));
  EXPECT_EQ(firstRun->window(), nullptr);
}

TEST_F(NibTest, TheProductShipsItsMainNib) {
  Ref<Bundle> product = Bundle::withPath(std::string(HW_SOURCE_DIR) + "/application/bundle");
  ASSERT_TRUE(product);
  EXPECT_EQ(mainNibName(*product), "MainMenu");
  EXPECT_FALSE(nibPath("MainMenu", *product).empty());
  // The classes it names are the product's application and delegate.
  registerNibClass("HWApplication", [] { return Ref<Object>(makeRef<Owner>()); });
  registerNibClass("HWServer", [] { return makeRef<Object>(); });
  MainNib nib = loadMainNib(*product);
  ASSERT_TRUE(nib.loaded);
  EXPECT_TRUE(nib.application);
  EXPECT_TRUE(nib.delegate);
}

}  // namespace
