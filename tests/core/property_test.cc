// The property list of one window, changed the way the requests and server
// code change it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "os/os.h"
#include "windows/properties/property.h"
#include "proto/xproto.h"
#include "windows/events/events.h"
#include "windows/tree/window.h"

namespace {

class PropertyList : public testing::Test {
 protected:
  void SetUp() override {
    InitEvents();
    window_ = static_cast<WindowPtr>(Xcalloc(sizeof(WindowRecord)));
    window_->optional = static_cast<WindowOptPtr>(Xcalloc(sizeof(WindowOptRec)));
    window_->drawable.id = 0x200001;
  }
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    DeleteAllWindowProperties(window_);
    Xfree(window_->optional);
    Xfree(window_);
  }

  int Set(int mode, Atom name, const std::string& bytes, Atom type = XA_STRING, int format = 8) {
    return ChangeWindowProperty(window_, name, type, format, mode, bytes.size() / (format / 8), bytes.data(), true);
  }
  std::string Value(Atom name) {
    PropertyPtr p = FindWindowProperty(window_, name);
    if (!p) return "<none>";
    return std::string(static_cast<const char*>(p->data), p->size * (p->format / 8));
  }
  std::vector<Atom> Names() {
    std::vector<Atom> names;
    for (PropertyPtr p = window_->optional->userProps; p; p = p->next) names.push_back(p->propertyName);
    return names;
  }

  WindowPtr window_ = nullptr;
};

TEST_F(PropertyList, ReplacePrependAppend) {
  EXPECT_EQ(Set(PropModeReplace, 100, "bc"), Success);
  EXPECT_EQ(Set(PropModePrepend, 100, "a"), Success);
  EXPECT_EQ(Set(PropModeAppend, 100, "de"), Success);
  EXPECT_EQ(Value(100), "abcde");
  EXPECT_EQ(FindWindowProperty(window_, 100)->size, 5u);
  EXPECT_EQ(Set(PropModeReplace, 100, ""), Success);
  EXPECT_EQ(Value(100), "");
  EXPECT_EQ(FindWindowProperty(window_, 100)->data, nullptr);
  EXPECT_EQ(Set(PropModeReplace, 100, "xyzw", XA_INTEGER, 32), Success);
  PropertyPtr p = FindWindowProperty(window_, 100);
  EXPECT_EQ(p->format, 32);
  EXPECT_EQ(p->type, XA_INTEGER);
  EXPECT_EQ(p->size, 1u);
}

TEST_F(PropertyList, AppendAndPrependKeepFormatAndType) {
  ASSERT_EQ(Set(PropModeReplace, 100, "ab"), Success);
  EXPECT_EQ(Set(PropModeAppend, 100, "cd", XA_STRING, 16), BadMatch);
  EXPECT_EQ(Set(PropModePrepend, 100, "cd", XA_ATOM, 8), BadMatch);
  EXPECT_EQ(Value(100), "ab");
  // Zero items onto a missing property make an empty one.
  EXPECT_EQ(Set(PropModeAppend, 101, "", XA_ATOM, 32), Success);
  PropertyPtr p = FindWindowProperty(window_, 101);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->size, 0u);
  EXPECT_EQ(p->format, 32);
  EXPECT_EQ(p->type, XA_ATOM);
}

TEST_F(PropertyList, NewestFirstAndDeletion) {
  Set(PropModeReplace, 1, "a");
  Set(PropModeReplace, 2, "b");
  Set(PropModeReplace, 3, "c");
  EXPECT_EQ(Names(), (std::vector<Atom>{3, 2, 1}));
  EXPECT_EQ(DeleteProperty(window_, 2), Success);
  EXPECT_EQ(Names(), (std::vector<Atom>{3, 1}));
  EXPECT_EQ(DeleteProperty(window_, 2), Success);
  EXPECT_EQ(DeleteProperty(window_, 3), Success);
  EXPECT_EQ(DeleteProperty(window_, 1), Success);
  EXPECT_TRUE(Names().empty());
}

// No property grows past the cap; the check comes before any copying, so
// the data pointer is not read.
TEST_F(PropertyList, SizeCapGivesBadAlloc) {
  const uint64_t capItems32 = MAX_PROPERTY_BYTES / 4;
  const char dummy[4] = {};
  EXPECT_EQ(ChangeWindowProperty(window_, 100, XA_INTEGER, 32, PropModeReplace, capItems32 + 1, dummy, true),
            BadAlloc);
  EXPECT_EQ(FindWindowProperty(window_, 100), nullptr);
  ASSERT_EQ(Set(PropModeReplace, 100, "abcd", XA_INTEGER, 32), Success);
  EXPECT_EQ(ChangeWindowProperty(window_, 100, XA_INTEGER, 32, PropModeAppend, capItems32, dummy, true), BadAlloc);
  EXPECT_EQ(ChangeWindowProperty(window_, 100, XA_INTEGER, 32, PropModePrepend, capItems32, dummy, true), BadAlloc);
  EXPECT_EQ(ChangeWindowProperty(window_, 100, XA_INTEGER, 32, PropModeReplace, 0xFFFFFFFFul, dummy, true),
            BadAlloc);
  EXPECT_EQ(Value(100), "abcd");
}

// Memory shortage leaves the property as it was, or absent.
TEST_F(PropertyList, AllocationFailureChangesNothing) {
  ASSERT_EQ(Set(PropModeReplace, 100, "abcd"), Success);
  SetAllocFailHookForTesting([](long) { return true; });
  EXPECT_EQ(Set(PropModeReplace, 100, "a longer value"), BadAlloc);
  EXPECT_EQ(Set(PropModeAppend, 100, "more"), BadAlloc);
  EXPECT_EQ(Set(PropModePrepend, 100, "more"), BadAlloc);
  EXPECT_EQ(Set(PropModeReplace, 101, "new"), BadAlloc);
  SetAllocFailHookForTesting(nullptr);
  EXPECT_EQ(Value(100), "abcd");
  EXPECT_EQ(FindWindowProperty(window_, 101), nullptr);
  EXPECT_EQ(Names(), (std::vector<Atom>{100}));
}

// A change whose items stay with a proxy needs a tag; without one the
// change fails and leaves nothing behind.
TEST_F(PropertyList, ChangeWithoutDataNeedsATag) {
  EXPECT_EQ(LbxChangeWindowProperty(nullptr, window_, 100, XA_STRING, 8, PropModeReplace, 4, false, nullptr, true,
                                    nullptr),
            BadAlloc);
  EXPECT_EQ(FindWindowProperty(window_, 100), nullptr);
  ASSERT_EQ(Set(PropModeReplace, 100, "abcd"), Success);
  EXPECT_EQ(LbxChangeWindowProperty(nullptr, window_, 100, XA_STRING, 8, PropModeAppend, 4, false, nullptr, true,
                                    nullptr),
            BadAlloc);
  EXPECT_EQ(Value(100), "abcd");
}

TEST_F(PropertyList, DeleteAllFreesEverything) {
  for (Atom a = 1; a <= 50; a++) Set(PropModeReplace, a, std::string(a, 'x'));
  DeleteAllWindowProperties(window_);
  EXPECT_EQ(window_->optional->userProps, nullptr);
}

// A window's list through thousands of additions, replacements and
// deletions, growing past and shrinking below the size at which look-ups
// stop walking the list: the order (newest first) and every look-up, hit
// and miss, agree with a plain model after each step.
TEST_F(PropertyList, ManyPropertiesMatchAPlainModel) {
  std::vector<Atom> model;  // newest first
  std::mt19937 rng(11);
  auto check = [&](const char* phase, int step) {
    ASSERT_EQ(Names(), model) << phase << " " << step;
    for (Atom a : model) ASSERT_NE(FindWindowProperty(window_, a), nullptr) << a;
    for (Atom a : model) ASSERT_EQ(FindWindowProperty(window_, a)->propertyName, a);
    ASSERT_EQ(Value(model.empty() ? 1 : model.front()), model.empty() ? "<none>" : std::to_string(model.front()));
  };
  auto absent = [&](Atom a) { return std::find(model.begin(), model.end(), a) == model.end(); };
  // Grow to 3000 with a deletion now and then; check often while small.
  for (int step = 0; step < 4000; step++) {
    Atom a = 1 + rng() % 3500;
    if (rng() % 4 == 0 && !model.empty()) {
      Atom victim = model[rng() % model.size()];
      ASSERT_EQ(DeleteProperty(window_, victim), Success);
      model.erase(std::find(model.begin(), model.end(), victim));
    } else {
      ASSERT_EQ(Set(PropModeReplace, a, std::to_string(a)), Success);
      if (absent(a)) model.insert(model.begin(), a);  // a replacement keeps its place
    }
    if (model.size() < 64 || step % 500 == 0) {
      ASSERT_NO_FATAL_FAILURE(check("growing", step));
    }
  }
  for (Atom a = 1; a <= 3600; a++)
    ASSERT_EQ(FindWindowProperty(window_, a) != nullptr, !absent(a)) << a;
  // Then delete everything, oldest, newest and middle ones in turn.
  for (int step = 0; !model.empty(); step++) {
    size_t at = step % 3 == 0 ? model.size() - 1 : step % 3 == 1 ? 0 : model.size() / 2;
    ASSERT_EQ(DeleteProperty(window_, model[at]), Success);
    model.erase(model.begin() + static_cast<long>(at));
    if (model.size() < 64 || step % 500 == 0) {
      ASSERT_NO_FATAL_FAILURE(check("shrinking", step));
    }
  }
  EXPECT_EQ(FindWindowProperty(window_, 1), nullptr);
}

// Without memory for its index a window with many properties goes on with
// its list alone, and gets the index once memory is back.
TEST_F(PropertyList, ManyPropertiesWithoutMemoryForTheIndex) {
  // Every block of a size no property or datum of this test uses fails.
  SetAllocFailHookForTesting([](long size) { return size >= 256; });
  for (Atom a = 1; a <= 200; a++) ASSERT_EQ(Set(PropModeReplace, a, std::to_string(a)), Success);
  for (Atom a = 1; a <= 200; a++) ASSERT_EQ(Value(a), std::to_string(a));
  EXPECT_EQ(FindWindowProperty(window_, 201), nullptr);
  SetAllocFailHookForTesting(nullptr);
  for (Atom a = 201; a <= 300; a++) ASSERT_EQ(Set(PropModeReplace, a, std::to_string(a)), Success);
  for (Atom a = 1; a <= 300; a += 7) ASSERT_EQ(DeleteProperty(window_, a), Success);
  for (Atom a = 1; a <= 301; a++) ASSERT_EQ(Value(a), a % 7 == 1 || a == 301 ? "<none>" : std::to_string(a)) << a;
  std::vector<Atom> names = Names();
  ASSERT_EQ(names.size(), 300u - 43u);
  EXPECT_EQ(names.front(), 300u);
  EXPECT_EQ(names.back(), 2u);
}

}  // namespace
