// The atom table as clients see it: the predefined atoms, new atoms, and
// the fresh table of every server generation.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/server_harness.h"

namespace hwtest {
namespace {

const char* const kPredefined[] = {
    "PRIMARY", "SECONDARY", "ARC", "ATOM", "BITMAP", "CARDINAL", "COLORMAP", "CURSOR", "CUT_BUFFER0",
    "CUT_BUFFER1", "CUT_BUFFER2", "CUT_BUFFER3", "CUT_BUFFER4", "CUT_BUFFER5", "CUT_BUFFER6", "CUT_BUFFER7",
    "DRAWABLE", "FONT", "INTEGER", "PIXMAP", "POINT", "RECTANGLE", "RESOURCE_MANAGER", "RGB_COLOR_MAP",
    "RGB_BEST_MAP", "RGB_BLUE_MAP", "RGB_DEFAULT_MAP", "RGB_GRAY_MAP", "RGB_GREEN_MAP", "RGB_RED_MAP", "STRING",
    "VISUALID", "WINDOW", "WM_COMMAND", "WM_HINTS", "WM_CLIENT_MACHINE", "WM_ICON_NAME", "WM_ICON_SIZE",
    "WM_NAME", "WM_NORMAL_HINTS", "WM_SIZE_HINTS", "WM_ZOOM_HINTS", "MIN_SPACE", "NORM_SPACE", "MAX_SPACE",
    "END_SPACE", "SUPERSCRIPT_X", "SUPERSCRIPT_Y", "SUBSCRIPT_X", "SUBSCRIPT_Y", "UNDERLINE_POSITION",
    "UNDERLINE_THICKNESS", "STRIKEOUT_ASCENT", "STRIKEOUT_DESCENT", "ITALIC_ANGLE", "X_HEIGHT", "QUAD_WIDTH",
    "WEIGHT", "POINT_SIZE", "RESOLUTION", "COPYRIGHT", "NOTICE", "FONT_NAME", "FAMILY_NAME", "FULL_NAME",
    "CAP_HEIGHT", "WM_CLASS", "WM_TRANSIENT_FOR",
};
static_assert(sizeof(kPredefined) / sizeof(kPredefined[0]) == 68);

uint32_t Intern(RawClient& c, const std::string& name, bool onlyIfExists) {
  int seq = c.send(c.request(X_InternAtom, onlyIfExists).put16(static_cast<uint16_t>(name.size())).put16(0)
                       .putString(name).pad());
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  EXPECT_TRUE(p.isReply());
  return p.card32(8);
}

// A name is any bytes: NUL bytes and bytes above 127 are part of it, and
// names as long as the request allows are whole. Each gets an atom of its
// own and comes back from GetAtomName byte for byte.
TEST(Atoms, NamesAreAnyBytes) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server.display()));
  ASSERT_TRUE(c.handshake());
  using namespace std::string_literals;
  std::string longest(0xFFFF, 'n');
  std::string longestOther = longest;
  longestOther.back() = 'm';
  const std::string names[] = {"a\0b"s, "a\0c"s, "a"s, "a\0"s, "\0"s, "\xff\x80\x01"s, longest, longestOther};
  std::vector<uint32_t> atoms;
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_EQ(Intern(c, name, true), None);
    atoms.push_back(Intern(c, name, false));
    ASSERT_NE(atoms.back(), None);
    for (size_t i = 0; i + 1 < atoms.size(); i++) EXPECT_NE(atoms[i], atoms.back()) << "same atom as name " << i;
  }
  for (size_t i = 0; i < atoms.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Intern(c, names[i], true), atoms[i]);
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.send(c.request(X_GetAtomName).put32(atoms[i]))));
    ASSERT_TRUE(p.isReply());
    EXPECT_EQ(p.card16(8), names[i].size());
    EXPECT_EQ(p.reader().string(32, names[i].size()), names[i]);
  }
  c.close();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

TEST(Atoms, StockClientListsThePredefinedAtomsInOrder) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  CommandResult r = server.run({"xlsatoms"});
  ASSERT_TRUE(r.exited()) << r.describe();
  std::string expected;
  for (int i = 0; i < 68; i++) expected += std::to_string(i + 1) + "\t" + kPredefined[i] + "\n";
  // Then the atoms the server made at start-up (the default font's
  // property names and values).
  EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

// The first atom a client makes follows the predefined ones and those the
// server made at start-up; when the last client has gone the server starts
// a new generation and the atom is gone, its number taken again.
uint32_t FirstFreeAtom(RawClient& c) {
  for (uint32_t atom = 69;; atom++) {
    Packet p = c.readReplyOrError(static_cast<uint16_t>(c.send(c.request(X_GetAtomName).put32(atom))));
    if (!p.isReply()) return atom;
  }
}

TEST(Atoms, NewAtomsLastOneGeneration) {
  ServerHarness server;
  ASSERT_TRUE(server.start()) << server.error();
  uint32_t firstNew = 0;
  {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake());
    firstNew = FirstFreeAtom(c);
    EXPECT_EQ(Intern(c, "HW_FIRST_NEW_ATOM", false), firstNew);
    EXPECT_EQ(Intern(c, "HW_SECOND_NEW_ATOM", false), firstNew + 1);
    EXPECT_EQ(Intern(c, "HW_FIRST_NEW_ATOM", true), firstNew);
  }
  // The old client's departure and a new client's arrival may meet in one
  // pass of the server's wait; a client that still sees the atom was taken
  // in before the reset, so look again with a new one.
  bool gone = false;
  for (int attempt = 0; attempt < 100 && !gone; attempt++) {
    RawClient c;
    ASSERT_TRUE(c.connectDisplay(server.display()));
    ASSERT_TRUE(c.handshake());
    gone = Intern(c, "HW_FIRST_NEW_ATOM", true) == None;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
  RawClient c;
  ASSERT_TRUE(c.connectDisplay(server.display()));
  ASSERT_TRUE(c.handshake());
  int seq = c.send(c.request(X_GetAtomName).put32(firstNew));
  Packet p = c.readReplyOrError(static_cast<uint16_t>(seq));
  ASSERT_TRUE(p.isError());
  EXPECT_EQ(p.errorCode(), BadAtom);
  EXPECT_EQ(p.badValue(), firstNew);
  EXPECT_EQ(Intern(c, "HW_NEXT_GENERATION_ATOM", false), firstNew);
  c.close();
  EXPECT_EQ(server.stop(), 0) << server.serverOutput();
}

}  // namespace
}  // namespace hwtest
