// GLX bundles for the loader's tests: with HW_GLX_WITHOUT_WRAP or
// HW_GLX_WITHOUT_EXTENSION_INIT one of the two entry points is missing;
// without either, both are there and record their calls where the test can
// read them (glxFixtureCalls).
#include "dix/hooks.h"

#define HW_BUNDLE_EXPORT extern "C" __attribute__((visibility("default")))

struct GlxFixtureCalls {
  int extensionInits;
  int wraps;
  miInitVisualsProcPtr* lastAddress;
};
extern "C" {
__attribute__((visibility("default"))) GlxFixtureCalls glxFixtureCalls = {0, 0, nullptr};
}

#ifndef HW_GLX_WITHOUT_EXTENSION_INIT
HW_BUNDLE_EXPORT void GlxExtensionInit() { glxFixtureCalls.extensionInits++; }
#endif

#ifndef HW_GLX_WITHOUT_WRAP
HW_BUNDLE_EXPORT void GlxWrapInitVisuals(miInitVisualsProcPtr* procAddress) {
  glxFixtureCalls.wraps++;
  glxFixtureCalls.lastAddress = procAddress;
}
#endif
