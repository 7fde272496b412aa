// Cursors through the wire, in both byte orders: CreateCursor from bitmaps
// and CreateGlyphCursor from the cursor font, each error with its value in
// the order the checks run, cursors shared between glyph cursors and
// windows and freed in every order (the server's sanitizers would stop it
// on a stale reference); and the stock xsetroot setting the root's cursor
// from the cursor font and from bitmap files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "proto/xproto.h"
#include "support/raw_wire_suite.h"

namespace hwtest {
namespace {

class CursorRequests : public RawWireSuite {
 protected:
  void SetUp() override {
    RawWireSuite::SetUp();
    base_ = setup_.ridBase;
  }

  int CreatePixmap(uint32_t pid, uint16_t width, uint16_t height, uint8_t depth) {
    return c().send(c().request(X_CreatePixmap, depth).put32(pid).put32(root_).put16(width).put16(height));
  }
  int CreateCursor(uint32_t cid, uint32_t source, uint32_t mask, uint16_t x, uint16_t y) {
    return c().send(c().request(X_CreateCursor)
                       .put32(cid)
                       .put32(source)
                       .put32(mask)
                       .put16(0xffff)
                       .put16(0)
                       .put16(0)
                       .put16(0)
                       .put16(0)
                       .put16(0xffff)
                       .put16(x)
                       .put16(y));
  }
  int CreateGlyphCursor(uint32_t cid, uint32_t source, uint32_t mask, uint16_t sourceChar, uint16_t maskChar) {
    return c().send(c().request(X_CreateGlyphCursor)
                       .put32(cid)
                       .put32(source)
                       .put32(mask)
                       .put16(sourceChar)
                       .put16(maskChar)
                       .put16(0)
                       .put16(0)
                       .put16(0)
                       .put16(0xffff)
                       .put16(0xffff)
                       .put16(0xffff));
  }
  int FreeCursor(uint32_t cid) { return c().send(c().request(X_FreeCursor).put32(cid)); }
  int OpenFont(uint32_t fid, const std::string& name) {
    return c().send(c().request(X_OpenFont)
                       .put32(fid)
                       .put16(static_cast<uint16_t>(name.size()))
                       .put16(0)
                       .putString(name)
                       .pad());
  }
  int CloseFont(uint32_t fid) { return c().send(c().request(X_CloseFont).put32(fid)); }
  int SetWindowCursor(uint32_t window, uint32_t cursor) {
    return c().send(c().request(X_ChangeWindowAttributes).put32(window).put32(CWCursor).put32(cursor));
  }
  int CreateWindow(uint32_t wid) {
    return c().send(c().request(X_CreateWindow, 0)
                       .put32(wid)
                       .put32(root_)
                       .put16(0)
                       .put16(0)
                       .put16(10)
                       .put16(10)
                       .put16(0)
                       .put16(InputOutput)
                       .put32(0)
                       .put32(0));
  }
  int DestroyWindow(uint32_t wid) { return c().send(c().request(X_DestroyWindow).put32(wid)); }

  int ErrorOf(int seq) { return c().errorOfSequence(static_cast<uint16_t>(seq), &lastError_); }

  uint32_t base_ = 0;
  Packet lastError_;
};

TEST_P(CursorRequests, CreateCursorChecksInOrder) {
  const uint32_t source = base_ + 1, mask = base_ + 2, wrongSize = base_ + 3, deep = base_ + 4;
  ASSERT_EQ(ErrorOf(CreatePixmap(source, 16, 10, 1)), Success);
  ASSERT_EQ(ErrorOf(CreatePixmap(mask, 16, 10, 1)), Success);
  ASSERT_EQ(ErrorOf(CreatePixmap(wrongSize, 16, 11, 1)), Success);
  ASSERT_EQ(ErrorOf(CreatePixmap(deep, 16, 10, static_cast<uint8_t>(setup_.roots[0].rootDepth))), Success);
  const uint32_t missing = base_ + 0x777, foreign = 0x1fffff, cid = base_ + 10;
  const struct {
    const char* what;
    uint32_t cid, source, mask;
    uint16_t x, y;
    int error;
    uint32_t value;  // checked for the errors that carry one
  } cases[] = {
      {"ID of another client", foreign, missing, missing, 0, 0, BadIDChoice, foreign},
      {"no source", cid, missing, missing, 0, 0, BadPixmap, missing},
      {"a window as source", cid, root_, None, 0, 0, BadPixmap, root_},
      {"no mask", cid, source, missing, 0, 0, BadPixmap, missing},
      {"deep source", cid, deep, None, 0, 0, BadMatch, 0},
      {"deep mask", cid, source, deep, 0, 0, BadMatch, 0},
      {"mask of another size", cid, source, wrongSize, 0, 0, BadMatch, 0},
      {"hot spot right of the image", cid, source, mask, 17, 0, BadMatch, 0},
      {"hot spot below the image", cid, source, mask, 0, 11, BadMatch, 0},
      {"hot spot on the far corner", cid, source, mask, 16, 10, Success, 0},
      {"no mask at all", cid + 1, source, None, 3, 4, Success, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(CreateCursor(c.cid, c.source, c.mask, c.x, c.y)), c.error) << c.what;
    if (c.error == Success || c.error == BadMatch) continue;
    EXPECT_EQ(lastError_.badValue(), c.value) << c.what;
    EXPECT_EQ(lastError_.majorOpcode(), X_CreateCursor) << c.what;
  }
  // The cursors outlive their bitmaps.
  for (uint32_t pixmap : {source, mask, wrongSize, deep}) c().send(c().request(X_FreePixmap).put32(pixmap));
  EXPECT_EQ(ErrorOf(SetWindowCursor(root_, cid)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid)), BadCursor);
  EXPECT_EQ(lastError_.badValue(), cid);
  EXPECT_EQ(ErrorOf(SetWindowCursor(root_, None)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid + 1)), Success);
  for (uint32_t id : {root_, missing, uint32_t{0}}) {
    EXPECT_EQ(ErrorOf(FreeCursor(id)), BadCursor) << id;
    EXPECT_EQ(lastError_.badValue(), id);
  }
}

TEST_P(CursorRequests, GlyphCursorChecksInOrder) {
  const uint32_t font = base_ + 20, fixed = base_ + 21, missing = base_ + 0x777, cid = base_ + 22;
  ASSERT_EQ(ErrorOf(OpenFont(font, "cursor")), Success);
  ASSERT_EQ(ErrorOf(OpenFont(fixed, "fixed")), Success);
  const struct {
    const char* what;
    uint32_t cid, source, mask;
    uint16_t sourceChar, maskChar;
    int error;
    uint32_t value;
  } cases[] = {
      {"ID of another client", 0x1fffff, missing, missing, 0, 0, BadIDChoice, 0x1fffff},
      {"no source font", cid, missing, missing, 0, 0, BadFont, missing},
      {"a window as source font", cid, root_, None, 0, 0, BadFont, root_},
      {"no mask font", cid, font, missing, 0, 0, BadFont, missing},
      {"source character past the font", cid, font, font, 0x1234, 1, BadValue, 0x1234},
      {"mask character past the font", cid, font, font, 68, 0x300, BadValue, 0x300},
      {"no mask", cid, font, None, 68, 0, Success, 0},
      {"mask from another font", cid + 1, font, fixed, 68, 'A', Success, 0},
      {"the root's own glyphs", cid + 2, font, font, 68, 69, Success, 0},
      {"the same glyphs again", cid + 3, font, font, 68, 69, Success, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf(CreateGlyphCursor(c.cid, c.source, c.mask, c.sourceChar, c.maskChar)), c.error) << c.what;
    if (c.error == Success) continue;
    EXPECT_EQ(lastError_.badValue(), c.value) << c.what;
    EXPECT_EQ(lastError_.majorOpcode(), X_CreateGlyphCursor) << c.what;
  }
  // Shared images and fonts let go in every order: the font goes first,
  // the first sharer next while a window shows the second.
  const uint32_t window = base_ + 30;
  ASSERT_EQ(ErrorOf(CreateWindow(window)), Success);
  EXPECT_EQ(ErrorOf(SetWindowCursor(window, cid + 3)), Success);
  EXPECT_EQ(ErrorOf(CloseFont(font)), Success);
  EXPECT_EQ(ErrorOf(CloseFont(fixed)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid + 2)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid + 3)), Success);
  EXPECT_EQ(ErrorOf(SetWindowCursor(root_, cid)), Success);  // a child of the root inherits it
  EXPECT_EQ(ErrorOf(FreeCursor(cid)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid + 1)), Success);
  EXPECT_EQ(ErrorOf(DestroyWindow(window)), Success);
  EXPECT_EQ(ErrorOf(SetWindowCursor(root_, None)), Success);
  // The glyphs can be shared again from a new opening of the font.
  ASSERT_EQ(ErrorOf(OpenFont(font, "cursor")), Success);
  EXPECT_EQ(ErrorOf(CreateGlyphCursor(cid, font, font, 68, 69)), Success);
  EXPECT_EQ(ErrorOf(FreeCursor(cid)), Success);
  EXPECT_EQ(ErrorOf(CloseFont(font)), Success);
}

TEST_P(CursorRequests, WrongLengths) {
  Request longCursor = c().request(X_FreeCursor).put32(base_ + 40).put32(0);
  ASSERT_TRUE(c().sendRaw(longCursor.encode(), 1));
  EXPECT_EQ(ErrorOf(static_cast<int>(c().sequence())), BadLength);
  for (uint8_t opcode : {uint8_t{X_CreateCursor}, uint8_t{X_CreateGlyphCursor}}) {
    Request shortCreate = c().request(opcode).put32(base_ + 41).put32(0).put32(0).put32(0).put32(0);
    ASSERT_TRUE(c().sendRaw(shortCreate.encode(), 1));
    EXPECT_EQ(ErrorOf(static_cast<int>(c().sequence())), BadLength) << int(opcode);
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, CursorRequests, kBothByteOrders, ByteOrderName);

// Stock clients of cursors and glyphs. xsetroot sets the root's cursor from
// the cursor font and from bitmap files it reads; the server keeps running
// through the changes.
class StockCursors : public SharedServerSuite {};

TEST_F(StockCursors, XsetrootSetsTheRootCursor) {
  char dir[] = "/tmp/hwcursorXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string source = std::string(dir) + "/arrow.xbm", mask = std::string(dir) + "/arrow-mask.xbm";
  auto write = [](const std::string& path, const char* name, unsigned char fill) {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "#define %s_width 16\n#define %s_height 16\n#define %s_x_hot 1\n#define %s_y_hot 2\n", name, name,
                 name, name);
    std::fprintf(f, "static unsigned char %s_bits[] = {\n", name);
    for (int i = 0; i < 32; i++) std::fprintf(f, "0x%02x%s", (fill + i * 7) & 0xff, i < 31 ? ", " : "};\n");
    std::fclose(f);
  };
  write(source, "arrow", 0x18);
  write(mask, "mask", 0xff);
  const std::vector<std::vector<std::string>> commands = {
      {"xsetroot", "-cursor_name", "watch"},
      {"xsetroot", "-cursor", source, mask},
      {"xsetroot", "-cursor_name", "left_ptr"},
      {"xsetroot", "-def"},
  };
  for (const auto& argv : commands) {
    const CommandResult r = server_->run(argv);
    EXPECT_EQ(r.exitCode(), 0) << argv[1] << ": " << r.describe() << "\n" << r.err;
    EXPECT_EQ(r.err, "") << argv[1];
  }
  std::remove(source.c_str());
  std::remove(mask.c_str());
  rmdir(dir);
  EXPECT_TRUE(server_->running());
}

// xfd opens "fixed", puts up its window and draws the glyph grid with
// ImageText; it runs until it is stopped, without an error on the way.
TEST_F(StockCursors, XfdShowsAFont) {
  CommandOptions options;
  options.timeoutMs = 3000;
  const CommandResult r = server_->run({"xfd", "-fn", "fixed"}, options);
  EXPECT_TRUE(r.timedOut) << r.describe() << "\n" << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(server_->running());
}

}  // namespace
}  // namespace hwtest
