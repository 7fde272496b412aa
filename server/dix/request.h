// Length checks and typed access for request handlers.
//
// Every handler checks its request's length before it reads a field: the
// request reader guarantees only that `requestLength` 4-byte units are held
// at `requestBuffer`. The checks compare in 64 bits so that no count taken
// from a request can overflow them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dix/client.h"

// Number of 4-byte units of n bytes, rounded up.
constexpr uint64_t RequestUnits(uint64_t bytes) { return (bytes + 3) >> 2; }

// The request is exactly the fixed part of Req.
template <typename Req>
constexpr bool RequestSizeMatch(const ClientRecord* client) {
  static_assert(sizeof(Req) % 4 == 0, "requests are whole 4-byte units");
  return client->requestLength == (sizeof(Req) >> 2);
}

// The request holds at least the fixed part of Req.
template <typename Req>
constexpr bool RequestAtLeastSize(const ClientRecord* client) {
  static_assert(sizeof(Req) % 4 == 0, "requests are whole 4-byte units");
  return client->requestLength >= (sizeof(Req) >> 2);
}

// The request is the fixed part of Req followed by exactly `extra` bytes,
// padded to 4.
template <typename Req>
constexpr bool RequestFixedSize(const ClientRecord* client, uint64_t extra) {
  return uint64_t{client->requestLength} == RequestUnits(sizeof(Req) + extra);
}

// Bytes of the request that follow the fixed part of Req (the caller has
// checked RequestAtLeastSize first).
template <typename Req>
constexpr uint64_t RequestExtraBytes(const ClientRecord* client) {
  return (uint64_t{client->requestLength} << 2) - sizeof(Req);
}

// The current request as its wire record.
template <typename Req>
inline Req* RequestAs(ClientRecord* client) {
  return reinterpret_cast<Req*>(client->requestBuffer);
}

// Major and minor (data byte) opcode of the current request.
inline uint8_t MajorOpcodeOf(const ClientRecord* client) { return client->requestBuffer[0]; }
inline uint8_t RequestDataByte(const ClientRecord* client) { return client->requestBuffer[1]; }
