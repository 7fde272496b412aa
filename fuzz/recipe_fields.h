// What every recipe builds its requests from: field values read from the
// input (sane most of the time, anything now and then), the objects of each
// kind the clients made, and the requests built so far.
#pragma once

#include <cstdint>
#include <vector>

#include "proto/xproto.h"
#include "recipes.h"
#include "request_out.h"

namespace fuzz {

using Out = RequestOut;

class RecipeFields {
 public:
  explicit RecipeFields(RecipeContext& ctx) : in_(ctx.in), c_(ctx.client), ctx_(ctx) {}

 protected:
  // Field values: mostly within what the object allows, now and then
  // anything (the 16-bit ones as the wire carries them).
  uint32_t Enum(uint32_t n) {
    const uint8_t b = in_.Byte();
    return b == 255 ? in_.Byte() : b % n;
  }
  uint32_t Coord() {
    const uint8_t b = in_.Byte();
    return b >= 240 ? in_.U16() : static_cast<uint16_t>(b % 96 - 16);
  }
  uint32_t Extent() {
    const uint8_t b = in_.Byte();
    return b >= 248 ? in_.U16() : b == 0 ? 0 : 1 + b % 64;
  }
  uint32_t Any32() {
    const uint8_t b = in_.Byte();
    return b < 128 ? b : b < 192 ? 0xffffffu : in_.U32();
  }
  uint32_t Pick(Kind kind) { return ctx_.objects.Pick(kind, in_); }
  uint32_t PickOrNone(Kind kind) { return in_.Byte() % 4 == 0 ? 0 : Pick(kind); }
  // A window or a pixmap, now and then a window's back buffer once there is one.
  uint32_t Drawable() {
    const uint8_t b = in_.Byte();
    if (b % 16 == 1 && ctx_.objects.Has(Kind::BackBuffer)) return Pick(Kind::BackBuffer);
    return Pick(b % 3 == 0 ? Kind::Pixmap : Kind::Window);
  }
  uint32_t Atom() {
    const uint8_t b = in_.Byte();
    return b >= 250 ? in_.U32() : 1 + b % XA_LAST_PREDEFINED;
  }
  uint32_t New(Kind kind) {
    const uint32_t id = ctx_.newId();
    ctx_.objects.Add(kind, id);
    return id;
  }
  // A value list: the mask's bits from the input among those the request
  // knows, each bit's value from `value`.
  template <typename Value>
  void Values(Out& o, uint32_t mask, int bits, Value value) {
    for (int bit = 0; bit < bits; bit++)
      if (mask & (1u << bit)) o.U32(value(bit));
  }
  // Up to five rectangles, sanely placed most of the time.
  void Rectangles(Out& o) {
    for (uint32_t n = in_.Byte() % 6; n > 0; n--) o.U16(Coord()).U16(Coord()).U16(Extent()).U16(Extent());
  }
  uint32_t Mask(int bits) {
    const uint32_t all = (1u << bits) - 1;
    const uint8_t b = in_.Byte();
    return b >= 250 ? in_.U32() : in_.U32() & all;
  }
  // A picture format the screen has (of a depth when asked and one has it), or
  // now and then anything.
  const PictFormatName* FormatOf(int depth) {
    const std::vector<PictFormatName>& all = ctx_.pictFormats;
    if (all.empty()) return nullptr;
    const uint8_t b = in_.Byte();
    for (size_t i = 0; depth && i < all.size(); i++) {
      const PictFormatName& f = all[(b + i) % all.size()];
      if (f.depth == depth) return &f;
    }
    return &all[b % all.size()];
  }
  void Send(Out& o) { out_.push_back(o.Done()); }
  void Send(uint8_t major, uint8_t data, uint32_t id) {
    Out o(c_, major, data);
    o.U32(id);
    Send(o);
  }

  Reader& in_;
  const WireClient& c_;
  RecipeContext& ctx_;
  std::vector<std::vector<uint8_t>> out_;
};

}  // namespace fuzz
