// XKB's pointer-move actions on the combined screen: the pointer moves in
// the space clients see, across the seam and onto whichever screen holds
// the new point, also when screen 0 is not the leftmost. A stock keymap
// compiler gives two keys a move each (one absolute, one relative) and a
// third the lock that turns mouse keys on; xdotool presses them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/server_harness.h"
#include "support/xcb_client.h"

namespace hwtest {
namespace {

constexpr const char* kKeymap = R"xkb(xkb_keymap {
  xkb_keycodes { include "evdev+aliases(qwerty)" };
  xkb_types { include "complete" };
  xkb_compat { include "complete" };
  xkb_symbols {
    include "pc+us+inet(evdev)"
    key <AE01> { type = "ONE_LEVEL", symbols[Group1] = [ F21 ], actions[Group1] = [ MovePtr(x=1100, y=10) ] };
    key <AE02> { type = "ONE_LEVEL", symbols[Group1] = [ F22 ], actions[Group1] = [ MovePtr(x=+200, y=+0, !accel) ] };
    key <AE03> { type = "ONE_LEVEL", symbols[Group1] = [ F23 ], actions[Group1] = [ LockControls(controls=MouseKeys) ] };
  };
};
)xkb";

struct Layout {
  const char* name;
  const char* screens;
};

class MouseKeysOnCombinedScreen : public testing::TestWithParam<Layout> {
 protected:
  void SetUp() override {
    ServerOptions options;
    options.args = {"-headless-screens", GetParam().screens, "+xinerama"};
    server_ = std::make_unique<ServerHarness>(options);
    ASSERT_TRUE(server_->start()) << server_->error();
    // Held open so that the server keeps its keymap between the clients.
    client_ = std::make_unique<XcbClient>(server_->displayName());
    ASSERT_TRUE(client_->ok());
    char path[] = "/tmp/hw-mousekeys-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    keymap_ = path;
    std::ofstream(keymap_) << kKeymap;
    const CommandResult load = server_->run({"xkbcomp", "-w0", keymap_, server_->displayName()});
    ASSERT_EQ(load.exitCode(), 0) << load.describe() << load.err;
    ASSERT_EQ(Run({"xdotool", "key", "F23"}), "");
  }
  void TearDown() override {
    if (!keymap_.empty()) unlink(keymap_.c_str());
    client_.reset();
    if (server_) {
      EXPECT_EQ(server_->stop(), 0) << server_->serverOutput();
    }
  }
  std::string Run(const std::vector<std::string>& argv) {
    const CommandResult r = server_->run(argv);
    EXPECT_EQ(r.exitCode(), 0) << r.describe() << r.err;
    return r.out;
  }
  // Where the pointer is, as "x,y".
  std::string Pointer() {
    const std::string out = Run({"xdotool", "getmouselocation", "--shell"});
    std::string x, y;
    for (size_t at = 0; at < out.size();) {
      const size_t end = out.find('\n', at);
      const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.rfind("X=", 0) == 0) x = line.substr(2);
      if (line.rfind("Y=", 0) == 0) y = line.substr(2);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return x + "," + y;
  }
  // Puts the pointer at (x, y), presses the key and says where it went.
  std::string PressAt(int x, int y, const std::string& key) {
    Run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    EXPECT_EQ(Pointer(), std::to_string(x) + "," + std::to_string(y));
    Run({"xdotool", "key", key});
    client_->Sync();
    return Pointer();
  }

  std::unique_ptr<ServerHarness> server_;
  std::unique_ptr<XcbClient> client_;
  std::string keymap_;
};

TEST_P(MouseKeysOnCombinedScreen, MovesReachTheScreenThatHoldsThePoint) {
  struct Case {
    int x, y;
    const char* key;
    const char* expected;
  } cases[] = {
      {100, 10, "F21", "1100,10"},    // absolute, onto the screen on the right
      {900, 700, "F22", "1100,700"},  // relative, across the seam
      {1900, 10, "F22", "2047,10"},   // relative, held at the combined edge
      {1500, 300, "F22", "1700,300"}, // relative, within the right-hand screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " from " + std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(PressAt(c.x, c.y, c.key), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, MouseKeysOnCombinedScreen,
                         testing::Values(Layout{"ScreenZeroLeft", "dual"},
                                         Layout{"ScreenZeroRight", "1024x768+1024+0,1024x768+0+0"}),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hwtest
