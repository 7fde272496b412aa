// Linked into every test program: allocation failures are results the
// server handles, so the sanitizer must return null instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
// The embedded interpreter is never finalised: what it holds at exit is
// reported as leaked, allocated inside its library.
// The keymap-file library names keysyms through libX11, which allocates
// the name of a Unicode keysym on each call and leaves it to its caller;
// the library never frees those names.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\nleak:XKeysymToString\n"; }
