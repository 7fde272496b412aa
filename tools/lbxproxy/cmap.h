// Colormap grabs, what needs no connection: the visuals of the connection block, the
// colormap description of a GrabCmap reply, and the proxy's copy of a
// grabbed colormap, which allocates read-only colours exactly as the server
// would (so that the replies the proxy makes are the server's).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/lbxproxy/wire.h"

namespace lbxproxy {

// Visual classes of the core protocol.
namespace vclass {
constexpr uint8_t kStaticGray = 0;
constexpr uint8_t kGrayScale = 1;
constexpr uint8_t kStaticColor = 2;
constexpr uint8_t kPseudoColor = 3;
constexpr uint8_t kTrueColor = 4;
constexpr uint8_t kDirectColor = 5;
}  // namespace vclass

// Core request opcodes of the colour requests.
namespace cmapop {
constexpr uint8_t kCreateColormap = 78;
constexpr uint8_t kFreeColormap = 79;
constexpr uint8_t kCopyColormapAndFree = 80;
constexpr uint8_t kAllocColor = 84;
constexpr uint8_t kAllocNamedColor = 85;
constexpr uint8_t kAllocColorCells = 86;
constexpr uint8_t kAllocColorPlanes = 87;
}  // namespace cmapop

// Minor opcodes of the LBX colormap requests.
namespace cmapminor {
constexpr uint8_t kIncrementPixel = 8;
constexpr uint8_t kGrabCmap = 40;
constexpr uint8_t kReleaseCmap = 41;
constexpr uint8_t kAllocColor = 42;
}  // namespace cmapminor

struct VisualInfo {
  uint32_t id = 0;
  uint8_t visualClass = 0;
  uint8_t bitsPerRgb = 0;
  uint8_t depth = 0;
  uint16_t entries = 0;
  uint32_t mask[3] = {0, 0, 0};  // red, green, blue
};

struct ScreenColormap {
  uint32_t colormap = 0;
  uint32_t rootVisual = 0;
};

// Every visual of every screen and each screen's default colormap, from a
// connection block (the data after the 8-byte prefix) in `order`; false
// when the block is malformed.
bool ReadVisuals(const uint8_t* block, size_t length, ByteOrder order, std::vector<VisualInfo>* visuals,
                 std::vector<ScreenColormap>* screens);

// Flags of the GrabCmap reply (byte 1).
namespace grabflag {
constexpr uint8_t kBitsPerRgbMask = 0x0f;  // bits per RGB value - 1
constexpr uint8_t kTwoBytePixels = 0x10;
constexpr uint8_t kThreeChannels = 0x20;
constexpr uint8_t kStaticVisual = 0x40;  // the map is not held: the server released it at once
constexpr uint8_t kSmartGrab = 0x80;     // nothing changed since this proxy last held it; no description
}  // namespace grabflag

// Entry codes of the description.
namespace cellcode {
constexpr uint8_t kEnd = 0;
constexpr uint8_t kPrivate = 1;
constexpr uint8_t kShared = 2;
constexpr uint8_t kPrivateRun = 3;
constexpr uint8_t kSharedRun = 4;
constexpr uint8_t kNextChannel = 5;
}  // namespace cellcode

// One described cell: private (read-write, not for allocation) or shared
// (read-only, with its colour). Values are widened to 16 bits as the server
// rounds them (a value of b bits v stands for v * 65535 / (2^b - 1)).
struct DescribedCell {
  uint32_t pixel = 0;
  bool shared = false;
  uint16_t value[3] = {0, 0, 0};  // red, green, blue; a channel list fills value[0] only
};

struct GrabDescription {
  uint8_t flags = 0;
  bool smart = false;
  bool staticVisual = false;
  bool threeChannels = false;
  bool twoBytePixels = false;
  int bitsPerRgb = 0;
  // One list, or the red, green and blue lists of a channel map.
  std::vector<DescribedCell> channel[3];
};

// Decodes a whole GrabCmap reply (`length` bytes, as framed); false with
// *error when it is not one or its description is malformed.
bool DecodeGrabReply(const uint8_t* reply, size_t length, GrabDescription* out, std::string* error);

// The server's rounding of a requested colour to the visual's precision.
void ResolveColour(const VisualInfo& v, uint16_t* red, uint16_t* green, uint16_t* blue);

// The proxy's copy of a colormap's cells.
class LocalColormap {
 public:
  // Sets the copy up from the visual and a (not smart) description; false
  // when the description does not fit the visual.
  bool load(const VisualInfo& visual, const GrabDescription& description, std::string* error);

  const VisualInfo& visual() const { return visual_; }
  bool staticVisual() const;

  // A read-only colour for AllocColor: the pixel and the colour the server
  // would answer, the copy updated. False when the copy cannot tell (no
  // free cell: the server's answer is wanted).
  bool allocate(uint16_t red, uint16_t green, uint16_t blue, uint32_t* pixel, uint16_t rgb[3]);
  // Cells whose reference count fell to zero (a pixel run of the
  // free-cells event: indexes of one list, or pixels of a channel map).
  void freeCells(uint32_t first, uint32_t last);
  // A read-only cell the server gave one of the proxy's clients while the
  // map was not held (the server counts the proxy as knowing of it).
  void noteShared(uint32_t pixel, const uint16_t rgb[3]);

  enum class State : uint8_t { Free, Private, Shared };
  struct Cell {
    State state = State::Free;
    uint16_t value[3] = {0, 0, 0};
  };
  // One list (indexed maps) or three (channel maps).
  const std::vector<Cell>& cells(int channel) const { return cells_[channel]; }

 private:
  bool channelMap() const;
  int offset(int channel) const;

  VisualInfo visual_;
  std::vector<Cell> cells_[3];
};

}  // namespace lbxproxy
