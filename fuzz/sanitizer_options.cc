// Linked into every fuzz target (an object of its own, not in the support
// library, where nothing would pull it in): allocation failures are results
// the server handles, so the sanitizer returns null instead of aborting,
// and no single allocation may pass a gigabyte. Clearing a larger pixmap
// takes tens of seconds on a loaded machine, which would read as a hang;
// the server refuses such a pixmap with BadAlloc instead.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
// The keymap-file library names keysyms through libX11, which allocates
// the name of a Unicode keysym on each call and leaves it to its caller;
// the library never frees those names.
extern "C" const char* __lsan_default_suppressions() { return "leak:XKeysymToString\n"; }
