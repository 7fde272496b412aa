// The back end's loadable bundles. GLX comes from a bundle found among the
// main bundle's resources and loaded once per process, on the first use of
// either of its entry points; the display modes come from bundles the
// application loads before it starts the server thread.
//
// A bundle here is a folder <name>/Contents/MacOS/<executable> whose
// Contents/Info.plist names the executable (CFBundleExecutable); the
// executable is a shared library opened with dlopen and bound by name.
#pragma once

#include <string>

#include "dix/hooks.h"

namespace platform {
class Bundle;
}

// Whether GLX goes through the platform's GL ("glxCGL.bundle", the display
// mode's choice) rather than the software one ("glxMesa.bundle") is
// quartzUseAGL (quartz/quartz.h), set from the preferences.

// The two entry points of a GLX bundle.
struct GlxBundleProcs {
  void (*extensionInit)() = nullptr;
  void (*wrapInitVisuals)(miInitVisualsProcPtr* procAddress) = nullptr;
  std::string path;  // the executable they come from
};

// The file name of the GLX bundle to load now ("glxCGL.bundle" or
// "glxMesa.bundle").
const char* GlxBundleName();
// Finds the GLX bundle among the resources of `resources`, loads its
// executable and binds both entry points; every failure ends the server
// through FatalError. Announces the software bundle when it is chosen.
GlxBundleProcs LoadGlxBundleFrom(const platform::Bundle& resources);
// The main bundle's GLX bundle: loaded by the first call, which later and
// concurrent calls wait for and share.
const GlxBundleProcs& LoadGlxBundle();

// The GLX entry of the extension start-up list (extensions/extinit.h) and
// the visual-set-up hook (dix/hooks.h) call the bundle's GlxExtensionInit
// and GlxWrapInitVisuals.
void DarwinGlxExtensionInit();

// Loads the display-mode bundle `name` from the main bundle's resources and
// calls its QuartzModeBundleInit: true when that answers true. Each failure
// is reported with the name and answers false.
bool QuartzLoadDisplayBundle(const char* name);
// The same among the resources of another bundle.
bool QuartzLoadDisplayBundleFrom(const platform::Bundle& resources, const char* name);
