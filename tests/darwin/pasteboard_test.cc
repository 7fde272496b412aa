// Cut buffer 0 and the system's pasteboard following each other: new
// pasteboard text replaces the cut buffer and takes PRIMARY from its owner;
// the same text changes nothing; the cut buffer's text goes onto the
// pasteboard, and without a cut buffer the pasteboard is left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dix/dispatch.h"
#include "os/os.h"
#include "platform/vmac/pasteboard.h"
#include "programs/Xserver/hw/darwin/quartz/quartzPasteboard.h"
#include "proto/xproto.h"
#include "support/rawclient.h"
#include "support/screen_fixture.h"
#include "windows/events/events.h"
#include "windows/events/selection.h"
#include "windows/properties/property.h"

namespace {

using hwtest::ByteOrder;
using hwtest::Request;

class PasteboardSync : public hwtest::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    InitEvents();
    InitSelections();
    vmac::ResetPasteboardForTest();
  }
  void TearDown() override {
    CloseDownEvents();
    ScreenFixture::TearDown();
    InitSelections();
    vmac::ResetPasteboardForTest();
  }

  static void SetPasteboard(const std::string& utf8) {
    vmac::DeclarePasteboardTypes({vmac::kPasteboardStringType});
    vmac::SetPasteboardString(utf8);
  }
  void SetCutBuffer(const std::string& text, Atom type = XA_STRING, int format = 8) {
    ASSERT_EQ(ChangeWindowProperty(root(), XA_CUT_BUFFER0, type, format, PropModeReplace,
                                   text.size() / (format / 8), text.data(), false),
              Success);
  }
  std::optional<std::string> CutBuffer() {
    const PropertyPtr prop = FindWindowProperty(root(), XA_CUT_BUFFER0);
    if (!prop) return std::nullopt;
    EXPECT_EQ(prop->type, XA_STRING);
    EXPECT_EQ(prop->format, 8);
    return std::string(static_cast<const char*>(prop->data), prop->size);
  }
  // A client that owns PRIMARY on the root window and hears of the root's
  // property changes.
  ClientPtr Owner() {
    ClientPtr c = NewClient();
    EXPECT_NE(c, nullptr);
    const uint32_t rootId = root()->drawable.id;
    const auto own = Request(ByteOrder::LSBFirst, X_SetSelectionOwner).put32(rootId).put32(XA_PRIMARY).put32(0);
    EXPECT_EQ(Call(c, own.encode()), Success);
    EXPECT_EQ(Call(c, Request(ByteOrder::LSBFirst, X_ChangeWindowAttributes)
                          .put32(rootId)
                          .put32(CWEventMask)
                          .put32(PropertyChangeMask)
                          .encode()),
              Success);
    EXPECT_TRUE(Output(c).empty());
    return c;
  }
  // The types of the events in a client's output.
  std::vector<int> EventTypes(ClientPtr c, xEvent* last = nullptr) {
    std::vector<int> types;
    const std::vector<uint8_t> out = Output(c);
    for (size_t at = 0; at + 32 <= out.size(); at += 32) {
      types.push_back(out[at] & 0x7f);
      if (last) std::memcpy(last, out.data() + at, 32);
    }
    return types;
  }
  static ClientPtr PrimaryOwner() {
    for (int i = 0; i < NumCurrentSelections; i++)
      if (CurrentSelections[i].selection == XA_PRIMARY) return CurrentSelections[i].client;
    return nullptr;
  }
};

TEST_F(PasteboardSync, NewPasteboardTextReplacesTheCutBufferAndClearsPrimary) {
  struct Case {
    const char* name;
    std::optional<std::string> cutBuffer;  // before
    std::string pasteboard;                // UTF-8
    std::string cutBufferAfter;            // ISO 8859-1
  };
  const Case cases[] = {
      {"no cut buffer", std::nullopt, "h\xc3\xa9llo", "h\xe9llo"},
      {"other text", "old", "new", "new"},
      {"characters the cut buffer cannot hold", "old", "\xe2\x82\xac" "5", "?5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteProperty(root(), XA_CUT_BUFFER0);
    if (c.cutBuffer) SetCutBuffer(*c.cutBuffer);
    ClientPtr owner = Owner();
    SetPasteboard(c.pasteboard);
    const uint32_t before = GetTimeInMillis();
    QuartzReadPasteboard();
    EXPECT_EQ(CutBuffer(), c.cutBufferAfter);
    xEvent clear;
    EXPECT_EQ(EventTypes(owner, &clear), (std::vector<int>{PropertyNotify, SelectionClear}));
    EXPECT_EQ(clear.u.selectionClear.window, root()->drawable.id);
    EXPECT_EQ(clear.u.selectionClear.atom, XA_PRIMARY);
    EXPECT_GE(clear.u.selectionClear.time, before);
    EXPECT_EQ(PrimaryOwner(), nullptr);
  }
}

TEST_F(PasteboardSync, TheSameTextOrAnEmptyPasteboardChangesNothing) {
  SetCutBuffer("same \xe9");
  ClientPtr owner = Owner();
  SetPasteboard("same \xc3\xa9");
  QuartzReadPasteboard();
  EXPECT_TRUE(EventTypes(owner).empty());
  EXPECT_EQ(PrimaryOwner(), owner);

  vmac::DeclarePasteboardTypes({"image"});
  QuartzReadPasteboard();
  EXPECT_EQ(CutBuffer(), "same \xe9");
  EXPECT_TRUE(EventTypes(owner).empty());
  EXPECT_EQ(PrimaryOwner(), owner);
}

TEST_F(PasteboardSync, TheCutBufferGoesOntoThePasteboard) {
  SetCutBuffer("caf\xe9");
  QuartzWritePasteboard();
  EXPECT_EQ(vmac::PasteboardString(), "caf\xc3\xa9");
  EXPECT_EQ(vmac::PasteboardChangeCount(), 1);
  // An empty cut buffer is text too.
  SetCutBuffer("");
  QuartzWritePasteboard();
  EXPECT_EQ(vmac::PasteboardString(), "");
  EXPECT_EQ(vmac::PasteboardChangeCount(), 2);
}

TEST_F(PasteboardSync, WithoutAnEightBitTextCutBufferThePasteboardIsLeftAlone) {
  SetPasteboard("kept");
  struct Case {
    const char* name;
    Atom type;
    int format;
  };
  for (const Case& c : {Case{"none", None, 0}, Case{"not text", XA_ATOM, 32}, Case{"16-bit", XA_STRING, 16}}) {
    SCOPED_TRACE(c.name);
    if (c.type != None) SetCutBuffer(std::string(8, 'x'), c.type, c.format);
    QuartzWritePasteboard();
    EXPECT_EQ(vmac::PasteboardString(), "kept");
    EXPECT_EQ(vmac::PasteboardChangeCount(), 1);
  }
}

}  // namespace
