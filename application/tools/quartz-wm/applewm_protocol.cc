#include "application/tools/quartz-wm/applewm_protocol.h"

#include <cstring>

namespace quartzwm {
namespace {

class Writer {
 public:
  Writer(uint8_t major, uint8_t minor) { bytes_ = {major, minor, 0, 0}; }
  Writer& u8(uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  Writer& u16(uint16_t v) { return raw(&v, sizeof v); }
  Writer& i16(int16_t v) { return raw(&v, sizeof v); }
  Writer& u32(uint32_t v) { return raw(&v, sizeof v); }
  Writer& rect(WireRect r) { return i16(r.x).i16(r.y).u16(r.width).u16(r.height); }
  Writer& raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    return *this;
  }
  // Pads to a word and writes the length.
  Bytes done() {
    while (bytes_.size() % 4) bytes_.push_back(0);
    const uint16_t words = static_cast<uint16_t>(bytes_.size() / 4);
    std::memcpy(&bytes_[2], &words, sizeof words);
    return std::move(bytes_);
  }

 private:
  Bytes bytes_;
};

template <typename T>
T Read(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool IsReply(const uint8_t* reply, size_t size) { return reply && size >= 32 && reply[0] == 1; }

}  // namespace

Bytes QueryVersionRequest(uint8_t major) { return Writer(major, kQueryVersion).done(); }

Bytes FrameGetRectRequest(uint8_t major, int frameClass, int kind, WireRect inner, WireRect outer) {
  return Writer(major, kFrameGetRect)
      .u16(static_cast<uint16_t>(frameClass))
      .u16(static_cast<uint16_t>(kind))
      .rect(inner)
      .rect(outer)
      .done();
}

Bytes FrameHitTestRequest(uint8_t major, int frameClass, int x, int y, WireRect inner, WireRect outer) {
  return Writer(major, kFrameHitTest)
      .u16(static_cast<uint16_t>(frameClass))
      .u16(0)
      .i16(static_cast<int16_t>(x))
      .i16(static_cast<int16_t>(y))
      .rect(inner)
      .rect(outer)
      .done();
}

Bytes FrameDrawRequest(uint8_t major, uint32_t screen, uint32_t window, int frameClass, unsigned attributes,
                       WireRect inner, WireRect outer, const std::string& title) {
  return Writer(major, kFrameDraw)
      .u32(screen)
      .u32(window)
      .u16(static_cast<uint16_t>(frameClass))
      .u16(static_cast<uint16_t>(attributes))
      .rect(inner)
      .rect(outer)
      .u32(static_cast<uint32_t>(title.size()))
      .raw(title.data(), title.size())
      .done();
}

Bytes DisableUpdateRequest(uint8_t major, uint32_t screen) { return Writer(major, kDisableUpdate).u32(screen).done(); }
Bytes ReenableUpdateRequest(uint8_t major, uint32_t screen) {
  return Writer(major, kReenableUpdate).u32(screen).done();
}
Bytes SelectInputRequest(uint8_t major, uint32_t mask) { return Writer(major, kSelectInput).u32(mask).done(); }
Bytes SetWindowMenuCheckRequest(uint8_t major, uint32_t index) {
  return Writer(major, kSetWindowMenuCheck).u32(index).done();
}
Bytes SetFrontProcessRequest(uint8_t major) { return Writer(major, kSetFrontProcess).done(); }
Bytes SetWindowLevelRequest(uint8_t major, uint32_t window, uint32_t level) {
  return Writer(major, kSetWindowLevel).u32(window).u32(level).done();
}
Bytes SetCanQuitRequest(uint8_t major, bool canQuit) {
  // The first byte of the word is the flag.
  return Writer(major, kSetCanQuit).u8(canQuit ? 1 : 0).u8(0).u8(0).u8(0).done();
}

Bytes SetWindowMenuRequest(uint8_t major, const std::vector<MenuItem>& items) {
  Writer w(major, kSetWindowMenu);
  w.u16(static_cast<uint16_t>(items.size())).u16(0);
  for (const MenuItem& item : items) {
    // A title ends at its first NUL on the other side: one inside is cut.
    const size_t length = strnlen(item.title.c_str(), item.title.size());
    w.u8(item.shortcut).raw(item.title.data(), length).u8(0);
  }
  return w.done();
}

Bytes AttachTransientRequest(uint8_t major, uint32_t child, uint32_t parent) {
  return Writer(major, kAttachTransient).u32(child).u32(parent).done();
}

bool ParseVersionReply(const uint8_t* reply, size_t size, Version* version) {
  if (!IsReply(reply, size)) return false;
  version->major = Read<uint16_t>(reply + 8);
  version->minor = Read<uint16_t>(reply + 10);
  version->patch = static_cast<int>(Read<uint32_t>(reply + 12));
  return true;
}

bool ParseFrameRectReply(const uint8_t* reply, size_t size, WireRect* rect) {
  if (!IsReply(reply, size)) return false;
  *rect = {Read<int16_t>(reply + 8), Read<int16_t>(reply + 10), Read<uint16_t>(reply + 12),
           Read<uint16_t>(reply + 14)};
  return true;
}

bool ParseHitTestReply(const uint8_t* reply, size_t size, int* hit) {
  if (!IsReply(reply, size)) return false;
  *hit = static_cast<int>(Read<uint32_t>(reply + 8));
  return true;
}

Notify ParseNotify(const uint8_t* event, uint8_t firstEvent) {
  Notify n;
  const int type = (event[0] & 0x7f) - firstEvent;
  if (firstEvent == 0 || type < kControllerNotify || type > kPasteboardNotify) return n;
  n.type = type;
  n.kind = event[1];
  n.time = Read<uint32_t>(event + 4);
  n.argument = Read<uint32_t>(event + 12);
  return n;
}

}  // namespace quartzwm
