// Where the window library is: HW_XPLUGIN_PATH in the environment, else the
// build's own (the xplugin_paths CMake target defines HW_XPLUGIN_DEFAULT_PATH).
#pragma once

#include <cstdlib>

namespace vmac {

inline const char* XpluginLibraryPath() {
  if (const char* path = std::getenv("HW_XPLUGIN_PATH"); path && *path) return path;
#ifdef HW_XPLUGIN_DEFAULT_PATH
  return HW_XPLUGIN_DEFAULT_PATH;
#else
  return "libXplugin.so";
#endif
}

}  // namespace vmac
