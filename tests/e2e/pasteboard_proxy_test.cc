// The X tree's pasteboard proxy in the product: copies made by X clients
// reach the system's pasteboard (read back through the control port), and
// what a program of the system copies is pasted by X clients, text and
// pictures, large values included; owners and requestors that misbehave
// leave it working.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/defaults.h"
#include "platform/vmac/pasteboard_service.h"
#include "support/conn_harness.h"
#include "support/desktop_snapshot.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

constexpr char kPreset[] = "single";
constexpr char kDomain[] = "com.quillet.QuilletPro";

// The control port's escapes undone (see escapedAnswerText).
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// Text of every kind a copy carries: lines, tabs, quotes, backslashes and
// characters beyond ISO 8859-1, repeated to `size` bytes.
std::string MixedText(size_t size) {
  const std::string line = "line\twith \"quotes\", a \\ and caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\xe6\x9c\xac\n";
  std::string text;
  for (size_t n = 0; text.size() < size; n++) text += std::to_string(n) + " " + line;
  return text;
}

// Waits for the condition (a safety limit, not a timing).
bool Eventually(const std::function<bool()>& condition, int tries = 800) {
  for (int i = 0; i < tries; i++) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return condition();
}

class PasteboardProxy : public testing::Test {
 protected:
  ServerOptions Options() {
    ServerOptions options = ProductServerOptions(kPreset, dir_.path());
    options.env.push_back(std::string(vmac::kPasteboardServiceVariable) + "=" + Service());
    return options;
  }
  std::string Service() const { return dir_.path() + "/pasteboard"; }
  std::string control() const { return ProductControlPort(dir_.path()); }
  std::vector<std::string> Ask(const std::vector<std::string>& fields) { return AskControlPort(control(), fields); }

  // The product up, with its proxy listening (it names its window last).
  void Start() {
    server_ = std::make_unique<ServerHarness>(Options());
    ASSERT_TRUE(server_->start()) << server_->error() << server_->serverOutput();
    ASSERT_TRUE(AwaitProductServerStarted(control()));
    ASSERT_TRUE(Eventually([&] { return server_->run({"xwininfo", "-name", "xpbproxy"}).exitCode() == 0; }))
        << server_->serverOutput();
  }

  void TearDown() override {
    if (!server_) return;
    Ask({"quit"});
    EXPECT_TRUE(Eventually([&] { return !server_->running(); })) << server_->serverOutput();
    EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
  }

  // The pasteboard as the control port shows it.
  struct Shown {
    int count = -1;
    std::optional<std::string> text, png;
    std::vector<std::string> types;
  };
  Shown Pasteboard() {
    Shown shown;
    for (const std::string& line : Ask({"dump", "pasteboard"})) {
      if (line.rfind("count ", 0) == 0) shown.count = std::atoi(line.c_str() + 6);
      if (line.rfind("type ", 0) == 0) shown.types.push_back(line.substr(5));
      if (line.rfind("string \"", 0) == 0) shown.text = Unescaped(line.substr(8, line.size() - 9));
      if (line.rfind("png ", 0) == 0) shown.png = line.substr(4);
    }
    return shown;
  }
  bool PasteboardHoldsText(const std::string& text) { return Pasteboard().text == text; }

  // A program of the system copies; the proxy then owns CLIPBOARD, which
  // also ends an xclip that served it.
  void SystemCopies(const std::string& text) {
    Ask({"pasteboard", "string", text});
    ASSERT_TRUE(Eventually([&] { return Paste("UTF8_STRING").out == text; })) << Logs();
  }

  // The product's output, and that of a proxy of the test's own.
  std::string Logs() {
    std::string logs = server_->serverOutput();
    if (second_) logs += "\nthe second proxy's output:\n" + second_->output();
    return logs;
  }

  CommandResult Paste(const std::string& target, const std::string& selection = "clipboard") {
    return server_->run({"xclip", "-o", "-selection", selection, "-t", target});
  }

  // xclip owning a selection with the bytes as `target`, until another
  // client takes it.
  std::unique_ptr<BackgroundCommand> XCopies(const std::string& bytes, const std::string& selection = "clipboard",
                                             const std::string& target = "UTF8_STRING") {
    CommandOptions options;
    options.input = bytes;
    options.timeoutMs = 60000;
    return std::make_unique<BackgroundCommand>(
        *server_, std::vector<std::string>{"xclip", "-i", "-quiet", "-selection", selection, "-t", target}, options);
  }

  // Takes the selection with a client of the test's own, which then
  // leaves (ending an xclip that owned it).
  void TakeAndDrop(const char* selection);

  conn_test::TempDir dir_;
  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<BackgroundCommand> second_;  // a proxy of the test's own
};

TEST_F(PasteboardProxy, TextCopiedInXReachesThePasteboard) {
  Start();
  const std::vector<std::string> texts = {"hello", "two\nlines\twith a tab", "caf\xc3\xa9 \xe2\x82\xac 100",
                                          MixedText(100 * 1024)};
  for (const std::string& text : texts) {
    const int before = Pasteboard().count;
    auto xclip = XCopies(text);
    EXPECT_TRUE(Eventually([&] { return PasteboardHoldsText(text); })) << text.substr(0, 40);
    const Shown shown = Pasteboard();
    EXPECT_EQ(shown.count, before + 1) << "one declaration per copy";
    EXPECT_EQ(shown.types, std::vector<std::string>{"\"string\" " + std::to_string(text.size())});
    SystemCopies("next");
    EXPECT_EQ(xclip->wait().exitCode(), 0) << xclip->wait().err;
  }
}

// A person selects a line in xterm (which copies its selections to
// CLIPBOARD) by dragging across it and past its end; the pasteboard then
// holds the line with its end, as xterm gives it.
TEST_F(PasteboardProxy, AWordSelectedInXtermReachesThePasteboard) {
  Start();
  // The shell in xterm stays until the test closes its end of the pipe.
  const std::string pipe = dir_.path() + "/xterm-ends";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  CommandOptions options;
  options.timeoutMs = 60000;
  BackgroundCommand xterm(*server_,
                          {"xterm", "-xrm", "*selectToClipboard: true", "-fn", "fixed", "-T", "hwxterm", "-geometry", "30x4+40+300",
                           "-e", "sh", "-c", "printf 'hwcopied\\nand more'; read line < \"$0\"", pipe},
                          options);
  struct EndXterm {
    const std::string& pipe;
    ~EndXterm() {
      const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
    }
  } end{pipe};
  // Where the window manager put xterm's window on the root.
  int left = -1, top = -1;
  ASSERT_TRUE(Eventually([&] {
    const CommandResult r = server_->run({"xwininfo", "-name", "hwxterm"});
    const auto field = [&](const std::string& name) {
      const auto at = r.out.find(name);
      return at == std::string::npos ? -1 : std::atoi(r.out.c_str() + at + name.size());
    };
    left = field("Absolute upper-left X:");
    top = field("Absolute upper-left Y:");
    return r.exitCode() == 0 && r.out.find("IsViewable") != std::string::npos && left >= 0 && top >= 0;
  }));
  // From the first cell of the first line (past xterm's border of 2, cells
  // 6 pixels wide) to beyond the line's end, in the desktop's coordinates
  // (y upward from the bottom of the display).
  const vmac::Rect screen = PresetScreens(kPreset).at(0), display = PresetDisplays(kPreset).at(0);
  const auto x = [&](int inX) { return std::to_string(screen.x + inX); };
  const std::string y = std::to_string(display.y + display.height - screen.y - (top + 8));
  const int wordEnd = left + 2 + 25 * 6;
  // Repeated until xterm has the text to select and shows it.
  EXPECT_TRUE(Eventually([&] {
    Ask({"mouse", "down", x(left + 3), y});
    Ask({"mouse", "drag", x(wordEnd), y});
    Ask({"mouse", "up", x(wordEnd), y});
    return Eventually([&] { return PasteboardHoldsText("hwcopied\n"); }, 40);
  }, 60)) << Pasteboard().text.value_or("(no text)");
  const CommandResult pasted = Paste("UTF8_STRING");
  EXPECT_EQ(pasted.out, "hwcopied\n") << "xterm still owns CLIPBOARD " << pasted.describe() << pasted.err;
}

TEST_F(PasteboardProxy, TextCopiedByTheSystemIsPastedInEveryTextTarget) {
  Start();
  struct Case {
    std::string copied, target, pasted;
  } cases[] = {
      {"plain", "UTF8_STRING", "plain"},
      {"caf\xc3\xa9 \xe2\x82\xac", "UTF8_STRING", "caf\xc3\xa9 \xe2\x82\xac"},
      // STRING is ISO 8859-1: what it cannot hold becomes '?'.
      {"caf\xc3\xa9 \xe2\x82\xac", "STRING", "caf\xe9 ?"},
      // TEXT is STRING where that loses nothing, else UTF-8.
      {"caf\xc3\xa9", "TEXT", "caf\xe9"},
      {"\xe2\x82\xac", "TEXT", "\xe2\x82\xac"},
  };
  for (const Case& c : cases) {
    Ask({"pasteboard", "string", c.copied});
    EXPECT_TRUE(Eventually([&] { return Paste(c.target).out == c.pasted; })) << c.target << " " << c.copied;
  }
  const CommandResult targets = Paste("TARGETS");
  for (const char* target : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "STRING", "TEXT"})
    EXPECT_NE(targets.out.find(std::string(target) + "\n"), std::string::npos) << target << "\n" << targets.out;
  EXPECT_EQ(targets.out.find("image/png"), std::string::npos) << "no picture was copied";
  // Nothing the pasteboard lacks, and MULTIPLE, is refused.
  EXPECT_NE(Paste("image/png").exitCode(), 0);
  EXPECT_NE(Paste("MULTIPLE").exitCode(), 0);
}

TEST_F(PasteboardProxy, AMebibyteOfTextCrossesBothWaysIntact) {
  Start();
  const std::string toX = MixedText(1 << 20), fromX = MixedText((1 << 20) + 7).substr(3);
  // A program of the system copies through the pasteboard service.
  vmac::PasteboardConnection system;
  std::string error;
  ASSERT_TRUE(system.Connect(Service(), &error)) << error;
  ASSERT_TRUE(system.Declare({"string"}).has_value());
  ASSERT_TRUE(system.Set("string", toX));
  EXPECT_TRUE(Eventually([&] {
    const CommandResult pasted = Paste("UTF8_STRING");
    return pasted.out.size() == toX.size() && pasted.out == toX;
  }));

  auto xclip = XCopies(fromX);
  EXPECT_TRUE(Eventually([&] { return system.Data("string") == fromX; })) << server_->serverOutput();
  EXPECT_TRUE(PasteboardHoldsText(fromX)) << "the control port shows it too";
  SystemCopies("next");
  EXPECT_EQ(xclip->wait().exitCode(), 0);
}

// A small picture copied through the control port (whose lines are
// short), a large one through the pasteboard service; xclip copies one
// back.
TEST_F(PasteboardProxy, PicturesCrossAsPNGBothWays) {
  Start();
  std::string png = "\x89PNG\r\n\x1a\n";
  for (int i = 0; i < 300000; i++) png += static_cast<char>((uint32_t(i) * 7919u) >> 3);
  const std::string small = png.substr(0, 20000);
  Ask({"pasteboard", "png", Hex(small)});
  EXPECT_TRUE(Eventually([&] { return Paste("image/png").out == small; })) << server_->serverOutput();
  const CommandResult targets = Paste("TARGETS");
  EXPECT_NE(targets.out.find("image/png\n"), std::string::npos) << targets.out;
  EXPECT_EQ(targets.out.find("UTF8_STRING"), std::string::npos) << "no text was copied";

  vmac::PasteboardConnection system;
  std::string error;
  ASSERT_TRUE(system.Connect(Service(), &error)) << error;
  ASSERT_TRUE(system.Declare({"png"}).has_value());
  ASSERT_TRUE(system.Set("png", png));
  EXPECT_TRUE(Eventually([&] { return Paste("image/png").out == png; })) << "in INCR pieces";

  const std::string fromX = png.substr(0, 70000) + "end";
  auto xclip = XCopies(fromX, "clipboard", "image/png");
  EXPECT_TRUE(Eventually([&] { return Pasteboard().png == Hex(fromX); }));
  EXPECT_EQ(Pasteboard().text, std::nullopt);
  SystemCopies("next");
  EXPECT_EQ(xclip->wait().exitCode(), 0);
}

// PRIMARY reaches the pasteboard only with the preference set; a copy to
// CLIPBOARD after one to PRIMARY then counts one declaration, not two.
TEST_F(PasteboardProxy, PrimaryIsMirroredOnlyWithThePreference) {
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
    if (mirrored) {
      TearDown();
      platform::UserDefaults defaults(kDomain, dir_.path() + "/Library/Preferences/" + kDomain + ".plist");
      defaults.setBool("MirrorPrimarySelection", true);
      ASSERT_TRUE(defaults.synchronize());
    }
    Start();
    const int before = Pasteboard().count;
    auto primary = XCopies("selected", "primary");
    // PRIMARY is taken before CLIPBOARD: a mirror of it would come first.
    ASSERT_TRUE(Eventually([&] { return Paste("UTF8_STRING", "primary").out == "selected"; }));
    if (mirrored) {
      EXPECT_TRUE(Eventually([&] { return PasteboardHoldsText("selected"); }));
    }
    auto clipboard = XCopies("copied");
    EXPECT_TRUE(Eventually([&] { return PasteboardHoldsText("copied"); }));
    EXPECT_EQ(Pasteboard().count, before + (mirrored ? 2 : 1));
    SystemCopies("next");
    EXPECT_EQ(clipboard->wait().exitCode(), 0);
    TakeAndDrop("PRIMARY");
    EXPECT_EQ(primary->wait().exitCode(), 0);
  }
}

// A second proxy started on the display serves it and the first leaves:
// two would take each other's copies for new ones without end. What the
// first served from the pasteboard, the second serves on, and it hears the
// next copy made as soon as the first has gone.
TEST_F(PasteboardProxy, ASecondProxyTakesOverAndNoCopiesAreTradedBetweenThem) {
  Start();
  SystemCopies("for the first");
  CommandOptions options;
  options.timeoutMs = 60000;
  options.env = {std::string(vmac::kPasteboardServiceVariable) + "=" + Service()};
  // Its log on its standard output, to be seen while it runs.
  second_ = std::make_unique<BackgroundCommand>(
      *server_,
      std::vector<std::string>{"sh", "-c", "exec \"$0\" 2>&1",
                               HW_BINARY_DIR "/Hearthway.app/Contents/SharedSupport/X11/bin/xpbproxy"},
      options);
  ASSERT_TRUE(Eventually([&] {
    return server_->serverOutput().find("another pasteboard proxy serves this display now") != std::string::npos;
  })) << Logs();
  // The first answers nothing once it has said so.
  EXPECT_TRUE(Eventually([&] { return Paste("UTF8_STRING").out == "for the first"; })) << Logs();
  SystemCopies("for the second");
  const int count = Pasteboard().count;
  auto xclip = XCopies("from X");
  EXPECT_TRUE(Eventually([&] { return PasteboardHoldsText("from X"); })) << Logs();
  EXPECT_EQ(Pasteboard().count, count + 1) << "one declaration, none traded back\n" << Logs();
  SystemCopies("next");
  EXPECT_EQ(xclip->wait().exitCode(), 0);
}

// An X client of our own, one connection, with a window.
class Client {
 public:
  explicit Client(int display) {
    c_ = xcb_connect((":" + std::to_string(display)).c_str(), nullptr);
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, 0, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                      XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
  }
  ~Client() { Close(); }
  void Close() {
    if (c_) xcb_disconnect(c_);
    c_ = nullptr;
  }
  bool ok() const { return c_ && !xcb_connection_has_error(c_); }
  xcb_connection_t* c() const { return c_; }
  xcb_window_t window() const { return window_; }

  xcb_atom_t Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, strlen(name), name), nullptr);
    const xcb_atom_t atom = r ? r->atom : 0;
    free(r);
    return atom;
  }
  // The next event of that type (a safety limit of some seconds).
  std::unique_ptr<xcb_generic_event_t, decltype(&free)> Next(uint8_t type) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        if ((e->response_type & 0x7f) == type) return {e, &free};
        free(e);
      }
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&fd, 1, 100);
    }
    return {nullptr, &free};
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_window_t window_ = 0;
};

void PasteboardProxy::TakeAndDrop(const char* selection) {
  Client client(server_->display());
  ASSERT_TRUE(client.ok());
  xcb_set_selection_owner(client.c(), client.window(), client.Atom(selection), XCB_CURRENT_TIME);
  free(xcb_get_input_focus_reply(client.c(), xcb_get_input_focus(client.c()), nullptr));
}

// Owners that die in the middle of an INCR answer, or answer nonsense, and
// a requestor that leaves in the middle of one: the proxy forgets them and
// the next copy in each direction crosses as usual.
TEST_F(PasteboardProxy, OwnersAndRequestorsThatMisbehaveLeaveItWorking) {
  Start();
  enum class Owner { DiesAfterIncr, AnswersNonsense, RefusesEverything };
  for (const Owner behaviour : {Owner::DiesAfterIncr, Owner::AnswersNonsense, Owner::RefusesEverything}) {
    SCOPED_TRACE(static_cast<int>(behaviour));
    Client owner(server_->display());
    ASSERT_TRUE(owner.ok());
    const xcb_atom_t clipboard = owner.Atom("CLIPBOARD"), incr = owner.Atom("INCR");
    xcb_set_selection_owner(owner.c(), owner.window(), clipboard, XCB_CURRENT_TIME);
    xcb_flush(owner.c());
    for (int answered = 0; answered < 2; answered++) {
      auto event = owner.Next(XCB_SELECTION_REQUEST);
      ASSERT_NE(event, nullptr) << "the proxy asks the new owner";
      auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event.get());
      xcb_selection_notify_event_t notify{};
      notify.response_type = XCB_SELECTION_NOTIFY;
      notify.time = request->time;
      notify.requestor = request->requestor;
      notify.selection = request->selection;
      notify.target = request->target;
      notify.property = request->property;
      if (behaviour == Owner::DiesAfterIncr) {
        const uint32_t size = 1 << 20;
        xcb_change_property(owner.c(), XCB_PROP_MODE_REPLACE, request->requestor, request->property, incr, 32, 1,
                            &size);
      } else if (behaviour == Owner::AnswersNonsense) {
        // Three bytes of "atoms", then an INTEGER for text.
        const xcb_atom_t type = answered == 0 ? XCB_ATOM_ATOM : XCB_ATOM_INTEGER;
        xcb_change_property(owner.c(), XCB_PROP_MODE_REPLACE, request->requestor, request->property, type, 8, 3,
                            "abc");
      } else {
        notify.property = XCB_ATOM_NONE;
      }
      xcb_send_event(owner.c(), 0, request->requestor, 0, reinterpret_cast<const char*>(&notify));
      xcb_flush(owner.c());
      if (behaviour != Owner::AnswersNonsense) break;
    }
    owner.Close();
    auto xclip = XCopies("after");
    EXPECT_TRUE(Eventually([&] { return PasteboardHoldsText("after"); }));
    SystemCopies("next");
    EXPECT_EQ(xclip->wait().exitCode(), 0);
  }

  // A requestor that asks for a large value and leaves after the INCR.
  const std::string large = MixedText(600 * 1024);
  vmac::PasteboardConnection system;
  std::string error;
  ASSERT_TRUE(system.Connect(Service(), &error)) << error;
  ASSERT_TRUE(system.Declare({"string"}).has_value());
  ASSERT_TRUE(system.Set("string", large));
  {
    Client requestor(server_->display());
    const xcb_atom_t clipboard = requestor.Atom("CLIPBOARD"), utf8 = requestor.Atom("UTF8_STRING"),
                     property = requestor.Atom("HW_TEST_VALUE"), incr = requestor.Atom("INCR");
    ASSERT_TRUE(Eventually([&] {
      xcb_convert_selection(requestor.c(), requestor.window(), clipboard, utf8, property, XCB_CURRENT_TIME);
      xcb_flush(requestor.c());
      auto event = requestor.Next(XCB_SELECTION_NOTIFY);
      if (!event || reinterpret_cast<xcb_selection_notify_event_t*>(event.get())->property != property) return false;
      xcb_get_property_reply_t* value = xcb_get_property_reply(
          requestor.c(), xcb_get_property(requestor.c(), 0, requestor.window(), property, 0, 0, 1), nullptr);
      const bool isIncr = value && value->type == incr;
      free(value);
      return isIncr;
    }));
  }
  EXPECT_TRUE(Eventually([&] { return Paste("UTF8_STRING").out == large; }));
}

}  // namespace
}  // namespace hwtest
