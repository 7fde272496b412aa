// The font sizes a name may ask for: every form an XLFD name gives a size in
// (pixels, tenths of a point at the name's or the client's resolution, the
// average width, matrices in either size field), bounded more tightly for
// character sets of many glyphs, and names that are not XLFD names left to
// the library.
#include <gtest/gtest.h>

#include <string>

#include "windows/fonts/fontsize.h"

namespace {

bool Allowed(const std::string& name, double dpi = 100) {
  return fontsize::Allowed(name.data(), static_cast<int>(name.size()), dpi);
}

TEST(FontSize, NamesAreBoundedByEveryFormOfTheirSize) {
  const struct {
    const char* name;
    bool allowed;
  } cases[] = {
      // What stock clients ask for, and large faces of one-byte sets.
      {"-misc-fixed-medium-r-normal--13-120-75-75-c-60-iso8859-1", true},
      {"-*-helvetica-bold-r-normal--*-240-*-*-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--1024-*-*-*-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--1025-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--99999-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--99999999999999999999999-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--~99999-*-*-*-*-*-iso8859-1", false},
      // Point sizes: 7000 tenths at 100 dpi is 968 pixels, at 75 dpi 726.
      {"-misc-fixed-medium-r-normal--*-7000-*-*-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--*-8000-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--*-8000-75-75-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--*-120-99999-75-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--*-120-75-99999-*-*-iso8859-1", false},
      // The average width, in tenths of a pixel.
      {"-misc-fixed-medium-r-normal--13-*-*-*-c-10240-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--13-*-*-*-c-99990-iso8859-1", false},
      // Matrices: pixels, or points in the point-size field.
      {"-misc-fixed-medium-r-normal--[13 0 0 13]-*-*-*-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--[99999 0 0 99999]-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--[12 0 ~3.5 99999]-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--[1e9 0 0 1]-*-*-*-*-*-iso8859-1", false},
      {"-misc-fixed-medium-r-normal--*-[12 0 0 12]-*-*-*-*-iso8859-1", true},
      {"-misc-fixed-medium-r-normal--*-[9000 0 0 9000]-*-*-*-*-iso8859-1", false},
      // Sets of many glyphs, or any set: a tighter bound.
      {"-misc-fixed-medium-r-normal--256-*-*-*-*-*-iso10646-1", true},
      {"-misc-fixed-medium-r-normal--257-*-*-*-*-*-iso10646-1", false},
      {"-misc-fixed-medium-r-normal--1000-*-*-*-*-*-jisx0208.1983-0", false},
      {"-misc-fixed-medium-r-normal--1000-*-*-*-*-*-*-*", false},
      {"-misc-fixed-medium-r-normal--1000-*-*-*-*-*-ISO8859-15", true},
      {"-misc-fixed-medium-r-normal--1000-*-*-*-*-*-koi8-r", true},
      // Fields that a wildcard ran together: any number may be the pixel size.
      {"-misc-fixed-*-13-*-iso8859-1", true},
      {"-misc-fixed-*-99999-*", false},
      // Not XLFD names: aliases, checked when they are resolved.
      {"fixed", true},
      {"9x15bold", true},
      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Allowed(c.name), c.allowed) << c.name;
}

TEST(FontSize, APointSizeWithoutResolutionIsReadAtTheGivenOne) {
  const std::string name = "-misc-fixed-medium-r-normal--*-7000-*-*-*-*-iso8859-1";  // 700 points
  EXPECT_TRUE(Allowed(name, 100));
  EXPECT_FALSE(Allowed(name, 200));
}

}  // namespace
