// A small program of the input extension's client library, as an
// application written for a newer version of the extension starts: it asks
// for the newer version first (XIQueryVersion), and when that fails falls
// back to the old version query and device list. It prints what it saw, one
// fact a line, for the test to judge:
//
//   opcode <major opcode of XInputExtension>
//   error code <c> major <m> minor <n>         (each X error that came)
//   query-version status <s> version <major>.<minor>
//   extension-version present <p> version <major>.<minor>
//   device id <id> use <use> name <name> classes <class>[,<class>...]
//   key-class min <k> max <k> keys <n>
//   button-class buttons <n>
//   valuator-class axes <n>
//
// and exits 0 when it could ask everything (2 when there is no display or
// no extension).
#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>

#include <cstdio>
#include <string>

namespace {

int OnError(Display*, XErrorEvent* e) {
  std::printf("error code %d major %d minor %d\n", e->error_code, e->request_code, e->minor_code);
  return 0;
}

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(OnError);
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)) {
    std::fprintf(stderr, "no XInputExtension\n");
    return 2;
  }
  std::printf("opcode %d\n", opcode);

  // The version this program was written for; the library writes the
  // server's into them.
  int major = 2, minor = 0;
  const Status status = XIQueryVersion(display, &major, &minor);
  XSync(display, False);  // any error of the query reaches the handler by now
  std::printf("query-version status %d version %d.%d\n", status, major, minor);

  XExtensionVersion* version = XGetExtensionVersion(display, INAME);
  if (!version || version == reinterpret_cast<XExtensionVersion*>(NoSuchExtension)) {
    std::printf("extension-version none\n");
  } else {
    std::printf("extension-version present %d version %d.%d\n", version->present, version->major_version,
                version->minor_version);
    XFree(version);
  }

  int count = 0;
  XDeviceInfo* devices = XListInputDevices(display, &count);
  for (int i = 0; i < count; i++) {
    const XDeviceInfo& d = devices[i];
    std::string classes, details;
    // The class records follow one another, each its own length long.
    const char* at = reinterpret_cast<const char*>(d.inputclassinfo);
    for (int c = 0; c < d.num_classes; c++) {
      const auto* any = reinterpret_cast<const XAnyClassInfo*>(at);
      classes += (c ? "," : "") + std::to_string(any->c_class);
      char line[80];
      line[0] = 0;
      if (any->c_class == KeyClass) {
        const auto* k = reinterpret_cast<const XKeyInfo*>(at);
        std::snprintf(line, sizeof line, "key-class min %d max %d keys %d\n", k->min_keycode, k->max_keycode,
                      k->num_keys);
      } else if (any->c_class == ButtonClass) {
        std::snprintf(line, sizeof line, "button-class buttons %d\n",
                      reinterpret_cast<const XButtonInfo*>(at)->num_buttons);
      } else if (any->c_class == ValuatorClass) {
        std::snprintf(line, sizeof line, "valuator-class axes %d\n",
                      reinterpret_cast<const XValuatorInfo*>(at)->num_axes);
      }
      details += line;
      at += any->length;
    }
    std::printf("device id %lu use %d name %s classes %s\n%s", d.id, d.use, d.name ? d.name : "", classes.c_str(),
                details.c_str());
  }
  XFreeDeviceList(devices);
  XCloseDisplay(display);
  return 0;
}
