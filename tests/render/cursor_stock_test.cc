// Picture and animated cursors from a stock client: xsetroot names a cursor
// shape, and the client's cursor library, finding that name in a cursor
// theme written here, uploads the theme's ARGB images as pictures and makes
// cursors of them through RENDER, an animated one for a file of several
// frames. The root shows each in turn while the server steps the frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support/conn_harness.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

struct CursorImage {
  uint32_t width, height, delay;
  std::vector<uint32_t> pixels;  // premultiplied ARGB, row by row
};

void Put32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A cursor file as the client library reads it: a header, a table of
// contents, then one image chunk per frame, all in little-endian words.
std::string CursorFile(const std::vector<CursorImage>& images) {
  constexpr uint32_t kImageType = 0xfffd0002, kNominalSize = 8, kChunkHeader = 36;
  std::string out = "Xcur";
  Put32(&out, 16);
  Put32(&out, 0x10000);
  Put32(&out, static_cast<uint32_t>(images.size()));
  uint32_t position = 16 + 12 * static_cast<uint32_t>(images.size());
  for (const CursorImage& image : images) {
    Put32(&out, kImageType);
    Put32(&out, kNominalSize);
    Put32(&out, position);
    position += kChunkHeader + 4 * static_cast<uint32_t>(image.pixels.size());
  }
  for (const CursorImage& image : images) {
    for (uint32_t v : {kChunkHeader, kImageType, kNominalSize, 1u, image.width, image.height, 1u, 1u, image.delay})
      Put32(&out, v);
    for (uint32_t p : image.pixels) Put32(&out, p);
  }
  return out;
}

// An 8 x 8 image of pixels chosen by position.
CursorImage Image(uint32_t delay, uint32_t (*pixel)(int x, int y)) {
  CursorImage image{8, 8, delay, {}};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) image.pixels.push_back(pixel(x, y));
  return image;
}

class StockPictureCursors : public SharedServerSuite {};

TEST_F(StockPictureCursors, XsetrootShowsThemeCursors) {
  conn_test::TempDir dir;
  const std::string cursors = dir.path() + "/test/cursors";
  ASSERT_EQ(mkdir((dir.path() + "/test").c_str(), 0700), 0);
  ASSERT_EQ(mkdir(cursors.c_str(), 0700), 0);
  const auto twoColour = [](int x, int y) -> uint32_t { return (x + y) % 3 == 0 ? 0 : x < 4 ? 0xff000000 : 0xffffffff; };
  const auto translucent = [](int x, int y) -> uint32_t { return x == y ? 0x80404040 : 0xff000000; };
  const auto ring = [](int x, int y) -> uint32_t { return (x == 0 || y == 0 || x == 7 || y == 7) ? 0xffffffff : 0; };
  const struct {
    const char* name;
    std::vector<CursorImage> images;
  } themeCursors[] = {
      {"left_ptr", {Image(0, twoColour)}},
      {"hand2", {Image(0, translucent)}},
      {"watch", {Image(2, twoColour), Image(3, translucent), Image(1, ring)}},
  };
  for (const auto& c : themeCursors) {
    FILE* f = std::fopen((cursors + "/" + c.name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string bytes = CursorFile(c.images);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }

  CommandOptions options;
  options.env = {"XCURSOR_PATH=" + dir.path(), "XCURSOR_THEME=test"};
  for (const char* name : {"left_ptr", "hand2", "watch", "left_ptr", "watch"}) {
    const CommandResult r = server_->run({"xsetroot", "-cursor_name", name}, options);
    EXPECT_EQ(r.exitCode(), 0) << name << ": " << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.err, "") << name;
  }
  const CommandResult r = server_->run({"xsetroot", "-def"}, options);
  EXPECT_EQ(r.exitCode(), 0) << r.describe() << "\n" << r.err;
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
