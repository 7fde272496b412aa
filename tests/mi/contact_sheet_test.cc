// The contact-sheet tool writes a PNG that decodes to its grid, with the
// cases drawn where they belong: a wide horizontal line's body, a star
// whose centre is empty under the even-odd rule and filled under winding.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCell = 112;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

bool Read(const std::string& path, Image* out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out->width = static_cast<int>(image.width);
  out->height = static_cast<int>(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

int RunTool(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ContactSheet, WritesADecodablePngOfTheGrid) {
  char dir[] = "/tmp/hw-contact-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/sheet.png";
  ASSERT_EQ(RunTool(std::string(HW_CONTACT_SHEET) + " " + path), 0);
  Image sheet;
  ASSERT_TRUE(Read(path, &sheet)) << "not a valid PNG";
  EXPECT_EQ(sheet.width, 6 * kCell);
  EXPECT_EQ(sheet.height, 7 * kCell);
  constexpr uint32_t kWhite = 0xffffff, kBlack = 0;
  EXPECT_EQ(sheet.At(5, 5), kWhite);
  // Row 0, cell 1: a horizontal line 14 wide along y = 56 from x 24 to 88.
  EXPECT_EQ(sheet.At(kCell + 56, 50), kBlack);
  EXPECT_EQ(sheet.At(kCell + 56, 62), kBlack);
  EXPECT_EQ(sheet.At(kCell + 56, 64), kWhite);
  EXPECT_EQ(sheet.At(kCell + 20, 56), kWhite);  // butt cap: nothing before the start
  // Row 4: the star under each fill rule (cells 0 and 3).
  EXPECT_EQ(sheet.At(56, 4 * kCell + 60), kWhite);
  EXPECT_EQ(sheet.At(3 * kCell + 56, 4 * kCell + 60), kBlack);
  unlink(path.c_str());
  rmdir(dir);
}

TEST(ContactSheet, WithoutAnOutputItSaysHowToRunIt) {
  EXPECT_EQ(RunTool(std::string(HW_CONTACT_SHEET) + " 2>/dev/null"), 2);
  EXPECT_NE(RunTool(std::string(HW_CONTACT_SHEET) + " /nonexistent-dir/x.png 2>/dev/null"), 0);
}

}  // namespace
