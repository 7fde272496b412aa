// RECORD as people use it: the stock client library's recorder sees xlogo
// come and go with its requests and replies, a big request with its length
// and a reply written in pieces; cnee records the keys and buttons xdotool
// injects and replays them to a window that sees them again; xmacrorec2
// writes typed keys down as a macro.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <memory>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

extern char** environ;

namespace hwtest {
namespace {

// A client program of the test, started and watched by its process ID.
class Child {
 public:
  Child(const ServerHarness& server, std::vector<std::string> argv, const std::string& out = "/dev/null") {
    std::vector<std::string> env = MergedEnvironment({"DISPLAY=" + server.displayName()});
    std::vector<char*> args = Pointers(argv);
    std::vector<char*> envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status_, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Whether it has exited (reaped), without waiting.
  bool Exited() {
    if (exited_) return true;
    if (pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return exited_;
  }
  // Waits for its exit, up to a safety limit.
  bool Wait(int limitMs = 60000) {
    for (int waited = 0; waited < limitMs; waited += 20) {
      if (Exited()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int exitCode() const { return exited_ && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1; }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool exited_ = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The next event of the connection that `match` accepts, within a safety
// limit; null when none came.
EventPtr WaitForEvent(xcb_connection_t* c, const std::function<bool(const xcb_generic_event_t*)>& match,
                      int limitMs = 30000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (std::chrono::steady_clock::now() < end) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      EventPtr event(e, &std::free);
      if (match(e)) return event;
    }
    if (xcb_connection_has_error(c)) break;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    poll(&p, 1, 100);
  }
  return EventPtr(nullptr, &std::free);
}

class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/hw-record-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    if (!path_.empty()) {
      std::vector<std::string> argv = {"rm", "-rf", path_};
      RunCommand(argv);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One line of the probe's output: key=value fields.
using Fields = std::map<std::string, std::string>;
std::vector<Fields> ProbeLines(const std::string& out) {
  std::vector<Fields> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cat=", 0) != 0) continue;
    Fields f;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      const auto eq = word.find('=');
      if (eq != std::string::npos) f[word.substr(0, eq)] = word.substr(eq + 1);
    }
    lines.push_back(f);
  }
  return lines;
}
unsigned long Num(const Fields& f, const std::string& key) {
  auto it = f.find(key);
  return it == f.end() ? ~0ul : std::strtoul(it->second.c_str(), nullptr, 0);
}

TEST(RecordStock, LibraryRecorderSeesXlogoABigRequestAndAWholeReply) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  XcbClient watcher(server.display());
  ASSERT_TRUE(watcher.ok());
  ASSERT_EQ(watcher.Select(watcher.root(), XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY), 0);
  const xcb_atom_t ready = watcher.Atom("_HW_RECORD_PROBE");

  TempDir dir;
  const std::string out = dir.path() + "/probe.out";
  Child probe(server, {HW_RECORD_PROBE, "--died", "2"}, out);
  ASSERT_TRUE(probe.started());
  ASSERT_TRUE(WaitForEvent(watcher.c(), [&](const xcb_generic_event_t* e) {
    return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
           reinterpret_cast<const xcb_property_notify_event_t*>(e)->atom == ready;
  })) << "the recorder never started";

  Child xlogo(server, {"xlogo"});
  ASSERT_TRUE(xlogo.started());
  EventPtr mapped = WaitForEvent(watcher.c(), [](const xcb_generic_event_t* e) {
    return (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
  });
  ASSERT_TRUE(mapped) << "xlogo never mapped its window";
  const xcb_window_t logo = reinterpret_cast<const xcb_map_notify_event_t*>(mapped.get())->window;

  // A property too large for a 16-bit length goes as a big request; its
  // value comes back as a reply header and the data after it.
  XcbClient big(server.display());
  ASSERT_TRUE(big.ok());
  const uint32_t bigBase = xcb_get_setup(big.c())->resource_id_base;
  const xcb_window_t window = big.Window(big.root(), 0, 0, 10, 10);
  std::vector<uint8_t> value(300000);
  for (size_t i = 0; i < value.size(); i++) value[i] = static_cast<uint8_t>(i * 7);
  const xcb_void_cookie_t change = xcb_change_property_checked(big.c(), XCB_PROP_MODE_REPLACE, window,
                                                               XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                                               static_cast<uint32_t>(value.size()), value.data());
  ASSERT_EQ(big.ErrorOf(change), 0);
  xcb_get_property_reply_t* got = xcb_get_property_reply(
      big.c(), xcb_get_property(big.c(), 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 100000), nullptr);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(xcb_get_property_value_length(got), static_cast<int>(value.size()));
  std::free(got);
  big.Close();
  // xlogo is closed by the server.
  xcb_kill_client(watcher.c(), logo);
  xcb_flush(watcher.c());

  ASSERT_TRUE(probe.Wait()) << "the recorder did not see both clients die";
  EXPECT_EQ(probe.exitCode(), 0);
  const std::string text = ReadFile(out);
  EXPECT_NE(text.find("\nend\n"), std::string::npos) << text.substr(0, 2000);
  const std::vector<Fields> lines = ProbeLines(text);

  std::set<unsigned long> started, died;
  bool bigRequest = false, wholeReply = false;
  std::set<unsigned long> logoRequests;
  int logoReplies = 0;
  unsigned long logoBase = 0;
  for (const Fields& f : lines) {
    const unsigned long cat = Num(f, "cat"), base = Num(f, "base"), bytes = Num(f, "bytes");
    if (cat == 2) started.insert(base);
    if (cat == 3) died.insert(base);
    if (base != bigBase && (cat == 2 || cat == 1)) logoBase = base;
    if (base == bigBase && cat == 1 && Num(f, "op") == XCB_CHANGE_PROPERTY) {
      // The length word is back: the element is as long as it says.
      EXPECT_EQ(Num(f, "len16"), 0u);
      EXPECT_EQ(Num(f, "len32") * 4, bytes);
      EXPECT_EQ(bytes, 28 + value.size());  // the request, its length word and the value
      EXPECT_EQ(Num(f, "seq"), change.sequence);
      bigRequest = true;
    }
    if (base == bigBase && cat == 0 && Num(f, "op") == 1 && bytes > value.size()) {
      EXPECT_EQ(bytes, 32 + 4 * Num(f, "len32"));
      wholeReply = true;
    }
    if (base != bigBase && cat == 1) logoRequests.insert(Num(f, "op"));
    if (base != bigBase && cat == 0 && Num(f, "op") == 1) logoReplies++;
  }
  EXPECT_TRUE(bigRequest) << "no big ChangeProperty recorded";
  EXPECT_TRUE(wholeReply) << "no GetProperty reply recorded whole";
  ASSERT_NE(logoBase, 0u);
  EXPECT_EQ(started, (std::set<unsigned long>{bigBase, logoBase}));
  EXPECT_EQ(died, (std::set<unsigned long>{bigBase, logoBase}));
  EXPECT_TRUE(logoRequests.count(XCB_CREATE_WINDOW));
  EXPECT_TRUE(logoRequests.count(XCB_MAP_WINDOW));
  EXPECT_GT(logoReplies, 0);
}

// Watches the extension requests of clients that connect from now on:
// WaitForEnable returns once one has enabled a recording context, after
// which the server records all it is sent.
class EnableWatch {
 public:
  EnableWatch(const ServerHarness& server, XcbClient& watcher, const std::string& dir)
      : out_(dir + "/watch.out") {
    xcb_query_extension_reply_t* ext =
        xcb_query_extension_reply(watcher.c(), xcb_query_extension(watcher.c(), 6, "RECORD"), nullptr);
    if (ext) major_ = ext->major_opcode;
    std::free(ext);
    EXPECT_EQ(watcher.Select(watcher.root(), XCB_EVENT_MASK_PROPERTY_CHANGE), 0);
    const xcb_atom_t ready = watcher.Atom("_HW_RECORD_PROBE");
    probe_ = std::make_unique<Child>(server, std::vector<std::string>{HW_RECORD_PROBE, "--watch", "0"}, out_);
    ready_ = static_cast<bool>(WaitForEvent(watcher.c(), [&](const xcb_generic_event_t* e) {
      return (e->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
             reinterpret_cast<const xcb_property_notify_event_t*>(e)->atom == ready;
    }));
  }
  bool ready() const { return ready_ && major_; }
  bool WaitForEnable(int limitMs = 30000) {
    const std::string enable = "op=" + std::to_string(major_) + " b1=5 ";
    for (int waited = 0; waited < limitMs; waited += 20) {
      if (ReadFile(out_).find(enable) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::string out_;
  int major_ = 0;
  bool ready_ = false;
  std::unique_ptr<Child> probe_;
};

TEST(RecordStock, CneeRecordsInjectedInputAndReplaysIt) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  XcbClient keeper(server.display());
  ASSERT_TRUE(keeper.ok());
  TempDir dir;
  const std::string session = dir.path() + "/session.xns";
  // The data connection receives the stream (-rfdd); four events.
  EnableWatch watch(server, keeper, dir.path());
  ASSERT_TRUE(watch.ready());
  Child cnee(server, {"cnee", "--display", server.displayName(), "--record", "--mouse", "--keyboard",
                      "--record-from-data-display", "--events-to-record", "4", "--out-file", session});
  ASSERT_TRUE(cnee.started());
  ASSERT_TRUE(watch.WaitForEnable());
  EXPECT_TRUE(server.run({"xdotool", "key", "a"}).exited());
  EXPECT_TRUE(server.run({"xdotool", "click", "1"}).exited());
  ASSERT_TRUE(cnee.Wait());
  EXPECT_EQ(cnee.exitCode(), 0);
  // Device event lines: 0,type,x,y,button,keycode,...
  std::set<std::string> recorded;
  {
    std::istringstream in(ReadFile(session));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("0,", 0) != 0) continue;
      std::vector<std::string> f;
      std::istringstream parts(line);
      std::string part;
      while (std::getline(parts, part, ',')) f.push_back(part);
      if (f.size() < 6) continue;
      if (f[1] == "2" || f[1] == "3") recorded.insert(f[1] + ":key" + f[5]);
      if (f[1] == "4" || f[1] == "5") recorded.insert(f[1] + ":button" + f[4]);
    }
  }
  const std::set<std::string> wanted = {"2:key38", "3:key38", "4:button1", "5:button1"};
  EXPECT_EQ(recorded, wanted) << ReadFile(session);

  // A window under the pointer that watches keys and buttons.
  XcbClient watcher(server.display());
  ASSERT_TRUE(watcher.ok());
  const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                        XCB_EVENT_MASK_BUTTON_RELEASE;
  const xcb_screen_t* screen = watcher.screen();
  const xcb_window_t w = watcher.Window(watcher.root(), 0, 0, screen->width_in_pixels, screen->height_in_pixels, 0,
                                        XCB_CW_EVENT_MASK, {mask});
  xcb_map_window(watcher.c(), w);
  xcb_warp_pointer(watcher.c(), XCB_NONE, w, 0, 0, 0, 0, 20, 20);
  watcher.Sync();

  Child replay(server, {"cnee", "--display", server.displayName(), "--replay", "--file", session,
                        "--record-from-data-display", "--force-core-replay"});
  ASSERT_TRUE(replay.started());
  std::set<std::string> seen;
  while (seen.size() < wanted.size()) {
    EventPtr e = WaitForEvent(watcher.c(), [](const xcb_generic_event_t*) { return true; });
    if (!e) break;
    const int type = e->response_type & 0x7F;
    const auto* k = reinterpret_cast<const xcb_key_press_event_t*>(e.get());
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE)
      seen.insert(std::to_string(type) + ":key" + std::to_string(k->detail));
    if (type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE)
      seen.insert(std::to_string(type) + ":button" + std::to_string(k->detail));
  }
  EXPECT_EQ(seen, wanted);
  ASSERT_TRUE(replay.Wait());
  EXPECT_EQ(replay.exitCode(), 0);
}

TEST(RecordStock, XmacrorecWritesTypedKeysDown) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  XcbClient keeper(server.display());
  ASSERT_TRUE(keeper.ok());
  TempDir dir;
  const std::string macro = dir.path() + "/macro.txt";
  EnableWatch watch(server, keeper, dir.path());
  ASSERT_TRUE(watch.ready());
  // Escape (keycode 9) ends the recording.
  Child rec(server, {"xmacrorec2", "-k", "9"}, macro);
  ASSERT_TRUE(rec.started());
  ASSERT_TRUE(watch.WaitForEnable());
  EXPECT_TRUE(server.run({"xdotool", "key", "x", "y"}).exited());
  EXPECT_TRUE(server.run({"xdotool", "click", "1"}).exited());
  EXPECT_TRUE(server.run({"xdotool", "key", "Escape"}).exited());
  ASSERT_TRUE(rec.Wait());
  EXPECT_EQ(rec.exitCode(), 0);
  const std::string text = ReadFile(macro);
  EXPECT_TRUE(HasInOrder(text, {"KeyStrPress x", "KeyStrRelease x", "KeyStrPress y", "KeyStrRelease y"})) << text;
  EXPECT_NE(text.find("ButtonPress 1"), std::string::npos) << text;
}

}  // namespace
}  // namespace hwtest
