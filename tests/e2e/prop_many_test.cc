// A root window with thousands of properties, through the wire: the list
// order after additions and deletions, RotateProperties of many names with
// its events, and RotateProperties errors that must leave every property
// as it was. A plain model of the list is the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr int kProperties = 3000;
constexpr int kChunk = 256;  // requests sent before their answers are read

class ManyProperties : public SharedServerTest {
 protected:
  // Sends the requests in chunks, each followed by a round trip; returns
  // the number of errors they caused (replies are passed over).
  int RunAll(const std::vector<Request>& requests) {
    int errors = 0;
    for (size_t i = 0; i < requests.size(); i += kChunk) {
      for (size_t k = i; k < std::min(requests.size(), i + kChunk); k++) c_.send(requests[k]);
      int probe = c_.send(c_.request(X_GetInputFocus));
      for (;;) {
        Packet p = c_.readPacket();
        if (!p.ok()) return errors + 1;
        if (p.isError()) errors++;
        if (p.isEvent()) events_.push_back(p);
        if (p.isReply() && p.sequence() == static_cast<uint16_t>(probe)) break;
      }
    }
    return errors;
  }

  std::vector<Atom> Intern(const std::string& prefix, int n) {
    std::vector<Atom> atoms;
    for (int i = 0; i < n; i += kChunk) {
      std::vector<int> seqs;
      for (int k = i; k < std::min(n, i + kChunk); k++) {
        std::string name = prefix + std::to_string(k);
        seqs.push_back(c_.send(c_.request(X_InternAtom, 0).put16(static_cast<uint16_t>(name.size())).put16(0)
                                   .putString(name).pad()));
      }
      for (int seq : seqs) atoms.push_back(c_.readReplyOrError(static_cast<uint16_t>(seq)).card32(8));
    }
    return atoms;
  }

  Request Change(Atom name, uint32_t value) {
    return c_.request(X_ChangeProperty, PropModeReplace)
        .put32(root_).put32(name).put32(XA_INTEGER).put8(32).put8(0).put16(0).put32(1).put32(value);
  }
  Request Rotate(const std::vector<Atom>& names, int16_t delta) {
    Request r = c_.request(X_RotateProperties).put32(root_).put16(static_cast<uint16_t>(names.size()))
                    .put16(static_cast<uint16_t>(delta));
    for (Atom a : names) r.put32(a);
    return r;
  }

  std::vector<Atom> List() {
    int seq = c_.send(c_.request(X_ListProperties).put32(root_));
    Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
    std::vector<Atom> names;
    if (!p.isReply()) return names;
    for (uint32_t i = 0; i < p.card16(8); i++) names.push_back(p.card32(32 + 4 * i));
    return names;
  }

  // The value of each named property (a missing one reads as ~0).
  std::map<Atom, uint32_t> Values(const std::vector<Atom>& names) {
    std::map<Atom, uint32_t> values;
    for (size_t i = 0; i < names.size(); i += kChunk) {
      std::vector<std::pair<Atom, int>> seqs;
      for (size_t k = i; k < std::min(names.size(), i + kChunk); k++)
        seqs.push_back({names[k], c_.send(c_.request(X_GetProperty, 0).put32(root_).put32(names[k])
                                              .put32(AnyPropertyType).put32(0).put32(1))});
      for (auto [name, seq] : seqs) {
        Packet p = c_.readReplyOrError(static_cast<uint16_t>(seq), kDefaultTimeoutMs, &events_);
        values[name] = p.isReply() && p.card32(16) == 1 ? p.card32(32) : ~0u;
      }
    }
    return values;
  }

  int Select(uint32_t mask) {
    return ErrorOf(c_.send(c_.request(X_ChangeWindowAttributes).put32(root_).put32(CWEventMask).put32(mask)));
  }
};

TEST_F(ManyProperties, ListRotateAndErrorsMatchAPlainModel) {
  const std::vector<Atom> before = List();  // the server's own root properties
  std::vector<Atom> atoms = Intern("HW_MANY_", kProperties);
  ASSERT_EQ(atoms.size(), static_cast<size_t>(kProperties));

  // Model: names newest first, and the value under each name.
  std::vector<Atom> model;
  std::map<Atom, uint32_t> value;
  std::vector<Request> requests;
  for (int i = 0; i < kProperties; i++) {
    requests.push_back(Change(atoms[i], 1000u + i));
    model.insert(model.begin(), atoms[i]);
    value[atoms[i]] = 1000u + i;
  }
  ASSERT_EQ(RunAll(requests), 0);

  // Delete every third (some by DeleteProperty, some by GetProperty's
  // delete flag), then give a few of them back: they go first.
  std::mt19937 rng(7);
  requests.clear();
  std::vector<Atom> deleted;
  for (int i = 0; i < kProperties; i += 3) {
    if (rng() % 2)
      requests.push_back(c_.request(X_DeleteProperty).put32(root_).put32(atoms[i]));
    else
      requests.push_back(c_.request(X_GetProperty, 1).put32(root_).put32(atoms[i]).put32(AnyPropertyType)
                             .put32(0).put32(1));
    deleted.push_back(atoms[i]);
    model.erase(std::find(model.begin(), model.end(), atoms[i]));
    value.erase(atoms[i]);
  }
  for (size_t k = 0; k < deleted.size(); k += 10) {
    requests.push_back(Change(deleted[k], 5000u + static_cast<uint32_t>(k)));
    model.insert(model.begin(), deleted[k]);
    value[deleted[k]] = 5000u + static_cast<uint32_t>(k);
  }
  ASSERT_EQ(RunAll(requests), 0);
  std::vector<Atom> expected = model;
  expected.insert(expected.end(), before.begin(), before.end());
  ASSERT_EQ(List(), expected);
  for (auto [name, v] : Values(atoms)) EXPECT_EQ(v, value.count(name) ? value[name] : ~0u) << name;

  // Rotate every property still there, in a shuffled order, both ways.
  std::vector<Atom> names = model;
  std::shuffle(names.begin(), names.end(), rng);
  ASSERT_EQ(Select(PropertyChangeMask), Success);
  for (int16_t delta : {int16_t{7}, int16_t{-1000}, int16_t{static_cast<int16_t>(names.size())}}) {
    SCOPED_TRACE(delta);
    events_.clear();
    ASSERT_EQ(ErrorOf(c_.send(Rotate(names, delta))), Success);
    const size_t n = names.size();
    const size_t shift = static_cast<size_t>((delta % static_cast<int>(n) + static_cast<int>(n)) % static_cast<int>(n));
    if (shift == 0) {
      EXPECT_TRUE(events_.empty());
    } else {
      // One PropertyNotify NewValue per name, in request order.
      ASSERT_EQ(events_.size(), n);
      for (size_t i = 0; i < n; i++) {
        EXPECT_EQ(events_[i].eventCode(), PropertyNotify);
        EXPECT_EQ(events_[i].card32(4), root_);
        EXPECT_EQ(events_[i].card32(8), names[i]) << i;
        EXPECT_EQ(events_[i].card8(16), PropertyNewValue);
      }
    }
    // The property named names[i] is now named names[i + shift].
    std::map<Atom, Atom> renamed;
    for (size_t i = 0; i < n; i++) renamed[names[i]] = names[(i + shift) % n];
    std::map<Atom, uint32_t> rotated;
    for (auto& [name, v] : value) rotated[renamed.count(name) ? renamed[name] : name] = v;
    value = rotated;
    for (Atom& a : model) a = renamed.count(a) ? renamed[a] : a;
    expected = model;
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(List(), expected);
    for (auto [name, v] : Values(names)) EXPECT_EQ(v, value[name]) << name;
  }

  // Errors come before any rename: nothing changes and no event is sent.
  std::vector<Atom> repeated = names;
  repeated[names.size() - 1] = names[0];
  std::vector<Atom> missing = names;
  missing[names.size() / 2] = deleted[1];
  std::vector<Atom> badAtom = names;
  badAtom.back() = 0x0FFFFFFF;
  struct Case {
    const char* what;
    const std::vector<Atom>& names;
    int error;
  } cases[] = {
      {"a name twice", repeated, BadMatch},
      {"a name without a property", missing, BadMatch},
      {"not an atom", badAtom, BadAtom},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    events_.clear();
    EXPECT_EQ(ErrorOf(c_.send(Rotate(c.names, 1))), c.error);
    EXPECT_TRUE(events_.empty());
    expected = model;
    expected.insert(expected.end(), before.begin(), before.end());
    EXPECT_EQ(List(), expected);
    for (auto [name, v] : Values(names)) EXPECT_EQ(v, value[name]) << name;
  }
  EXPECT_EQ(lastError_.badValue(), 0x0FFFFFFFu);

  ASSERT_EQ(Select(0), Success);
  requests.clear();
  for (Atom a : model) requests.push_back(c_.request(X_DeleteProperty).put32(root_).put32(a));
  EXPECT_EQ(RunAll(requests), 0);
  EXPECT_EQ(List(), before);
}

}  // namespace
}  // namespace hwtest
