// Watches one client record until it is closed for good.
//
// A closed record's address may come back for the next client at once (an
// optimised build's allocator does that), so "is this pointer still among
// the clients" cannot tell a closed client from its successor; the close,
// seen through the client-state callbacks, can.
#pragma once

#include <gtest/gtest.h>

#include "dix/client.h"
#include "dix/dispatch.h"
#include "dix/dixutils.h"

namespace conn_test {

struct CloseWatch {
  ClientPtr client = nullptr;
  int closed = 0;

  explicit CloseWatch(ClientPtr c) : client(c) { EXPECT_TRUE(AddCallback(&ClientStateCallback, Note, this)); }
  ~CloseWatch() { DeleteCallback(&ClientStateCallback, Note, this); }
  CloseWatch(const CloseWatch&) = delete;
  CloseWatch& operator=(const CloseWatch&) = delete;

  static void Note(CallbackListPtr*, void* data, void* callData) {
    auto* watch = static_cast<CloseWatch*>(data);
    ClientPtr c = static_cast<ClientStateInfo*>(callData)->client;
    if (c == watch->client && c->state == ClientStateGone) {
      watch->closed++;
      watch->client = nullptr;  // a later client at this address is another one
    }
  }
};

}  // namespace conn_test
