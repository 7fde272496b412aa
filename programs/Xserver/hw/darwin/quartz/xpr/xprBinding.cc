// Binding the window library at run time: the library is opened by path and
// each entry point looked up by name, so that a library lacking one stops
// start-up with the name of what it lacks.
#include <dlfcn.h>

#include <cstddef>
#include <cstring>

#include "os/os.h"
#include "platform/xplugin/library_path.h"
#include "programs/Xserver/hw/darwin/quartz/xpr/xpr.h"

XpluginEntries xplugin;

namespace {

struct Entry {
  const char* name;
  size_t offset;
  bool required;
};

#define HW_XP_ENTRY(name, required) {#name, offsetof(XpluginEntries, name), required}
constexpr Entry kEntries[] = {
    HW_XP_ENTRY(xp_composite_area_threshold, true), HW_XP_ENTRY(xp_composite_pixels, true),
    HW_XP_ENTRY(xp_configure_surface, true),        HW_XP_ENTRY(xp_configure_window, true),
    HW_XP_ENTRY(xp_copy_bytes, true),               HW_XP_ENTRY(xp_copy_bytes_threshold, true),
    HW_XP_ENTRY(xp_copy_window, true),              HW_XP_ENTRY(xp_create_surface, true),
    HW_XP_ENTRY(xp_create_window, true),            HW_XP_ENTRY(xp_destroy_surface, true),
    HW_XP_ENTRY(xp_destroy_window, true),           HW_XP_ENTRY(xp_disable_update, true),
    HW_XP_ENTRY(xp_export_surface, true),           HW_XP_ENTRY(xp_fill_bytes, true),
    HW_XP_ENTRY(xp_fill_bytes_threshold, true),     HW_XP_ENTRY(xp_flush_window, true),
    HW_XP_ENTRY(xp_frame_draw, true),               HW_XP_ENTRY(xp_frame_get_rect, true),
    HW_XP_ENTRY(xp_frame_hit_test, true),           HW_XP_ENTRY(xp_get_native_window, true),
    HW_XP_ENTRY(xp_hide_cursor, true),              HW_XP_ENTRY(xp_init, true),
    HW_XP_ENTRY(xp_lock_window, true),              HW_XP_ENTRY(xp_lookup_native_window, true),
    HW_XP_ENTRY(xp_mark_window, true),              HW_XP_ENTRY(xp_reenable_update, true),
    HW_XP_ENTRY(xp_scroll_area_threshold, true),    HW_XP_ENTRY(xp_select_events, true),
    HW_XP_ENTRY(xp_set_cursor, true),               HW_XP_ENTRY(xp_show_cursor, true),
    HW_XP_ENTRY(xp_unlock_window, true),            HW_XP_ENTRY(xp_set_dock_proxy, false),
};
#undef HW_XP_ENTRY

}  // namespace

bool QuartzModeBundleInit() {
  const char* path = vmac::XpluginLibraryPath();
  void* library = dlopen(path, RTLD_LOCAL | RTLD_LAZY);
  if (!library) {
    ErrorF("Failed to open libXplugin.dylib: %s\n", dlerror());
    return false;
  }
  XpluginEntries bound{};
  for (const Entry& entry : kEntries) {
    dlerror();
    void* address = dlsym(library, entry.name);
    if (!address && entry.required) {
      const char* why = dlerror();
      ErrorF("Lookup of symbol %s failed: %s\n", entry.name, why ? why : "not found");
      return false;
    }
    std::memcpy(reinterpret_cast<char*>(&bound) + entry.offset, &address, sizeof address);
  }
  xplugin = bound;
  quartzProcs = &xprModeProcs;
  quartzOpenGLBundle = "glxCGL.bundle";
  return true;
}
