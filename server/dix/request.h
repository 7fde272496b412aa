// The current request as its wire record, with its length checked.
//
// Every handler starts with one of these; each returns the request viewed
// as its record, or null when the length is wrong (the handler then answers
// BadLength):
//
//   auto* stuff = RequestExact<xGetAtomNameReq>(client);          // exactly the record
//   auto* stuff = RequestAtLeast<xChangeHostsReq>(client);         // the record, maybe more
//   auto* stuff = RequestWithBytes<xInternAtomReq>(client, n);     // the record + n bytes, padded to 4
//   auto* stuff = RequestWithValues<xChangeGCReq>(client, mask);   // the record + one word per mask bit
//   if (!stuff) return BadLength;
//
// RequestWithBytes and RequestWithValues take their count from the request
// itself, so they read it through RequestAtLeast first:
//
//   auto* stuff = RequestAtLeast<xInternAtomReq>(client);
//   if (!stuff || !RequestWithBytes<xInternAtomReq>(client, stuff->nbytes)) return BadLength;
//
// What follows the record is at RequestTail(stuff); RequestTailBytes gives
// its size. Lengths are compared in 64 bits, so no count taken from a
// request can overflow them.
//
// The view is in place, not a copy. The request reader guarantees the
// alignment it needs: the input buffer comes from the allocator (aligned for
// any type), every request it hands out starts a whole number of 4-byte
// units after the buffer's start (requests are whole units; a big request's
// 8-byte header is turned into an ordinary 4-byte one by moving the header 4
// bytes on, which keeps the 4-byte alignment; a made-up request put in front
// is whole units too). Every wire record needs at most 4-byte alignment,
// which each view asserts.
#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "dix/client.h"
#include "proto/xproto.h"

// Number of 4-byte units of n bytes, rounded up.
constexpr uint64_t RequestUnits(uint64_t bytes) { return (bytes + 3) >> 2; }

namespace request_detail {
template <typename Req>
inline Req* View(ClientRecord* client) {
  static_assert(sizeof(Req) % 4 == 0 && sizeof(Req) >= 4, "requests are whole 4-byte units");
  static_assert(alignof(Req) <= 4, "the input buffer guarantees 4-byte alignment only");
  assert(reinterpret_cast<uintptr_t>(client->requestBuffer) % 4 == 0);
  return reinterpret_cast<Req*>(client->requestBuffer);
}
}  // namespace request_detail

// Exactly the record.
template <typename Req>
inline Req* RequestExact(ClientRecord* client) {
  return client->requestLength == sizeof(Req) / 4 ? request_detail::View<Req>(client) : nullptr;
}

// The record and possibly more.
template <typename Req>
inline Req* RequestAtLeast(ClientRecord* client) {
  return client->requestLength >= sizeof(Req) / 4 ? request_detail::View<Req>(client) : nullptr;
}

// The record followed by exactly `bytes` bytes, padded to 4.
template <typename Req>
inline Req* RequestWithBytes(ClientRecord* client, uint64_t bytes) {
  return uint64_t{client->requestLength} == RequestUnits(sizeof(Req) + bytes) ? request_detail::View<Req>(client)
                                                                             : nullptr;
}

// The record followed by one 32-bit value per bit set in `mask`.
template <typename Req>
inline Req* RequestWithValues(ClientRecord* client, uint32_t mask) {
  return RequestWithBytes<Req>(client, 4u * static_cast<unsigned>(std::popcount(mask)));
}

// The bytes after the record, and how many there are (for a request checked
// with one of the views above).
template <typename Req>
inline uint8_t* RequestTail(Req* stuff) {
  return reinterpret_cast<uint8_t*>(stuff) + sizeof(Req);
}
template <typename Req>
inline const uint8_t* RequestTail(const Req* stuff) {
  return reinterpret_cast<const uint8_t*>(stuff) + sizeof(Req);
}
template <typename Req>
inline uint64_t RequestTailBytes(const ClientRecord* client) {
  return (uint64_t{client->requestLength} << 2) - sizeof(Req);
}

// Major and minor (data byte) opcode of the current request.
inline uint8_t MajorOpcodeOf(const ClientRecord* client) { return client->requestBuffer[0]; }
inline uint8_t RequestDataByte(const ClientRecord* client) { return client->requestBuffer[1]; }

// Refuses the current request with an error naming `value` (the error's
// value field): `return Refuse(client, BadWindow, stuff->window);`.
inline int Refuse(ClientRecord* client, int error, uint32_t value) {
  client->errorValue = value;
  return error;
}

// A reply to the current request: its type, sequence number and length (in
// 4-byte units past the first 32 bytes) set, every other byte 0.
template <typename Reply>
inline Reply ReplyTo(const ClientRecord* client, uint32_t length = 0) {
  Reply reply{};
  reply.type = X_Reply;
  reply.sequenceNumber = static_cast<uint16_t>(client->sequence);
  reply.length = length;
  return reply;
}
