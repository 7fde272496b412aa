// Display-mode bundles for the loader's tests: QuartzModeBundleInit answers
// HW_MODE_ANSWER; with HW_MODE_WITHOUT_INIT the bundle has only a function
// whose name is close to it.
#define HW_BUNDLE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef HW_MODE_WITHOUT_INIT
HW_BUNDLE_EXPORT bool QuartzModeBundleInitialize() { return true; }
#else
HW_BUNDLE_EXPORT bool QuartzModeBundleInit() { return HW_MODE_ANSWER; }
#endif
