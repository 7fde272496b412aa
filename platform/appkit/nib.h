// "Nibs": the interface files of a bundle, here builder functions that make
// the objects of one interface and wire them to its owner.
//
// A nib named N exists for a bundle when both hold:
//   - the bundle has the resource "N.nib" (found like every resource: in
//     the resource folder, then in its localisation folders); an empty
//     marker file will do, or a property list whose dictionary the builder
//     receives as the nib's contents;
//   - a builder is registered under N (registerNib).
// So a product ships a nib by adding the file to its resources, and the
// code that builds it registers the builder; either alone is no nib.
//
// The main nib is the one named by the information dictionary's
// "NSMainNibFile" (or "MainMenu" when Info.plist names none). Its contents
// name the classes to make: "NSPrincipalClass" (the application object)
// and "DelegateClass" (the application's delegate), each made through a
// factory registered with registerNibClass. The application class may also
// come from Info.plist's "NSPrincipalClass" when the nib names none. After
// making them, loadMainNib runs the main nib's builder, if one is
// registered, with the application as owner, so that it can add menus and
// outlets; the main nib needs no builder of its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/appkit/window.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/object.h"

namespace platform {

// What a builder is given and fills in.
struct NibLoad {
  std::string name;
  Object* owner = nullptr;        // the nib's "File's Owner"; may be null
  const Bundle* bundle = nullptr;  // where the nib was found
  Dictionary contents;             // the file's dictionary; empty for a marker file
  // The objects the nib made that nothing else holds (windows, controllers,
  // the delegate): the loader hands them to whoever asked.
  std::vector<Ref<Object>> topLevelObjects;
  // The nib's window, for a window controller that loads it, and its view,
  // for a view controller. When a builder leaves them empty, the first
  // top-level window (or view) stands in.
  Ref<Window> window;
  Ref<View> view;
};
// A builder may raise a PlatformException (an inconsistent nib); the load
// then raises it on to the caller.
using NibBuilder = std::function<void(NibLoad& load)>;

// Registers (or replaces) the builder of a nib; an empty function removes it.
// The first registration also installs the window and view controllers'
// nib loaders (installNibLoaders), so that a controller made with a nib
// name loads it from the nib bundle, with the controller's owner.
void registerNib(const std::string& name, NibBuilder builder);
void installNibLoaders();
void unregisterNib(const std::string& name);
bool isNibRegistered(const std::string& name);

// The path of the nib's file in the bundle; empty when there is none.
std::string nibPath(const std::string& name, const Bundle& bundle);
// Whether the nib exists for the bundle (file and builder).
bool nibExists(const std::string& name, const Bundle& bundle);
bool nibExists(const std::string& name);  // in the nib bundle (below)

// The bundle nibs are looked up in when none is given: the main bundle
// unless one is set (a null bundle goes back to the main one).
void setNibBundle(Ref<Bundle> bundle);
Ref<Bundle> nibBundle();

// Loads a nib with an owner: false when the file or the builder is missing,
// or when the file holds something other than a dictionary (an empty file
// is a marker and holds nothing). The objects it made are appended to
// *topLevelObjects when given, otherwise they are released once the owner
// has taken what it wants.
bool loadNib(const std::string& name, Object* owner, const Bundle& bundle,
             std::vector<Ref<Object>>* topLevelObjects = nullptr);
bool loadNib(const std::string& name, Object* owner, std::vector<Ref<Object>>* topLevelObjects = nullptr);

// Classes a nib may name, by name.
using NibClassFactory = std::function<Ref<Object>()>;
void registerNibClass(const std::string& className, NibClassFactory factory);
void unregisterNibClass(const std::string& className);
// A new object of a registered class; null when none is registered.
Ref<Object> makeNibObject(const std::string& className);

inline constexpr const char* kDefaultMainNibName = "MainMenu";

struct MainNib {
  bool loaded = false;
  std::string name;
  Ref<Object> application;  // null when neither file nor Info.plist names a class
  Ref<Object> delegate;     // null when the nib names none
  std::vector<Ref<Object>> topLevelObjects;
};
// The main nib's name for a bundle.
std::string mainNibName(const Bundle& bundle);
// The application class the main nib (or else Info.plist) names, without
// making anything: empty when the nib is missing or names none. An
// application made of a class of its own must be made before the nib's
// other objects, which may already ask for the shared application.
std::string mainNibApplicationClass(const Bundle& bundle);
// Loads the main nib: not loaded when its file is missing or unreadable, or
// when a class it names has no factory. The delegate, when there is one, is
// given to the application through its "setDelegate:" when it answers it.
MainNib loadMainNib(const Bundle& bundle);
MainNib loadMainNib();  // of the nib bundle

}  // namespace platform
