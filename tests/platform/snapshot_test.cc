// Pictures of the desktop: composition by level, stacking, shape and alpha,
// the PNG they are written as, the demo desktop the tool draws, and the
// control socket through which a running process is pictured.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/vmac/control.h"
#include "platform/vmac/desktop.h"
#include "platform/vmac/display.h"
#include "platform/vmac/frame.h"
#include "platform/vmac/snapshot.h"
#include "platform/vmac/text.h"

extern char** environ;

namespace {

using vmac::kDesktopBackground;
using vmac::kMenuBarColour;

class Snapshot : public ::testing::Test {
 protected:
  void SetUp() override { vmac::ResetFramesForTest(); }

  // A frame on screen, filled with one colour and flushed whole.
  static vmac::FrameId Shown(vmac::Rect r, uint32_t argb, int level = vmac::kNormalWindowLevel) {
    vmac::FrameId id = vmac::CreateFrame(r, 32);
    Paint(id, argb, r.height);
    vmac::SetFrameLevel(id, level);
    vmac::OrderFrame(id, vmac::Order::Above, 0);
    return id;
  }

  // Fills the frame, marking and flushing only the first `rows` rows.
  static void Paint(vmac::FrameId id, uint32_t argb, int rows) {
    void* base;
    int rowBytes;
    vmac::FrameInfo info;
    vmac::GetFrameInfo(id, &info);
    vmac::LockFrame(id, &base, &rowBytes);
    for (int y = 0; y < info.bounds.height; ++y)
      std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(base) + size_t(y) * size_t(rowBytes)),
                  info.bounds.width, argb);
    vmac::Box marked{0, 0, info.bounds.width, rows};
    vmac::MarkFrame(id, &marked, 1, 0, 0);
    vmac::UnlockFrame(id, true);
  }

  static uint32_t At(int x, int y, bool cursor = false) {
    return vmac::SnapshotArea({x, y, 1, 1}, cursor).argb[0];
  }
};

TEST_F(Snapshot, FramesAreLaidOverByTheirAlpha) {
  Shown({10, 30, 10, 10}, 0xffc00000);
  Shown({15, 35, 10, 10}, 0x80000080);
  Shown({40, 30, 10, 10}, 0x00ffffff);  // alpha cleared: the desktop shows
  EXPECT_EQ(At(12, 32), 0xffc00000u);
  EXPECT_EQ(At(17, 37), 0xff600080u) << "half-transparent blue over red";
  EXPECT_EQ(At(22, 42), 0xff1d37d2u) << "half-transparent blue over the desktop";
  EXPECT_EQ(At(42, 32), kDesktopBackground);
  EXPECT_EQ(vmac::Over(0x80ffffff, 0xff000000), 0xff808080u) << "colour clamped to its alpha";
}

TEST_F(Snapshot, UnflushedDrawingIsNotOnScreen) {
  vmac::FrameId id = vmac::CreateFrame({100, 100, 10, 10}, 32);
  vmac::OrderFrame(id, vmac::Order::Above, 0);
  Paint(id, 0xffffffff, 4);
  EXPECT_EQ(At(105, 102), 0xffffffffu);
  EXPECT_EQ(At(105, 106), kDesktopBackground) << "drawn, never flushed: the front image is still clear";
}

TEST_F(Snapshot, ShapesLevelsAndTheMenuBar) {
  vmac::FrameId below = Shown({200, 10, 50, 50}, 0xff00ff00);
  vmac::FrameId shaped = Shown({200, 10, 50, 50}, 0xffff0000);
  std::vector<vmac::Box> band{{0, 20, 50, 30}};
  vmac::SetFrameShape(shaped, &band, 0, 0);
  EXPECT_EQ(At(210, 35), 0xffff0000u) << "inside the shape";
  EXPECT_EQ(At(210, 45), 0xff00ff00u) << "outside the shape: the frame beneath";
  EXPECT_EQ(At(210, 15), kMenuBarColour) << "normal windows are beneath the menu bar";
  vmac::SetFrameLevel(below, vmac::kMainMenuWindowLevel + 1);
  EXPECT_EQ(At(210, 15), 0xff00ff00u) << "windows above the menu bar's level cover it";
  EXPECT_EQ(At(210, 35), 0xff00ff00u) << "a higher level is in front whatever the order";
  vmac::OrderFrame(below, vmac::Order::Out, 0);
  EXPECT_EQ(At(210, 45), kDesktopBackground);
  vmac::AddApplicationWindow({300, 100, 5, 5}, 0xff123456);
  EXPECT_EQ(At(302, 102), 0xff123456u) << "the application's own windows are pictured too";
}

// How many pixels of the area differ from a colour.
int PixelsOtherThan(vmac::Rect area, uint32_t colour) {
  vmac::Image image = vmac::SnapshotArea(area, false);
  return int(std::count_if(image.argb.begin(), image.argb.end(), [&](uint32_t p) { return p != colour; }));
}

TEST_F(Snapshot, TheMenuBarShowsTheApplicationsTitles) {
  ASSERT_TRUE(vmac::TextAvailable()) << "the font of scripts/deps.txt";
  vmac::Rect main = vmac::DisplayBounds(vmac::MainDisplay());
  vmac::Rect bar{main.x, main.y, main.width, vmac::MenuBarHeight()};
  vmac::Rect below{main.x, main.y + bar.height, main.width, 40};
  EXPECT_EQ(PixelsOtherThan(bar, kMenuBarColour), 0);
  vmac::SetMenuBarTitles({"Quillet Pro", "File", "Edit", "Window"});
  int inked = PixelsOtherThan(bar, kMenuBarColour);
  EXPECT_GT(inked, 100) << "the titles' text";
  EXPECT_EQ(PixelsOtherThan(below, kDesktopBackground), 0) << "the text stays inside the bar";
  EXPECT_GT(vmac::MeasureText("Quillet Pro", {13, true}), vmac::MeasureText("Quillet Pro", {13, false}))
      << "the application's own title is bold";
  vmac::SetMenuBarTitles({});
  EXPECT_EQ(PixelsOtherThan(bar, kMenuBarColour), 0);
}

TEST_F(Snapshot, TheDockShowsTheApplicationsIcon) {
  vmac::Rect main = vmac::DisplayBounds(vmac::MainDisplay());
  const int cx = main.x + main.width / 2, cy = main.y + main.height - 4 - 32;
  EXPECT_EQ(At(cx, cy), kDesktopBackground) << "no icon, no Dock";
  vmac::IconImage icon{128, 128, std::vector<uint32_t>(128 * 128, 0xffcc2200)};
  icon.argb[0] = 0xff00ff00;  // the top-left corner lands top-left in the Dock
  vmac::SetDockIcon(icon);
  EXPECT_EQ(vmac::DockIcon(), icon);
  EXPECT_EQ(At(cx, cy), 0xffcc2200u);
  EXPECT_EQ(At(cx - 28, cy - 28), 0xff00ff00u);
  vmac::FrameId over = Shown({cx - 50, cy - 50, 100, 100}, 0xff0000ffu);
  EXPECT_EQ(At(cx, cy), 0xffcc2200u) << "the Dock is above the windows";
  vmac::DestroyFrame(over);
  vmac::SetDockIcon({});
  EXPECT_EQ(At(cx, cy), kDesktopBackground);
  vmac::SetDockIcon({4, 4, {1, 2}});  // fewer pixels than its size: no icon
  EXPECT_EQ(vmac::DockIcon(), vmac::IconImage{});
}

TEST_F(Snapshot, ApplicationWindowsShowTheirTitleTextAndButtons) {
  const vmac::Rect r{300, 200, 320, 150};
  vmac::WindowNumber n = vmac::AddApplicationWindow(r, 0xffffffff);
  EXPECT_EQ(PixelsOtherThan(r, 0xffffffff), 0);
  vmac::ApplicationWindowContent content{true, "Quit X server?", {"Quitting the X server will terminate", "any running programs."},
                                         {"Quit", "Cancel"}};
  vmac::SetApplicationWindowContent(n, content);
  vmac::ApplicationWindowContent back;
  ASSERT_TRUE(vmac::ApplicationWindowContentOf(n, &back));
  EXPECT_EQ(back, content);
  EXPECT_NE(At(r.x + 1, r.y + 1), 0xffffffffu) << "the title bar";
  EXPECT_GT(PixelsOtherThan({r.x, r.y + 22, r.width, 50}, 0xffffffff), 100) << "the lines of text";
  // The default button is the rightmost, filled with the default colour.
  const int quitWidth = vmac::MeasureText("Quit", {}) + 24;
  EXPECT_EQ(At(r.x + r.width - 16 - quitWidth + 3, r.y + r.height - 34 + 3), 0xff3478f6u);
  EXPECT_TRUE(vmac::SetApplicationWindowLook(n, {0, 300, 10, 10}, 0xffffffff));
  EXPECT_EQ(At(302, 202), kDesktopBackground) << "moved away";
  EXPECT_FALSE(vmac::ApplicationWindowContentOf(12345, &back));
}

TEST(Text, LinesOfAnyBytes) {
  ASSERT_TRUE(vmac::TextAvailable());
  vmac::TextBitmap t = vmac::RenderText("Hello", {});
  EXPECT_GT(t.width, 20);
  EXPECT_GT(t.height, 10);
  EXPECT_EQ(t.coverage.size(), size_t(t.width) * size_t(t.height));
  EXPECT_TRUE(std::any_of(t.coverage.begin(), t.coverage.end(), [](uint8_t c) { return c > 128; }));
  EXPECT_EQ(vmac::MeasureText("Hello", {}), t.width);
  EXPECT_GT(vmac::MeasureText("Hello", {26}), t.width);
  EXPECT_EQ(vmac::RenderText("", {}).width, 0);
  EXPECT_GT(vmac::RenderText("\xff\xc3 broken \xe2\x96", {}).width, 0) << "malformed UTF-8 is drawn byte by byte";
  EXPECT_GT(vmac::MeasureText("caf\xc3\xa9 \xe2\x96\xb9", {}), 0);
}

TEST_F(Snapshot, TheCursorOnlyWhenAskedAndShown) {
  vmac::SetCursorImage({2, 2, 1, 1, {0xffff0000, 0xffff0000, 0xffff0000, 0x80000000}});
  vmac::WarpPointer({500, 500});
  EXPECT_EQ(At(499, 499), kDesktopBackground);
  EXPECT_EQ(At(499, 499, true), 0xffff0000u) << "the hot spot is at the pointer";
  EXPECT_EQ(At(500, 500, true), vmac::Over(0x80000000, kDesktopBackground));
  vmac::HideCursor();
  EXPECT_EQ(At(499, 499, true), kDesktopBackground);
}

TEST_F(Snapshot, DisplaysAndTheDesktop) {
  ASSERT_TRUE(vmac::SelectPreset("left-lower"));
  vmac::Image desktop = vmac::SnapshotDesktop(false);
  EXPECT_EQ(desktop.width, 1024 + 1440);
  EXPECT_EQ(desktop.height, 300 + 768);
  EXPECT_EQ(desktop.At(0, 0), vmac::kOutsideDisplays) << "above the lower left display";
  EXPECT_EQ(desktop.At(0, 300), kDesktopBackground);
  EXPECT_EQ(desktop.At(1024, 0), kMenuBarColour);
  vmac::Image left = vmac::SnapshotDisplay(vmac::ActiveDisplays()[1], false);
  EXPECT_EQ(left.width, 1024);
  EXPECT_EQ(left.height, 768);
}

TEST_F(Snapshot, PngRoundTrip) {
  vmac::Image image{3, 2, {0xff000000, 0xffffffff, 0xff123456, 0xff654321, 0xff00ff00, 0xff0000ff}};
  std::vector<uint8_t> png;
  ASSERT_TRUE(vmac::EncodePng(image, &png));
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  vmac::Image back;
  ASSERT_TRUE(vmac::DecodePng(png, &back));
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.argb, image.argb);
  png.resize(png.size() / 2);
  EXPECT_FALSE(vmac::DecodePng(png, &back)) << "a cut PNG is refused, not read past";
}

// A private directory for the test's files, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/vmac-XXXXXX";
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  ~TempDir() {
    for (const std::string& f : files_) unlink(f.c_str());
    rmdir(path_.c_str());
  }
  std::string File(const std::string& name) {
    files_.push_back(path_ + "/" + name);
    return files_.back();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<std::string> files_;
};

int RunTool(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

vmac::Image ReadPng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vmac::Image image;
  EXPECT_TRUE(vmac::DecodePng(bytes, &image)) << path;
  return image;
}

TEST_F(Snapshot, TheToolDrawsTheDemoDesktop) {
  TempDir dir;
  std::string out = dir.File("demo.png");
  ASSERT_EQ(RunTool({HW_VMAC_SNAPSHOT, "--demo", out}), 0);
  vmac::Image demo = ReadPng(out);
  ASSERT_EQ(demo.width, 1440 + 1280);
  ASSERT_EQ(demo.height, 1024);
  struct Expect {
    int x, y;
    uint32_t argb;
    const char* what;
  };
  const Expect expected[] = {
      {150, 150, 0xffc00000, "the red frame"},
      {350, 250, 0xff600080, "half-transparent blue stacked over red"},
      {600, 450, 0xff1d37d2, "half-transparent blue over the desktop"},
      {1650, 150, 0xff00a000, "the L-shaped frame, in its shape"},
      {1800, 300, kDesktopBackground, "the L-shaped frame, outside its shape"},
      {1350, 700, kDesktopBackground, "alpha cleared: the desktop shows through"},
      {1500, 700, 0xff808080, "the frame across both displays, on the second"},
      {1420, 700, kDesktopBackground, "its cleared half on the first"},
      {1050, 10, kMenuBarColour, "the menu bar over a normal frame"},
      {1050, 50, 0xff0000ff, "the frame beneath the menu bar"},
      {750, 520, 0xffffffff, "the flushed half"},
      {750, 580, kDesktopBackground, "the half never flushed"},
      {100, 950, vmac::kOutsideDisplays, "below the shorter display"},
      {825, 300, 0xffffffff, "the application's alert"},
      {700, 880, 0xff2a7f3f, "the application's Dock icon"},
  };
  for (const Expect& e : expected) EXPECT_EQ(demo.At(e.x, e.y), e.argb) << e.what;
}

TEST_F(Snapshot, TheControlSocketPicturesARunningDesktop) {
  TempDir dir;
  std::string socketPath = dir.File("control"), out = dir.File("served.png"), cursorOut = dir.File("cursor.png");
  std::string error;
  ASSERT_TRUE(vmac::StartControlServer(socketPath, &error)) << error;
  struct stat st;
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Shown({10, 30, 20, 20}, 0xff00ff00);
  std::vector<uint8_t> png;
  ASSERT_TRUE(vmac::RequestSnapshot(socketPath, "snapshot display 0", &png, &error)) << error;
  vmac::Image served;
  ASSERT_TRUE(vmac::DecodePng(png, &served));
  EXPECT_EQ(served.argb, vmac::SnapshotDisplay(vmac::MainDisplay(), false).argb);
  EXPECT_FALSE(vmac::RequestSnapshot(socketPath, "rm -rf /", &png, &error));
  EXPECT_EQ(error, "ERR unknown request");
  EXPECT_FALSE(vmac::RequestSnapshot(socketPath, "snapshot display 9", &png, &error));

  // The tool asks, and it is the tool that writes the file.
  vmac::SetCursorImage({1, 1, 0, 0, {0xffff00ff}});
  vmac::WarpPointer({15, 40});
  ASSERT_EQ(RunTool({HW_VMAC_SNAPSHOT, socketPath, out}), 0);
  ASSERT_EQ(RunTool({HW_VMAC_SNAPSHOT, socketPath, cursorOut, "cursor"}), 0);
  EXPECT_EQ(ReadPng(out).At(15, 40), 0xff00ff00u);
  EXPECT_EQ(ReadPng(cursorOut).At(15, 40), 0xffff00ffu);
  vmac::StopControlServer();
  EXPECT_NE(lstat(socketPath.c_str(), &st), 0) << "the socket goes with the server";
  EXPECT_NE(RunTool({HW_VMAC_SNAPSHOT, socketPath, out}), 0);

  // A path held by something else is not taken over: a file, or a socket
  // another process serves (a second server given the same path).
  std::string plain = dir.File("plain");
  std::ofstream(plain) << "x";
  EXPECT_FALSE(vmac::StartControlServer(plain, &error));
  std::string busy = dir.File("busy");
  int other = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, busy.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(other, 1), 0);
  EXPECT_FALSE(vmac::StartControlServer(busy, &error));
  EXPECT_EQ(error, "another process serves there");
  EXPECT_EQ(lstat(busy.c_str(), &st), 0) << "and its socket is left alone";
  close(other);
  EXPECT_TRUE(vmac::StartControlServer(busy, &error)) << "a socket nobody serves is taken over: " << error;
  vmac::StopControlServer();
}

// Only the same user is answered. The socket's mode alone would keep others
// out; opened up here, the peer's credentials still refuse them.
TEST_F(Snapshot, TheControlSocketAnswersOnlyItsOwnUser) {
  if (getuid() != 0) GTEST_SKIP() << "needs to become another user";
  TempDir dir;
  std::string socketPath = dir.File("control"), error;
  ASSERT_TRUE(vmac::StartControlServer(socketPath, &error)) << error;
  chmod(dir.path().c_str(), 0711);
  chmod(socketPath.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    std::vector<uint8_t> png;
    std::string refusal;
    bool ok = setgid(65534) == 0 && setuid(65534) == 0 &&
              !vmac::RequestSnapshot(socketPath, "snapshot", &png, &refusal) && refusal == "ERR not yours";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user was answered";
  std::vector<uint8_t> png;
  EXPECT_TRUE(vmac::RequestSnapshot(socketPath, "snapshot", &png, &error)) << error;
  vmac::StopControlServer();
}

}  // namespace
