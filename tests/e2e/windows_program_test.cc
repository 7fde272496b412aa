// A Windows program end to end, as a person meets it: the product runs, a
// bottle is made with the bottle tool, the program is opened in it through
// the product's launcher, the Dock's feedback lasts until it is up, its
// window shows on the desktop as a frame, a click on its button and text
// typed into its edit box reach it, documents open in the bottle's program
// for their type (or give the product's alert), and quitting the product
// ends the bottle's wine processes. The program is a small Win32 one built
// here with the MinGW-w64 compiler; Debian's 64-bit wine runs it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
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
constexpr char kTitle[] = "HW Windows program";
constexpr int kClientWidth = 320, kClientHeight = 200;
constexpr uint32_t kClientColour = 0xff2878c8;  // RGB(40, 120, 200)

// A fixed-size window with a menu, static text, a button and an edit box
// over a client area of one colour. It appends what it is given to the
// file beside itself (its name with .txt): "running" at once, where its
// client area is once shown, "clicked" for each click on the button, the
// edit box's text at each change. It shows its window only once the file
// beside it with the extension .go is there (or after a minute), so that
// the test sees it start before it shows anything.
constexpr char kProgram[] = R"c(#include <stdio.h>
enum { ID_BUTTON = 101, ID_EDIT = 102, ID_EXIT = 201 };
static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      HINSTANCE inst = ((CREATESTRUCTA*)lp)->hInstance;
      CreateWindowA("STATIC", "Hearthway runs Windows programs", WS_CHILD | WS_VISIBLE, 10, 10, 300, 20, w, NULL,
                    inst, NULL);
      CreateWindowA("BUTTON", "Click me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 40, 100, 30, w,
                    (HMENU)ID_BUTTON, inst, NULL);
      CreateWindowA("EDIT", "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, 10, 90, 200, 24, w,
                    (HMENU)ID_EDIT, inst, NULL);
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == ID_BUTTON && HIWORD(wp) == BN_CLICKED) {
        Note("clicked");
      } else if (LOWORD(wp) == ID_EDIT && HIWORD(wp) == EN_CHANGE) {
        char text[256] = "text ";
        GetWindowTextA((HWND)lp, text + 5, sizeof text - 5);
        Note(text);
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
  char go[MAX_PATH];
  strcpy(go, record);
  strcpy(strrchr(record, '.'), ".txt");
  strcpy(strrchr(go, '.'), ".go");
  Note("running");
  for (int i = 0; i < 3000 && GetFileAttributesA(go) == INVALID_FILE_ATTRIBUTES; i++) Sleep(20);
  WNDCLASSA c = {0};
  c.lpfnWndProc = Proc;
  c.hInstance = inst;
  c.lpszClassName = "HwProgram";
  c.hCursor = LoadCursor(NULL, IDC_ARROW);
  c.hbrBackground = CreateSolidBrush(RGB(40, 120, 200));
  RegisterClassA(&c);
  HMENU bar = CreateMenu(), file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, ID_EXIT, "E&xit");
  AppendMenuA(bar, MF_POPUP, (UINT_PTR)file, "&File");
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r = {0, 0, 320, 200};
  AdjustWindowRect(&r, style, TRUE);
  HWND w = CreateWindowA("HwProgram", "HW Windows program", style, 100, 100, r.right - r.left, r.bottom - r.top,
                         NULL, bar, inst, NULL);
  ShowWindow(w, SW_SHOWNORMAL);
  UpdateWindow(w);
  POINT origin = {0, 0};
  RECT client;
  ClientToScreen(w, &origin);
  GetClientRect(w, &client);
  char shown[128];
  sprintf(shown, "client %ld %ld %ld %ld", origin.x, origin.y, client.right, client.bottom);
  Note(shown);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
)c";

bool Eventually(const std::function<bool()>& condition, int seconds = 60) {
  return EventuallyWithin(seconds, condition);
}

class WindowsProgram : public testing::Test {
 protected:
  void SetUp() override {
    // Debian's wine is what the product runs programs with: a machine
    // without it fails here rather than passing unseen.
    ExpectWineAndMinGW();
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(RunCommand({"mkdir", "-p", bottles_}).exitCode(), 0);
    ASSERT_EQ(mkdir(programs_.c_str(), 0700), 0);
    ASSERT_NO_FATAL_FAILURE(BuildWindowsProgram(kProgram, programs_ + "/hw_program.c", program_));
  }
  void TearDown() override {
    // Whatever the test left running of the bottle goes with it.
    for (pid_t pid : WineProcessesOfPrefix(prefix_)) kill(pid, SIGKILL);
  }

  ServerOptions Options() {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.env.push_back("HW_MANAGED_BOTTLE_PATH=");
    options.env.push_back("HW_LOG=1");
    return options;
  }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }
  bool Started() { return AwaitProductServerStarted(control(), 60); }

  std::string Launches() {
    std::string all;
    for (const std::string& line : Ask({"dump", "state", "launches"})) all += line + "\n";
    return all;
  }
  // Whether the product's launcher runs (the application started it).
  static bool LauncherRunning() {
    char wanted[PATH_MAX];
    if (!realpath(HW_BINARY_DIR "/hwstart", wanted)) return false;
    DIR* proc = opendir("/proc");
    bool found = false;
    while (dirent* e = proc ? readdir(proc) : nullptr) {
      char exe[PATH_MAX];
      const ssize_t n = readlink(("/proc/" + std::string(e->d_name) + "/exe").c_str(), exe, sizeof exe - 1);
      if (n <= 0) continue;
      exe[n] = '\0';
      if (std::strcmp(exe, wanted) == 0 && !IsZombieOrGone(std::atoi(e->d_name))) found = true;
    }
    if (proc) closedir(proc);
    return found;
  }

  // The bottle, made as a user makes one with the product's tool.
  void MakeBottle() { MakeBottleWithTheProductsTool(bottles_, dir_.path(), "Office"); }

  // The program's own record: where its client area is, once it is shown.
  bool ClientArea(vmac::Rect* area) {
    return Eventually(
        [&] {
          for (const std::string& line : FileLines(record_)) {
            if (std::sscanf(line.c_str(), "client %d %d %d %d", &area->x, &area->y, &area->width, &area->height) == 4)
              return true;
          }
          return false;
        },
        90);
  }

  // The program's window on the desktop, a click on its button and mixed
  // case text typed into its edit box, all through the application as a
  // person's hands give them.
  void ExpectItShowsAndTakesInput(const ServerHarness& server, const vmac::Rect& client) {
    const vmac::Rect screen = PresetScreens(kPreset).at(0);
    const vmac::Rect display = PresetDisplays(kPreset).at(0);
    EXPECT_EQ(client.width, kClientWidth);
    EXPECT_EQ(client.height, kClientHeight);

    // Its top-level window is the frame's: titled, the client area and the
    // menu bar above it.
    const CommandResult info = server.run({"xwininfo", "-name", kTitle});
    EXPECT_NE(info.out.find("IsViewable"), std::string::npos) << info.out << info.err;
    int x = 0, y = 0, width = 0, height = 0;
    const auto field = [&](const char* name, int* into) {
      const auto at = info.out.find(name);
      if (at != std::string::npos) *into = std::atoi(info.out.c_str() + at + std::strlen(name));
    };
    field("Absolute upper-left X:", &x);
    field("Absolute upper-left Y:", &y);
    field("Width:", &width);
    field("Height:", &height);
    EXPECT_EQ(width, kClientWidth) << info.out;
    EXPECT_GT(height, kClientHeight) << "the menu bar above the client area: " << info.out;
    EXPECT_EQ(x, client.x);
    EXPECT_EQ(y + height, client.y + client.height) << info.out;

    // Its client area drawn in the frame: its colour away from the controls.
    const vmac::Rect open{screen.x + client.x + 230, screen.y + client.y + 20, 80, 170};
    DesktopSnapshot shot;
    EXPECT_TRUE(Eventually([&] {
      return shot.Take(dir_.path() + "/desktop", kPreset) && shot.Mostly(open, kClientColour);
    })) << "the client area's colour in the desktop's picture";
    // And its controls drawn over it: the button, and the edit box's white.
    EXPECT_LT(shot.Share({screen.x + client.x + 12, screen.y + client.y + 42, 96, 26}, kClientColour), 0.1);
    EXPECT_TRUE(shot.Mostly({screen.x + client.x + 12, screen.y + client.y + 92, 196, 20}, 0xffffffff));

    // The control port counts upwards from the main display's bottom.
    const auto at = [&](int cx, int cy) {
      return std::vector<std::string>{std::to_string(screen.x + client.x + cx),
                                      std::to_string(display.y + display.height - (screen.y + client.y + cy))};
    };
    const std::vector<std::string> button = at(60, 55), edit = at(100, 102);
    Ask({"mouse", "move", button[0], button[1]});
    Ask({"mouse", "click", button[0], button[1]});
    EXPECT_TRUE(Eventually([&] {
      const std::vector<std::string> lines = FileLines(record_);
      return std::find(lines.begin(), lines.end(), "clicked") != lines.end();
    })) << "the click on the button reached the program";

    Ask({"mouse", "move", edit[0], edit[1]});
    Ask({"mouse", "click", edit[0], edit[1]});
    // "Quillet Pro": the US layout's key codes, Shift held for the capitals.
    struct Key {
      int code;
      const char* characters;
      bool shifted;
    };
    const Key keys[] = {{12, "Q", true},  {32, "u", false}, {34, "i", false}, {37, "l", false},
                        {37, "l", false}, {14, "e", false}, {17, "t", false}, {49, " ", false},
                        {35, "P", true},  {15, "r", false}, {31, "o", false}};
    constexpr uint32_t kShift = 0x20002;  // left Shift down
    for (const Key& k : keys) {
      if (k.shifted) Ask({"flags", std::to_string(kShift)});
      Ask({"key", std::to_string(k.code), std::to_string(k.shifted ? kShift : 0), k.characters});
      if (k.shifted) Ask({"flags", "0"});
    }
    EXPECT_TRUE(Eventually([&] {
      const std::vector<std::string> lines = FileLines(record_);
      return !lines.empty() && lines.back() == "text Quillet Pro";
    })) << "the typed text reached the edit box exactly; the program saw:\n"
        << [&] {
             std::string all;
             for (const std::string& line : FileLines(record_)) all += line + "\n";
             return all;
           }();
  }

  conn_test::TempDir dir_;
  // The product's own bottle folder in the (test's) home.
  std::string bottles_ = dir_.path() + "/Library/Application Support/Quillet Pro/Bottles";
  std::string prefix_ = bottles_ + "/Office";
  std::string programs_ = dir_.path() + "/Program Files";
  std::string program_ = programs_ + "/hw_program.exe";
  std::string record_ = programs_ + "/hw_program.txt";
};

TEST_F(WindowsProgram, OpenedInItsBottleItShowsItsWindowTakesInputAndEndsWithTheProduct) {
  MakeBottle();
  ASSERT_FALSE(HasFailure());
  ServerHarness server(Options());
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Started());

  // Opened as the Finder opens a program in a bottle: the Dock's feedback
  // runs while the program starts, and ends when the launcher reports it
  // up, the launcher still running (its error output open).
  EXPECT_EQ(Launches(), "pending 0\n");
  Ask({"open", program_, "Office"});
  ASSERT_TRUE(Eventually([&] { return !FileLines(record_).empty(); }, 90)) << "the program did not start\n"
                                                                       << server.serverOutput();
  EXPECT_TRUE(HasInOrder(Launches(), {"pending 1\n", "launch ticks ", " waiting\n"})) << Launches();
  std::ofstream(programs_ + "/hw_program.go") << "go";
  vmac::Rect client;
  ASSERT_TRUE(ClientArea(&client)) << "the program showed no window\n" << server.serverOutput();
  std::string launches;
  EXPECT_TRUE(Eventually([&] { return (launches = Launches()) == "pending 0\n"; })) << launches;
  EXPECT_TRUE(LauncherRunning()) << "the feedback ended with the report, not with the launcher's end";
  ExpectItShowsAndTakesInput(server, client);

  // A document of a type the bottle has a program for opens in it.
  const std::string settings = dir_.path() + "/settings.ini";
  std::ofstream(settings) << "[Hearthway]\n";
  Ask({"open", settings, "Office"});
  std::string shown;
  EXPECT_TRUE(Eventually([&] {
    shown = server.run({"xwininfo", "-name", "settings.ini - Notepad"}).out;
    return shown.find("IsViewable") != std::string::npos;
  })) << "the bottle's program for the document shows it: "
      << shown;

  // A document no program of the bottle is associated with: the product
  // says so in its alert, and wine puts up no dialog of its own.
  const std::string document = dir_.path() + "/notes.qqqz";
  std::ofstream(document) << "notes";
  Ask({"open", document, "Office"});
  std::string alerts;
  EXPECT_TRUE(Eventually([&] {
    alerts.clear();
    for (const std::string& line : Ask({"dump", "alerts"})) alerts += line + "\n";
    return alerts.find("Quillet Pro was unable to open " + document + ".") != std::string::npos;
  })) << alerts
      << server.serverOutput();

  // Quitting the product shuts the bottle down before it ends: the program
  // and every wine process of the bottle have ended by then.
  EXPECT_FALSE(WineProcessesOfPrefix(prefix_).empty());
  Ask({"quit"});
  EXPECT_TRUE(Eventually([&] { return !server.running(); })) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  EXPECT_NE(server.serverOutput().find("Shutting down all bottles."), std::string::npos);
  EXPECT_TRUE(WineProcessesOfPrefix(prefix_).empty())
      << WineProcessesOfPrefix(prefix_).size() << " wine processes remain";
}

// The single-program build with its program in place in the default
// bottle, as a person starts it: the menu bridge it runs from the start
// waits for the display like the program, so the program's window shows,
// and the product's wine reports the launch, so the splash and the Dock's
// feedback end when it does, not at their time-out.
TEST_F(WindowsProgram, TheSingleProgramBuildShowsItsProgramAndItsFeedbackEndsWithTheWindow) {
  MakeBottle();
  ASSERT_FALSE(HasFailure());
  std::ofstream(bottles_ + "/.default_bottle") << "Office\n";
  const std::string folder = prefix_ + "/drive_c/Program Files/Marbrook/Quillet5";
  ASSERT_EQ(RunCommand({"mkdir", "-p", folder}).exitCode(), 0);
  ASSERT_EQ(RunCommand({"cp", program_, folder + "/Quillet.exe"}).exitCode(), 0);
  std::ofstream(folder + "/Quillet.go") << "go";
  const std::string record = folder + "/Quillet.txt";

  ServerOptions options = Options();
  options.binary = HW_BINARY_DIR "/HearthwayOEM.app/Contents/MacOS/hearthway";
  ServerHarness server(options);
  ASSERT_TRUE(server.start()) << server.error() << server.serverOutput();
  ASSERT_TRUE(Eventually([&] { return !FileLines(record).empty(); }, 90)) << "the program did not start\n"
                                                                      << server.serverOutput();
  // The feedback runs until the launch reports in, not to its time-out.
  std::string launches, ended;
  EXPECT_TRUE(Eventually(
      [&] {
        launches = Launches();
        return launches == "pending 0\n";
      },
      90))
      << launches;
  for (const std::string& line : Ask({"dump", "state", "launches-ended"})) ended += line + "\n";
  EXPECT_EQ(ended, "reported 1\ntimed out 0\n") << "the feedback ended with the report";
  std::string shown;
  EXPECT_TRUE(Eventually([&] {
    shown = server.run({"xwininfo", "-name", kTitle}).out;
    return shown.find("IsViewable") != std::string::npos;
  })) << "the program's window shows: "
      << shown << server.serverOutput();
  // The splash goes once no launch is pending, at the feedback's next tick.
  std::string windows;
  EXPECT_TRUE(Eventually([&] {
    windows.clear();
    for (const std::string& line : Ask({"dump", "windows"})) windows += line + "\n";
    return windows.find("title=\"Quillet Pro\" visible=yes") == std::string::npos;
  })) << "the splash has gone: " << windows;
  EXPECT_EQ(server.serverOutput().find("no driver could be loaded"), std::string::npos) << server.serverOutput();

  Ask({"quit"});
  EXPECT_TRUE(Eventually([&] { return !server.running(); })) << server.serverOutput();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
  EXPECT_TRUE(WineProcessesOfPrefix(prefix_).empty());
}

}  // namespace
}  // namespace hwtest
