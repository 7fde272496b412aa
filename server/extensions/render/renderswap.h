// How each RENDER request from a client of the other byte order is turned
// to the server's order before its handler runs: the fixed fields by
// layout, lists of 16- or 32-bit words up to the request's end, and the
// three requests whose walk depends on counts inside them by fix-ups that
// swap only what lies inside the request (the handler's length check then
// refuses the rest).
#pragma once

#include "dix/client.h"
#include "proto/renderproto.h"
#include "proto/swaplayout.h"

// The glyph count must fit the request before anything but the length is
// swapped; then the IDs and the metrics (not the images).
int SProcRenderAddGlyphs(ClientPtr client);
// The items: deltas, glyph-set IDs and 16- or 32-bit glyph IDs.
int SProcRenderCompositeGlyphsItems(ClientPtr client);
// The parameters after the padded name.
int SProcRenderSetPictureFilterParams(ClientPtr client);
// A gradient's stops (32-bit) and then their colours (16-bit), as many of
// each as the request holds.
int SProcRenderGradientStops(ClientPtr client);

// Requests the server does not implement: only the length.
inline constexpr RequestSwap RenderUnimplementedSwap = LengthOnlyRequest<xRenderReqHeader>();

inline constexpr RequestSwap RenderAddGlyphsSwap = [] {
  RequestSwap d = LengthOnlyRequest<xRenderAddGlyphsReq>();
  d.fixup = SProcRenderAddGlyphs;
  return d;
}();

inline constexpr RequestSwap RenderCompositeGlyphsSwap = [] {
  RequestSwap d = VariableRequest<xRenderCompositeGlyphsReq>("4b 4l 2s");
  d.fixup = SProcRenderCompositeGlyphsItems;
  return d;
}();

inline constexpr RequestSwap RenderSetPictureFilterSwap = [] {
  RequestSwap d = VariableRequest<xRenderSetPictureFilterReq>("l s 2b");
  d.fixup = SProcRenderSetPictureFilterParams;
  return d;
}();

// The gradients: the fixed part is 32-bit words ending with the stop count.
template <typename Req>
consteval RequestSwap RenderGradientSwap(std::string_view fields) {
  RequestSwap d;
  d = VariableRequest<Req>(fields);
  d.fixup = SProcRenderGradientStops;
  return d;
}
inline constexpr RequestSwap RenderLinearGradientSwap = RenderGradientSwap<xRenderCreateLinearGradientReq>("6l");
inline constexpr RequestSwap RenderRadialGradientSwap = RenderGradientSwap<xRenderCreateRadialGradientReq>("8l");
inline constexpr RequestSwap RenderConicalGradientSwap = RenderGradientSwap<xRenderCreateConicalGradientReq>("5l");
