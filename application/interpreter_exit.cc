// Linked into the programs that embed the interpreter: it is never
// finalised, so what it holds at exit is not a leak of ours. The leak
// checker of a sanitizer build reads this; other builds never call it.
// The keymap-file library names keysyms through libX11, which allocates
// the name of a Unicode keysym on each call and leaves it to its caller;
// the library never frees those names.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\nleak:XKeysymToString\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
