// The back end's loadable bundles: the GLX module and the display modes.
#include "programs/Xserver/hw/darwin/darwinBundles.h"

#include <dlfcn.h>

#include <string>
#include <string_view>

#include "os/os.h"
#include "platform/foundation/bundle.h"
#include "programs/Xserver/hw/darwin/quartz/quartz.h"

namespace {

constexpr const char* kPlatformGlxBundle = "glxCGL.bundle";
constexpr const char* kSoftwareGlxBundle = "glxMesa.bundle";

// A bundle resource whose executable was asked for.
struct OpenedBundle {
  bool found = false;        // the resource exists and is a bundle folder
  void* handle = nullptr;    // its executable, loaded; null when it could not be
  std::string executable;
};

// Whether the executable lies inside the bundle folder: Info.plist names
// it, and a name that climbs out would load some other library.
bool InsideBundle(const std::string& executable, const std::string& folder) {
  const std::string_view path = executable;
  return path.starts_with(folder + "/") && path.find("/../") == std::string_view::npos;
}

// Finds the bundle `name` among the resources of `resources` and loads its
// executable, binding every symbol now so that a bundle with an unresolved
// reference fails here rather than on its first call.
OpenedBundle OpenBundleResource(const platform::Bundle& resources, const std::string& name) {
  OpenedBundle opened;
  const std::string folder = resources.pathForResource(name, "");
  const platform::Ref<platform::Bundle> bundle = folder.empty() ? nullptr : platform::Bundle::withPath(folder);
  if (!bundle) return opened;
  opened.found = true;
  opened.executable = bundle->executablePath();
  if (opened.executable.empty() || !InsideBundle(opened.executable, bundle->bundlePath())) return opened;
  dlerror();
  opened.handle = dlopen(opened.executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!opened.handle) {
    const char* why = dlerror();
    DebugF("%s: %s\n", opened.executable.c_str(), why ? why : "not loadable");
  }
  return opened;
}

// The bundle's function `name` as a pointer of type Proc, or null.
template <typename Proc>
Proc Bind(void* handle, const char* name) {
  return reinterpret_cast<Proc>(dlsym(handle, name));
}

}  // namespace

const char* GlxBundleName() {
  // The headless screen chooses no GL bundle of its own; it takes the one
  // the platform's display mode would.
  if (!quartzUseAGL) return kSoftwareGlxBundle;
  return quartzOpenGLBundle ? quartzOpenGLBundle : kPlatformGlxBundle;
}

GlxBundleProcs LoadGlxBundleFrom(const platform::Bundle& resources) {
  const char* name = GlxBundleName();
  if (!quartzUseAGL) ErrorF("Loading GLX bundle %s (using Mesa)\n", name);
  const OpenedBundle opened = OpenBundleResource(resources, name);
  if (!opened.found) FatalError("Could not find GLX bundle.");
  if (!opened.handle) FatalError("Could not load GLX bundle.");
  GlxBundleProcs procs;
  procs.extensionInit = Bind<decltype(procs.extensionInit)>(opened.handle, "GlxExtensionInit");
  procs.wrapInitVisuals = Bind<decltype(procs.wrapInitVisuals)>(opened.handle, "GlxWrapInitVisuals");
  if (!procs.extensionInit || !procs.wrapInitVisuals) FatalError("Could not initialize GLX bundle.");
  procs.path = opened.executable;
  DebugF("Loaded GLX bundle %s\n", procs.path.c_str());
  return procs;
}

const GlxBundleProcs& LoadGlxBundle() {
  // The server thread's first use loads it; the bundle stays for the life
  // of the process, through every generation.
  static const GlxBundleProcs procs = LoadGlxBundleFrom(*platform::Bundle::main());
  return procs;
}

void DarwinGlxExtensionInit() { LoadGlxBundle().extensionInit(); }

void DarwinGlxWrapInitVisuals(miInitVisualsProcPtr* procAddress) { LoadGlxBundle().wrapInitVisuals(procAddress); }

bool QuartzLoadDisplayBundleFrom(const platform::Bundle& resources, const char* name) {
  const OpenedBundle opened = OpenBundleResource(resources, name);
  if (!opened.found) {
    ErrorF("Could not find display mode bundle %s.\n", name);
    return false;
  }
  if (!opened.handle) {
    ErrorF("Could not load display mode bundle %s.\n", name);
    return false;
  }
  // A bundle that is loaded stays loaded, whatever its answer: its
  // initialisation may already have handed out pointers into it.
  const auto init = Bind<bool (*)()>(opened.handle, "QuartzModeBundleInit");
  if (!init || !init()) {
    ErrorF("Could not initialize display mode bundle %s.\n", name);
    return false;
  }
  return true;
}

bool QuartzLoadDisplayBundle(const char* name) { return QuartzLoadDisplayBundleFrom(*platform::Bundle::main(), name); }
