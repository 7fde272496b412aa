// The general pasteboard: declaring types empties it and moves the change
// count on; text is kept per declared type. And the conversions between the
// system's strings and C strings of its default encoding.
#include <gtest/gtest.h>

#include "platform/vmac/pasteboard.h"

namespace {

class Pasteboard : public testing::Test {
 protected:
  void SetUp() override { vmac::ResetPasteboardForTest(); }
  void TearDown() override { vmac::ResetPasteboardForTest(); }
};

TEST_F(Pasteboard, DeclaringTypesEmptiesItAndCountsAChange) {
  EXPECT_EQ(vmac::PasteboardChangeCount(), 0);
  EXPECT_EQ(vmac::PasteboardString(), std::nullopt);
  EXPECT_FALSE(vmac::SetPasteboardString("undeclared"));
  EXPECT_EQ(vmac::PasteboardString(), std::nullopt);

  EXPECT_EQ(vmac::DeclarePasteboardTypes({vmac::kPasteboardStringType}), 1);
  EXPECT_TRUE(vmac::SetPasteboardString("héllo"));
  EXPECT_EQ(vmac::PasteboardString(), "héllo");
  EXPECT_EQ(vmac::PasteboardChangeCount(), 1);
  EXPECT_FALSE(vmac::SetPasteboardString("x", "image"));

  EXPECT_EQ(vmac::DeclarePasteboardTypes({"image"}), 2);
  EXPECT_EQ(vmac::PasteboardString(), std::nullopt);
}

TEST_F(Pasteboard, CStringsConvertThroughTheDefaultEncoding) {
  struct Case {
    std::string utf8, cString;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xe9"},
      {"\xe2\x82\xac 5", "? 5"},           // the euro sign is not in the encoding
      {"\xf0\x9f\x99\x82!", "?!"},          // nor is anything beyond the first plane
      {"bad \xc3", "bad ?"},                // a sequence cut short
      {"bad \x80x", "bad ?x"},              // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(vmac::LossyCString(c.utf8), c.cString) << c.utf8;
  EXPECT_EQ(vmac::StringFromCString("caf\xe9 \xff"), "caf\xc3\xa9 \xc3\xbf");
  EXPECT_EQ(vmac::LossyCString(vmac::StringFromCString("\xa0\xe9\x7f")), "\xa0\xe9\x7f");
}

}  // namespace
