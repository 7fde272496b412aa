// Minimal logging until the full logger lands.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/os.h"

void VErrorF(const char* format, va_list args) { std::vfprintf(stderr, format, args); }

void ErrorF(const char* format, ...) {
  va_list args;
  va_start(args, format);
  VErrorF(format, args);
  va_end(args);
}

void FatalError(const char* format, ...) {
  va_list args;
  ErrorF("\nFatal server error:\n");
  va_start(args, format);
  VErrorF(format, args);
  va_end(args);
  ErrorF("\n");
  std::exit(1);
}
