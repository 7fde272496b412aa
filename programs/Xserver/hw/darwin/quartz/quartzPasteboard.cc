#include "programs/Xserver/hw/darwin/quartz/quartzPasteboard.h"

#include <cstring>
#include <optional>
#include <string>

#include "dix/dispatch.h"
#include "dix/screen.h"
#include "os/os.h"
#include "platform/vmac/pasteboard.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/properties/property.h"
#include "windows/tree/window.h"

namespace {

// Cut buffer 0 of the first screen whose root has one as 8-bit text.
std::optional<std::string> QuartzReadCutBuffer() {
  for (int i = 0; i < screenInfo.numScreens; i++) {
    const PropertyPtr prop = FindWindowProperty(WindowTable[i], XA_CUT_BUFFER0);
    if (prop && prop->type == XA_STRING && prop->format == 8)
      return prop->size ? std::string(static_cast<const char*>(prop->data), prop->size) : std::string();
  }
  return std::nullopt;
}

// Whoever owns PRIMARY loses it: the text they offered is no longer the
// latest.
void ClearPrimary() {
  for (int i = 0; i < NumCurrentSelections; i++) {
    SelectionRecord& entry = CurrentSelections[i];
    if (entry.selection != XA_PRIMARY) continue;
    if (entry.client) {
      xEvent event;
      std::memset(&event, 0, sizeof event);
      event.u.u.type = SelectionClear;
      event.u.selectionClear.time = GetTimeInMillis();
      event.u.selectionClear.window = entry.window;
      event.u.selectionClear.atom = entry.selection;
      TryClientEvents(entry.client, &event, 1, NoEventMask, NoEventMask, nullptr);
    }
    entry.window = None;
    entry.pWin = nullptr;
    entry.client = nullptr;
    return;
  }
}

}  // namespace

void QuartzReadPasteboard() {
  const std::optional<std::string> cutBuffer = QuartzReadCutBuffer();
  const std::optional<std::string> pasteboard = vmac::PasteboardString();
  if (!pasteboard) return;
  const std::string text = vmac::LossyCString(*pasteboard);
  if (cutBuffer == text) return;
  for (int i = 0; i < screenInfo.numScreens; i++)
    ChangeWindowProperty(WindowTable[i], XA_CUT_BUFFER0, XA_STRING, 8, PropModeReplace, text.size(), text.data(),
                         true);
  ClearPrimary();
}

void QuartzWritePasteboard() {
  const std::optional<std::string> cutBuffer = QuartzReadCutBuffer();
  if (!cutBuffer) return;
  vmac::DeclarePasteboardTypes({vmac::kPasteboardStringType});
  vmac::SetPasteboardString(vmac::StringFromCString(*cutBuffer));
}
