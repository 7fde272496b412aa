// The allocator's failure rules (the basic edge cases are in alloc_test.cc).
#include <cstring>

#include <gtest/gtest.h>

#include "os/os.h"

namespace {

bool FailEverything(long) { return true; }

class AllocFailureTest : public testing::Test {
 protected:
  void TearDown() override {
    SetAllocFailHookForTesting(nullptr);
    Must_have_memory = false;
  }
};

TEST_F(AllocFailureTest, PlainFormsReturnNull) {
  void* block = Xalloc(16);
  ASSERT_NE(block, nullptr);
  SetAllocFailHookForTesting(FailEverything);
  EXPECT_EQ(Xalloc(8), nullptr);
  EXPECT_EQ(Xcalloc(8), nullptr);
  EXPECT_EQ(Xstrdup("abc"), nullptr);
  EXPECT_EQ(Xrealloc(block, 64), nullptr);
  SetAllocFailHookForTesting(nullptr);
  Xfree(block);  // a failed realloc leaves the block to its owner
}

TEST_F(AllocFailureTest, FatalWhereMemoryIsRequired) {
  using Call = void (*)();
  const Call calls[] = {
      [] { XNFalloc(8); },
      [] { XNFcalloc(8); },
      [] { XNFrealloc(nullptr, 8); },
      [] { XNFstrdup("abc"); },
      [] {
        Must_have_memory = true;
        Xalloc(8);
      },
      [] {
        Must_have_memory = true;
        Xrealloc(nullptr, 8);
      },
  };
  SetAllocFailHookForTesting(FailEverything);
  for (Call call : calls) EXPECT_EXIT(call(), testing::ExitedWithCode(1), "Fatal server error:\nOut of memory\n");
}

// The fuzzing harness fails only what the server is meant to survive: the
// required forms keep their memory and the hook is not even asked.
TEST_F(AllocFailureTest, HookForThePlainFormsOnly) {
  static int asked = 0;
  SetAllocFailHookForTesting([](long) { return ++asked > 0; }, false);
  void* required[] = {XNFalloc(8), XNFcalloc(8), XNFrealloc(nullptr, 8), XNFstrdup("abc")};
  Must_have_memory = true;
  void* underMustHave = Xalloc(8);
  Must_have_memory = false;
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(Xalloc(8), nullptr);
  EXPECT_EQ(Xstrdup("abc"), nullptr);
  EXPECT_EQ(asked, 2);
  SetAllocFailHookForTesting(nullptr);
  for (void* block : required) {
    EXPECT_NE(block, nullptr);
    Xfree(block);
  }
  EXPECT_NE(underMustHave, nullptr);
  Xfree(underMustHave);
}

TEST_F(AllocFailureTest, ZeroSizesAreNeverFatal) {
  SetAllocFailHookForTesting(FailEverything);
  Must_have_memory = true;
  EXPECT_EQ(XNFalloc(0), nullptr);
  EXPECT_EQ(XNFcalloc(-1), nullptr);
  EXPECT_EQ(Xalloc(0), nullptr);
  SetAllocFailHookForTesting(nullptr);
  void* block = XNFalloc(4);
  EXPECT_EQ(XNFrealloc(block, 0), nullptr);  // frees it
}

TEST(Alloc, SizesAreRoundedUpToFour) {
  // The sanitizer reports a write past the block if the size was not rounded.
  auto* p = static_cast<unsigned char*>(Xalloc(5));
  ASSERT_NE(p, nullptr);
  p[7] = 1;
  p = static_cast<unsigned char*>(Xrealloc(p, 9));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[7], 1);
  p[11] = 2;
  Xfree(p);
}

TEST(Alloc, ReallocAndStrdupEdges) {
  void* p = Xrealloc(nullptr, 12);  // a null block allocates
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Xrealloc(p, -1), nullptr);  // refused, and p is still ours
  Xfree(p);
  Xfree(nullptr);

  EXPECT_EQ(Xstrdup(nullptr), nullptr);
  EXPECT_EQ(XNFstrdup(nullptr), nullptr);
  char* copy = Xstrdup("hearth");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "hearth");
  Xfree(copy);
}

}  // namespace
