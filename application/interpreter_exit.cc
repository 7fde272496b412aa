// Linked into the programs that embed the interpreter: it is never
// finalised, so what it holds at exit is not a leak of ours. The leak
// checker of a sanitizer build reads this; other builds never call it.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpython3\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
