// Linked into every test program: allocation failures are results the
// server handles, so the sanitizer must return null instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
