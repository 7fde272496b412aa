#include "platform/appkit/nib.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <optional>

#include "platform/foundation/log.h"
#include "platform/foundation/plist.h"

namespace platform {
namespace {

template <class F>
struct Registry {
  std::mutex mutex;
  std::map<std::string, F, std::less<>> entries;

  void set(const std::string& name, F f) {
    std::lock_guard<std::mutex> guard(mutex);
    if (f)
      entries[name] = std::move(f);
    else
      entries.erase(name);
  }
  // A copy, so that it runs without the lock (a builder may load nibs).
  F get(std::string_view name) {
    std::lock_guard<std::mutex> guard(mutex);
    auto it = entries.find(name);
    return it == entries.end() ? F() : it->second;
  }
};

Registry<NibBuilder>& builders() {
  static auto* r = new Registry<NibBuilder>;
  return *r;
}

struct NibBundleSetting {
  std::mutex mutex;
  Ref<Bundle> bundle;
};
NibBundleSetting& nibBundleSetting() {
  static auto* s = new NibBundleSetting;
  return *s;
}

Registry<NibClassFactory>& factories() {
  static auto* r = new Registry<NibClassFactory>;
  return *r;
}

// A nib's name is one file name: nothing that could lead out of the
// resource folders.
bool validName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The file's dictionary: empty for an empty marker file or a nib folder;
// none when the file cannot be read or is not a dictionary.
std::optional<Dictionary> readContents(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && st.st_size == 0)) return Dictionary{};
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  PlistReadResult r = readPropertyListFile(path);
  if (!r.ok() || !r.value.asDictionary()) {
    log("Could not read the nib %@: %@", path, r.ok() ? std::string("not a dictionary") : r.error);
    return std::nullopt;
  }
  return *r.value.asDictionary();
}

// Loads a nib into `load`; false as loadNib answers.
bool loadInto(const std::string& name, Object* owner, const Bundle& bundle, NibLoad& load) {
  NibBuilder builder = builders().get(name);
  std::string path = nibPath(name, bundle);
  if (!builder || path.empty()) return false;
  std::optional<Dictionary> contents = readContents(path);
  if (!contents) return false;
  load = NibLoad{name, owner, &bundle, std::move(*contents), {}, nullptr, nullptr};
  builder(load);
  return true;
}

template <class T>
Ref<T> firstTopLevel(const NibLoad& load) {
  for (const Ref<Object>& o : load.topLevelObjects)
    if (auto* t = dynamic_cast<T*>(o.get())) return Ref<T>(t);
  return nullptr;
}

}  // namespace

void setNibBundle(Ref<Bundle> bundle) {
  std::lock_guard<std::mutex> guard(nibBundleSetting().mutex);
  nibBundleSetting().bundle = std::move(bundle);
}

Ref<Bundle> nibBundle() {
  {
    std::lock_guard<std::mutex> guard(nibBundleSetting().mutex);
    if (nibBundleSetting().bundle) return nibBundleSetting().bundle;
  }
  return Bundle::main();
}

void installNibLoaders() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The controller keeps the window or view; the nib's other top-level
    // objects live as long as the owner's outlets hold them.
    WindowController::setNibLoader([](const std::string& name, Object& owner) -> Ref<Window> {
      NibLoad load;
      if (!loadInto(name, &owner, *nibBundle(), load)) return nullptr;
      return load.window ? load.window : firstTopLevel<Window>(load);
    });
    ViewController::setNibLoader([](const std::string& name, Object& owner) -> Ref<View> {
      NibLoad load;
      if (!loadInto(name, &owner, *nibBundle(), load)) return nullptr;
      return load.view ? load.view : firstTopLevel<View>(load);
    });
  });
}

void registerNib(const std::string& name, NibBuilder builder) {
  installNibLoaders();
  builders().set(name, std::move(builder));
}
void unregisterNib(const std::string& name) { builders().set(name, nullptr); }
bool isNibRegistered(const std::string& name) { return static_cast<bool>(builders().get(name)); }

std::string nibPath(const std::string& name, const Bundle& bundle) {
  if (!validName(name)) return {};
  return bundle.pathForResource(name, "nib");
}

bool nibExists(const std::string& name, const Bundle& bundle) {
  return isNibRegistered(name) && !nibPath(name, bundle).empty();
}

bool nibExists(const std::string& name) { return nibExists(name, *nibBundle()); }

bool loadNib(const std::string& name, Object* owner, const Bundle& bundle,
             std::vector<Ref<Object>>* topLevelObjects) {
  NibLoad load;
  if (!loadInto(name, owner, bundle, load)) return false;
  if (topLevelObjects)
    for (Ref<Object>& o : load.topLevelObjects) topLevelObjects->push_back(std::move(o));
  return true;
}

bool loadNib(const std::string& name, Object* owner, std::vector<Ref<Object>>* topLevelObjects) {
  return loadNib(name, owner, *nibBundle(), topLevelObjects);
}

void registerNibClass(const std::string& className, NibClassFactory factory) {
  factories().set(className, std::move(factory));
}
void unregisterNibClass(const std::string& className) { factories().set(className, nullptr); }

Ref<Object> makeNibObject(const std::string& className) {
  NibClassFactory f = factories().get(className);
  return f ? f() : nullptr;
}

std::string mainNibName(const Bundle& bundle) {
  const Value& named = bundle.objectForInfoDictionaryKey("NSMainNibFile");
  if (const std::string* s = named.asString(); s && !s->empty()) return *s;
  return kDefaultMainNibName;
}

namespace {

// An object of the class a key names; `made` is false when the key names a
// class nobody can make.
Ref<Object> makeNamed(const Value& className, bool* made) {
  const std::string* name = className.asString();
  if (!name || name->empty()) return nullptr;
  Ref<Object> o = makeNibObject(*name);
  if (!o) {
    log("Unable to make an object of the class %@ named by the main nib.", *name);
    *made = false;
  }
  return o;
}

}  // namespace

namespace {

Value applicationClassOf(const Dictionary& contents, const Bundle& bundle) {
  Value appClass = contents.get("NSPrincipalClass");
  if (appClass.isNull()) appClass = bundle.objectForInfoDictionaryKey("NSPrincipalClass");
  return appClass;
}

}  // namespace

std::string mainNibApplicationClass(const Bundle& bundle) {
  const std::string path = nibPath(mainNibName(bundle), bundle);
  std::optional<Dictionary> contents = path.empty() ? std::nullopt : readContents(path);
  if (!contents) return "";
  return applicationClassOf(*contents, bundle).stringValue();
}

MainNib loadMainNib(const Bundle& bundle) {
  MainNib nib;
  nib.name = mainNibName(bundle);
  std::string path = nibPath(nib.name, bundle);
  std::optional<Dictionary> contents = path.empty() ? std::nullopt : readContents(path);
  if (!contents) return nib;

  Value appClass = applicationClassOf(*contents, bundle);
  bool made = true;
  nib.application = makeNamed(appClass, &made);
  nib.delegate = makeNamed(contents->get("DelegateClass"), &made);
  if (!made) return MainNib{false, nib.name, nullptr, nullptr, {}};

  if (nib.application && nib.delegate && nib.application->respondsToSelector("setDelegate:"))
    nib.application->perform("setDelegate:", {Value(nib.delegate)});
  if (nib.delegate) nib.topLevelObjects.push_back(nib.delegate);
  if (NibBuilder builder = builders().get(nib.name)) {
    NibLoad load{nib.name, nib.application.get(), &bundle, std::move(*contents), {}, nullptr, nullptr};
    builder(load);
    for (Ref<Object>& o : load.topLevelObjects) nib.topLevelObjects.push_back(std::move(o));
  }
  nib.loaded = true;
  return nib;
}

MainNib loadMainNib() { return loadMainNib(*nibBundle()); }

}  // namespace platform
