// The product's Windows-side menu helper with a real Windows program: the
// program, a small Win32 one built here with MinGW-w64 and run by Debian's
// 64-bit wine in the default bottle, has a File menu; with the menu bridge
// on, that menu shows in the product's menu bar, choosing an item there
// reaches the program, opening the menu tells the program so (it updates
// an item's check mark there, which the menu bar then shows), the
// product's File > Open... brings up the program's own open dialog, and
// the program's menus leave the menu bar when it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/processes.h"
#include "support/server_harness.h"
#include "support/windows_programs.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";
constexpr char kTitle[] = "HW menu program";

// A window with a menu bar: File holds Open..., Greet and Exit. It appends
// what happens to the file beside itself (its name with .txt): "running"
// at once, "shown" once its window is, "greeted" for each Greet, "opening"
// before it shows its open dialog. Greet is checked from the first greeting
// on, set each time the program is told that File opens.
constexpr char kProgram[] = R"c(#include <commdlg.h>
enum { ID_OPEN = 101, ID_GREET = 102, ID_EXIT = 103 };
static int greeted;
static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_INITMENUPOPUP:
      CheckMenuItem((HMENU)wp, ID_GREET, MF_BYCOMMAND | (greeted ? MF_CHECKED : MF_UNCHECKED));
      return 0;
    case WM_COMMAND:
      if (LOWORD(wp) == ID_GREET) {
        greeted = 1;
        Note("greeted");
      } else if (LOWORD(wp) == ID_OPEN) {
        char file[MAX_PATH] = "";
        OPENFILENAMEA open;
        ZeroMemory(&open, sizeof open);
        open.lStructSize = sizeof open;
        open.hwndOwner = w;
        open.lpstrFile = file;
        open.nMaxFile = sizeof file;
        open.lpstrTitle = "HW program's open dialog";
        Note("opening");
        GetOpenFileNameA(&open);
      } else if (LOWORD(wp) == ID_EXIT) {
        DestroyWindow(w);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}
int WINAPI WinMain(HINSTANCE inst, HINSTANCE previous, LPSTR line, int show) {
  GetModuleFileNameA(NULL, record, sizeof record);
  strcpy(strrchr(record, '.'), ".txt");
  Note("running");
  WNDCLASSA c;
  ZeroMemory(&c, sizeof c);
  c.lpfnWndProc = Proc;
  c.hInstance = inst;
  c.lpszClassName = "HwMenuProgram";
  c.hCursor = LoadCursor(NULL, IDC_ARROW);
  c.hbrBackground = CreateSolidBrush(RGB(40, 120, 200));
  RegisterClassA(&c);
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, ID_OPEN, "&Open...\tCtrl+O");
  AppendMenuA(file, MF_STRING, ID_GREET, "&Greet");
  AppendMenuA(file, MF_SEPARATOR, 0, NULL);
  AppendMenuA(file, MF_STRING, ID_EXIT, "E&xit");
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, "&File");
  HWND w = CreateWindowA("HwMenuProgram", "HW menu program", WS_OVERLAPPEDWINDOW, 120, 120, 360, 240, NULL, bar,
                         inst, NULL);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  Note("shown");
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
)c";

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool Eventually(const std::function<bool()>& condition, int seconds = 60, int pollMs = 50) {
  return EventuallyWithin(seconds, condition, pollMs);
}

class WindowsMenuHelper : public testing::Test {
 protected:
  void SetUp() override {
    // The product's own helper and Debian's wine are what is tested.
    ExpectWineAndMinGW();
    ASSERT_FALSE(HasFailure());
    struct stat st;
    ASSERT_EQ(::stat(kHelper.c_str(), &st), 0) << "the build put no helper into the product: " << kHelper;
    ASSERT_EQ(RunCommand({"mkdir", "-p", bottles_, programs_}).exitCode(), 0);
    ASSERT_NO_FATAL_FAILURE(BuildWindowsProgram(kProgram, programs_ + "/hw_menus.c", program_, {"-lcomdlg32"}));
    // The default bottle, made as a user makes one with the product's tool.
    ASSERT_NO_FATAL_FAILURE(MakeBottleWithTheProductsTool(bottles_, dir_.path(), "Office"));
    std::ofstream(bottles_ + "/.default_bottle") << "Office\n";
  }
  void TearDown() override {
    for (pid_t pid : WineProcessesOfPrefix(prefix_)) kill(pid, SIGKILL);
  }

  ServerOptions Options() {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.env.push_back("HW_MANAGED_BOTTLE_PATH=");
    options.env.push_back("HW_MENU_BRIDGE=1");
    options.env.push_back("HW_LOG=1");
    return options;
  }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) {
    return AskControlPort(ProductControlPort(dir_.path()), fields);
  }
  // The items of the menu bar's File menu in "dump menus" (which opens it,
  // as a person's click does), without their indent.
  std::vector<std::string> FileMenu() {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& line : Ask({"dump", "menus"})) {
      const std::size_t indent = line.find_first_not_of(' ');
      if (!in) {
        in = indent == 0 && line.rfind("\"File\" ", 0) == 0;
        continue;
      }
      if (indent == 0) break;
      out.push_back(line.substr(indent));
    }
    return out;
  }
  static bool HasItem(const std::vector<std::string>& menu, const std::string& prefix) {
    return std::any_of(menu.begin(), menu.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }
  bool Viewable(const ServerHarness& server, const std::string& title) {
    return server.run({"xwininfo", "-name", title}).out.find("IsViewable") != std::string::npos;
  }

  const std::string kHelper = HW_BINARY_DIR "/Hearthway.app/Contents/SharedSupport/quillet/lib/wine/sendwndcmd.exe";
  conn_test::TempDir dir_;
  std::string bottles_ = dir_.path() + "/Library/Application Support/Quillet Pro/Bottles";
  std::string prefix_ = bottles_ + "/Office";
  std::string programs_ = dir_.path() + "/Program Files";
  std::string program_ = programs_ + "/hw_menus.exe";
  std::string record_ = programs_ + "/hw_menus.txt";
};

TEST_F(WindowsMenuHelper, TheProgramsFileMenuShowsInTheMenuBarItsItemsReachItAndOpenShowsItsDialog) {
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(AwaitProductServerStarted(ProductControlPort(dir_.path()), 60)) << server.serverOutput();
  Ask({"open", program_, "Office"});
  ASSERT_TRUE(Eventually([&] { return Contains(FileLines(record_), "shown") && Viewable(server, kTitle); }, 90))
      << "the program showed no window\n"
      << server.serverOutput();

  // Its File menu joins the product's: its items after the product's own,
  // Ctrl+O as Command-O, the separator kept, Exit left out (Quit is the
  // product's).
  std::vector<std::string> file;
  ASSERT_TRUE(Eventually([&] { return HasItem(file = FileMenu(), "\"Greet\" tag=102"); }))
      << testing::PrintToString(file) << server.serverOutput();
  EXPECT_TRUE(HasItem(file, "\"Open...\" tag=101 key=\"o\" mask=cmd")) << testing::PrintToString(file);
  EXPECT_TRUE(HasItem(file, "\"Open\u2026\"")) << "the product's own Open... stays: " << testing::PrintToString(file);
  EXPECT_FALSE(HasItem(file, "\"Exit\"")) << testing::PrintToString(file);
  EXPECT_FALSE(HasItem(file, "\"Greet\" tag=102 key=\"\" state=on")) << "not greeted yet: " << testing::PrintToString(file);

  // Chosen in the menu bar, Greet reaches the program; the next opening of
  // File tells the program, which checks Greet, and the menu bar shows it.
  Ask({"menu", "File", "Greet"});
  EXPECT_TRUE(Eventually([&] { return Contains(FileLines(record_), "greeted"); }))
      << "the program was not greeted: " << testing::PrintToString(FileLines(record_)) << server.serverOutput();
  EXPECT_TRUE(Eventually([&] { return HasItem(file = FileMenu(), "\"Greet\" tag=102 key=\"\" state=on"); }))
      << testing::PrintToString(file);

  // The product's File > Open... asks the program for its own open dialog.
  EXPECT_FALSE(Contains(FileLines(record_), "opening"));
  Ask({"menu", "File", "Open\u2026"});
  EXPECT_TRUE(Eventually([&] { return Contains(FileLines(record_), "opening"); }))
      << "the program's Open command was not given: " << testing::PrintToString(FileLines(record_))
      << server.serverOutput();
  EXPECT_TRUE(Eventually([&] { return Viewable(server, "HW program's open dialog"); }))
      << "the program's open dialog is not shown\n"
      << server.serverOutput();

  // The program ends (killed, as a crash ends it): its menus leave the
  // menu bar, and the product's own items stay.
  for (pid_t pid : WineProcessesOfPrefix(prefix_)) {
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    const std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    if (command.find("hw_menus.exe") != std::string::npos) kill(pid, SIGKILL);
  }
  // Looked at now and then only: every look opens the menus, and a
  // description that comes while one waits for its contents is merged into
  // that menu alone.
  EXPECT_TRUE(Eventually(
      [&] {
        file = FileMenu();
        return !HasItem(file, "\"Greet\"") && !HasItem(file, "\"Open...\"");
      },
      60, 700))
      << testing::PrintToString(file);
  EXPECT_TRUE(HasItem(file, "\"Open\u2026\"")) << testing::PrintToString(file);

  Ask({"quit"});
  EXPECT_TRUE(Eventually([&] { return !server.running(); })) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
