// The event writer and flush of a test program using LbxTagsFixture, in
// place of the transport's: the events are kept for the test to read, and
// nothing is written to the fake proxies' connections. Included by exactly
// one file of each such program.
#pragma once

#include "lbx/tags_fixture.h"

void LbxSendProxyEvent(LbxProxyPtr proxy, const uint8_t* event, int length) {
  hwtest::SentProxyEvents().push_back({proxy, std::vector<uint8_t>(event, event + length)});
}
void LbxForceOutput(LbxProxyPtr) {}
