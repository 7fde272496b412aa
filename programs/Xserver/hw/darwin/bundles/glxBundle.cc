// The product's GLX bundle: the two entry points the back end binds by
// name. GL rendering for X clients is not offered, so the extension start
// registers nothing and the screens' visual set-up stays the drawing
// layer's own.
#include "dix/hooks.h"

#define HW_BUNDLE_EXPORT extern "C" __attribute__((visibility("default")))

HW_BUNDLE_EXPORT void GlxExtensionInit() {}

HW_BUNDLE_EXPORT void GlxWrapInitVisuals(miInitVisualsProcPtr*) {}
