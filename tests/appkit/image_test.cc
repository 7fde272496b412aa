// Application images: scaling by area average, drawing source-over with an
// opacity, and the workspace's icons by kind of file.
#include "platform/appkit/image.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/appkit/workspace.h"
#include "platform/foundation/filemanager.h"

namespace platform {
namespace {

std::uint32_t at(const Image& image, int x, int y) { return image.argb[static_cast<std::size_t>(y) * image.width + x]; }

TEST(ImageTest, ScalingAveragesWhatEachPixelCoversWithoutTheColourOfTransparentPixels) {
  Image source = makeImage(4, 2);
  // Left half opaque red, right half: one opaque blue pixel per column
  // over a transparent green one.
  for (int y = 0; y < 2; ++y) {
    source.argb[y * 4 + 0] = source.argb[y * 4 + 1] = 0xffff0000;
    source.argb[y * 4 + 2] = source.argb[y * 4 + 3] = y == 0 ? 0xff0000ff : 0x0000ff00;
  }
  const Image half = resizedImage(source, 2, 1);
  ASSERT_EQ(half.argb.size(), 2u);
  EXPECT_EQ(at(half, 0, 0), 0xffff0000u);
  EXPECT_EQ(at(half, 1, 0), 0x800000ffu) << "half covered, and blue only";
  const Image doubled = resizedImage(source, 8, 4);
  EXPECT_EQ(at(doubled, 0, 0), 0xffff0000u);
  EXPECT_EQ(at(doubled, 7, 0), 0xff0000ffu);
  EXPECT_EQ(at(doubled, 7, 3), 0u);
  EXPECT_EQ(resizedImage(Image{}, 32, 32), Image{});
  EXPECT_EQ(resizedImage(source, 4, 2), source);
}

TEST(ImageTest, DrawingComposesSourceOverWithTheOpacityAndClips) {
  Image canvas = makeImage(4, 4);
  std::fill(canvas.argb.begin(), canvas.argb.end(), 0xff0000ffu);
  Image white = makeImage(1, 1);
  white.argb[0] = 0xffffffffu;
  drawImage(canvas, white, 2, 2, 4, 4, 0.5);  // reaches past the corner
  EXPECT_EQ(at(canvas, 0, 0), 0xff0000ffu);
  EXPECT_EQ(at(canvas, 3, 3), 0xff8080ffu) << "half white over blue";
  Image clear = makeImage(2, 2);
  drawImage(clear, white, -1, -1, 2, 2);
  EXPECT_EQ(at(clear, 0, 0), 0xffffffffu);
  EXPECT_EQ(at(clear, 1, 1), 0u);
  Image glass = makeImage(1, 1);
  glass.argb[0] = 0x80ff0000u;
  drawImage(clear, glass, 1, 1, 1, 1);
  EXPECT_EQ(at(clear, 1, 1), 0x80ff0000u) << "over nothing it stays as it was";
}

TEST(WorkspaceTest, IconsByKindOfFile) {
  PrivateTemporaryDirectory dir("workspace-test.");
  ASSERT_TRUE(dir.valid());
  const std::string bundle = dir.path() + "/Tool.app";
  ASSERT_EQ(::mkdir(bundle.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((bundle + "/Contents").c_str(), 0700), 0);
  std::ofstream(bundle + "/Contents/Info.plist") << "<plist/>";
  struct Case {
    std::string path;
    WorkspaceIconKind kind;
  };
  const Case cases[] = {
      {bundle, WorkspaceIconKind::Application},
      {dir.path(), WorkspaceIconKind::Document},
      {"/nowhere/Setup.EXE", WorkspaceIconKind::Program},
      {"/nowhere/run.bat", WorkspaceIconKind::Program},
      {"/nowhere/notes.txt", WorkspaceIconKind::Document},
      {"/nowhere.exe/notes", WorkspaceIconKind::Document},
  };
  for (const Case& c : cases) EXPECT_EQ(workspaceIconKindForFile(c.path), c.kind) << c.path;
  const Image document = iconForFile("/nowhere/notes.txt");
  EXPECT_EQ(document.width, 128);
  EXPECT_EQ(document.argb.size(), 128u * 128u);
  EXPECT_NE(document, iconForFile("/nowhere/Setup.exe"));
  EXPECT_NE(document, iconForFile(bundle));
}

}  // namespace
}  // namespace platform
