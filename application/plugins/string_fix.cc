// The string-fix bundle: a loadable bundle of its own that the Python host
// loads from the product's plug-ins once the set-up scripts have run, so
// that fixes to how text crosses between the application and its Python
// side can ship apart from the application. The host loads it only when
// its entry point answers true; this version has nothing to mend.
extern "C" __attribute__((visibility("default"))) bool HWStringFixBundleInit() { return true; }
