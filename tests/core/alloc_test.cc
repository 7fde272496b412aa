#include <gtest/gtest.h>

#include "os/os.h"

TEST(Alloc, NonPositiveSizesGiveNull) {
  EXPECT_EQ(Xalloc(0), nullptr);
  EXPECT_EQ(Xalloc(-5), nullptr);
  EXPECT_EQ(XNFalloc(0), nullptr);  // not fatal
  EXPECT_EQ(Xrealloc(nullptr, -1), nullptr);
}

TEST(Alloc, ReallocToZeroFrees) {
  void* p = Xalloc(10);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Xrealloc(p, 0), nullptr);  // ASan reports a leak if not freed
}

TEST(Alloc, CallocZeroesTheRoundedSize) {
  auto* p = static_cast<unsigned char*>(Xcalloc(5));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; i++) EXPECT_EQ(p[i], 0) << i;  // 5 rounds to 8
  Xfree(p);
}

TEST(Alloc, HugeSizeFailsOrIsFatal) {
  EXPECT_EQ(Xalloc(0x7FFFFFFFFFFFFFFFL), nullptr);
  EXPECT_EXIT(XNFalloc(0x7FFFFFFFFFFFFFFFL), testing::ExitedWithCode(1), "Out of memory");
}

TEST(Alloc, ArraySizeOverflow) {
  EXPECT_EQ(XallocArraySize(4, 5), 20);
  EXPECT_EQ(XallocArraySize(0x7FFFFFFFFFFFFFFFL, 2), -1);
  EXPECT_EQ(XallocArraySize(-1, 2), -1);
}
