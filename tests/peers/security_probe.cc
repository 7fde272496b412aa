// A program that hands out an untrusted authorization as a launcher does:
// it generates one with the revocation event, connects a second client with
// it, lists what that client sees of the extensions, revokes it and reports
// the event and the second client's end. Its lines on standard output:
//   generated <id>
//   untrusted extensions <names...>
//   revoked <id>
//   untrusted client closed
#include <X11/Xlib.h>
#include <X11/extensions/security.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int UntrustedGone(Display*) {
  std::printf("untrusted client closed\n");
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace

int main() {
  Display* dpy = XOpenDisplay(nullptr);
  if (!dpy) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  int major = 0, minor = 0, opcode = 0, eventBase = 0, errorBase = 0;
  if (!XSecurityQueryExtension(dpy, &major, &minor) ||
      !XQueryExtension(dpy, "SECURITY", &opcode, &eventBase, &errorBase)) {
    std::fprintf(stderr, "no SECURITY\n");
    return 3;
  }
  Xauth* request = XSecurityAllocXauth();
  static char name[] = "MIT-MAGIC-COOKIE-1";
  request->name = name;
  request->name_length = static_cast<unsigned short>(std::strlen(name));
  XSecurityAuthorizationAttributes attributes{};
  attributes.trust_level = XSecurityClientUntrusted;
  attributes.timeout = 0;
  attributes.event_mask = XSecurityAuthorizationRevokedMask;
  XSecurityAuthorization id = 0;
  Xauth* granted = XSecurityGenerateAuthorization(
      dpy, request, XSecurityTrustLevel | XSecurityTimeout | XSecurityEventMask, &attributes, &id);
  request->name = nullptr;
  XSecurityFreeXauth(request);
  if (!granted) {
    std::fprintf(stderr, "no authorization\n");
    return 4;
  }
  std::printf("generated %lu\n", id);

  XSetAuthorization(name, static_cast<int>(std::strlen(name)), granted->data, granted->data_length);
  Display* untrusted = XOpenDisplay(nullptr);
  XSecurityFreeXauth(granted);
  if (!untrusted) {
    std::fprintf(stderr, "the untrusted client could not connect\n");
    return 5;
  }
  int count = 0;
  char** names = XListExtensions(untrusted, &count);
  std::printf("untrusted extensions");
  for (int i = 0; i < count; i++) std::printf(" %s", names[i]);
  std::printf("\n");
  XFreeExtensionList(names);
  std::fflush(stdout);

  XSecurityRevokeAuthorization(dpy, id);
  XEvent event;
  do XNextEvent(dpy, &event);
  while (event.type != eventBase + XSecurityAuthorizationRevoked);
  std::printf("revoked %lu\n", reinterpret_cast<XSecurityAuthorizationRevokedEvent*>(&event)->auth_id);
  std::fflush(stdout);

  XSetIOErrorHandler(UntrustedGone);
  XSync(untrusted, False);
  std::printf("untrusted client still connected\n");
  return 6;
}
