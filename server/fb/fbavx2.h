// The renderer's 256-bit row loops, for processors with AVX2: the same
// arithmetic as the 128-bit loops of the plain paths (fbpict.cc), twice the
// pixels a step. They are built for AVX2 in a file of their own and run
// only where the processor has it, so the rest of the program keeps the
// baseline instruction set.
#pragma once

#include <cstdint>

// Whether the processor has AVX2 (and the system saves its registers),
// probed once per process. False while fbForceNoAVX2 is set.
bool fbHaveAVX2();

// Test seam: while set, fbHaveAVX2 answers false, so the 128-bit loops run.
extern bool fbForceNoAVX2;

// Each returns how much of the row it did (bytes for the Add, pixels for the
// others), a whole number of its steps; the caller does the rest. Nothing
// may call them unless fbHaveAVX2() is true.

// d = d + s with saturation, byte by byte.
int fbAddBytesAVX2(uint8_t* d, const uint8_t* s, int bytes);
// Over of premultiplied 32-bit source pixels onto 32-bit pixels: a clear
// source pixel leaves the destination as it is; the others store the result
// with only the bits of depthMask.
int fbOverRowAVX2(uint8_t* d, const uint8_t* s, int width, uint32_t depthMask);
// The same onto 565 pixels, each channel computed at 8 bits and narrowed.
int fbOverRow565AVX2(uint8_t* d, const uint8_t* s, int width);
// Over of a solid premultiplied colour onto 565 pixels, each channel
// computed at 8 bits and narrowed.
int fbOverSolidRow565AVX2(uint8_t* d, int width, uint32_t colour);
// 32-bit pixels narrowed to 565, each field the top bits of its channel.
int fbNarrowRow565AVX2(uint8_t* d, const uint8_t* s, int width);
// Over of a solid premultiplied colour through an a8 mask onto 32-bit
// pixels: a clear mask byte leaves the destination as it is; under a full
// one an opaque colour is stored (with only the bits of depthMask); the
// others store fbOver(fbIn(colour, m), d) with only the bits of depthMask.
int fbSolidMaskRowAVX2(uint8_t* d, const uint8_t* mask, int width, uint32_t colour, uint32_t depthMask);
// The same onto 565 pixels, each channel computed at 8 bits and narrowed;
// it does nothing (returns 0) for a colour with a channel above its alpha.
int fbSolidMaskRow565AVX2(uint8_t* d, const uint8_t* mask, int width, uint32_t colour);
