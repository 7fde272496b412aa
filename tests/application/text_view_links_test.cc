// Every text view shows the finger cursor over its links once the class
// has taken the text view's place: the cursor rectangles cover the visible
// part of each link's run, the delegate may choose another cursor, and text
// without links gets none.
#include "application/text_view_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/appkit/control.h"
#include "platform/foundation/attributed_string.h"

namespace hw {
namespace {

using platform::AttributedString;
using platform::Cursor;
using platform::Dictionary;
using platform::Rect;
using platform::Ref;
using platform::TextView;
using platform::Value;

constexpr double W = TextView::kGlyphWidth, H = TextView::kLineHeight;

// A delegate whose answer for links is set by the test (a cursor or none),
// and that records what it was asked.
class LinkDelegate : public platform::Object {
 public:
  static const platform::Class& staticClass() {
    static const platform::Class& c =
        platform::ClassBuilder<LinkDelegate>("LinkDelegate")
            .method("cursorForLink:atIndex:ofTextView:",
                    [](platform::Object& self, std::span<const Value> args) {
                      auto& d = static_cast<LinkDelegate&>(self);
                      d.asked.push_back(args[0].stringValue() + "@" + std::to_string(args[1].integerValue()));
                      return d.answer ? Value(d.answer) : Value();
                    })
            .build();
    return c;
  }
  const platform::Class& isa() const override { return staticClass(); }
  Ref<Cursor> answer;
  std::vector<std::string> asked;
};

Dictionary Link(const char* href) { return {{platform::attribute_keys::kLink, Value(href)}}; }

// "see one and two here": links over "one" (4..7) and "two" (12..15),
// bold over "here" without a link.
Ref<AttributedString> Text() {
  return platform::makeRef<AttributedString>(
      "see one and two here",
      std::vector<platform::AttributeRun>{{{4, 3}, Link("http://one/")},
                                          {{12, 3}, Link("http://two/")},
                                          {{16, 4}, {{"font", Value(Dictionary{{"bold", Value(true)}})}}}});
}

class TextViewLinks : public testing::Test {
 protected:
  void SetUp() override {
    NSTextViewWithLinks::poseAsSuperclass();
    view_ = platform::makeRef<TextView>(Rect{0, 0, 200, 100});
    view_->setAttributedString(Text());
  }
  std::vector<Rect> Rects() const {
    std::vector<Rect> rects;
    for (const TextView::CursorRect& r : view_->cursorRects()) rects.push_back(r.rect);
    return rects;
  }
  Ref<TextView> view_;
};

TEST_F(TextViewLinks, EveryTextViewGetsTheFingerOverItsLinksOnly) {
  view_->resetCursorRects();
  ASSERT_EQ(Rects(), (std::vector<Rect>{{4 * W, 0, 3 * W, H}, {12 * W, 0, 3 * W, H}}));
  for (const TextView::CursorRect& r : view_->cursorRects()) {
    EXPECT_EQ(r.cursor, NSTextViewWithLinks::fingerCursor());
    EXPECT_EQ(r.cursor->imageName(), "fingerCursor");
    EXPECT_EQ(r.cursor->hotSpot(), (platform::Point{0, 0}));
  }
  // Made again, not added to.
  view_->perform("resetCursorRects");
  EXPECT_EQ(view_->cursorRects().size(), 2u);

  // Plain text has no link, so no rectangle.
  view_->setString("no links here");
  view_->resetCursorRects();
  EXPECT_TRUE(view_->cursorRects().empty());
}

TEST_F(TextViewLinks, TheDelegatesCursorWinsAndNoAnswerGivesTheFinger) {
  auto delegate = platform::makeRef<LinkDelegate>();
  view_->setDelegate(delegate.get());
  // No cursor from the delegate: the finger.
  EXPECT_EQ(view_->perform("cursorForLink:atIndex:", {Value("http://one/"), Value(4)}).as<Cursor>(),
            NSTextViewWithLinks::fingerCursor().get());
  delegate->answer = platform::makeRef<Cursor>("pointingHand", platform::Point{3, 1});
  view_->resetCursorRects();
  ASSERT_EQ(view_->cursorRects().size(), 2u);
  for (const TextView::CursorRect& r : view_->cursorRects()) EXPECT_EQ(r.cursor, delegate->answer);
  EXPECT_EQ(delegate->asked, (std::vector<std::string>{"http://one/@4", "http://one/@4", "http://two/@12"}));
}

TEST_F(TextViewLinks, RectanglesAreClippedToTheVisibleRect) {
  struct Case {
    const char* what;
    Rect visible;
    platform::Point containerOrigin;
    double width;  // the view's, which wraps the lines
    std::vector<Rect> expected;
  };
  const Case cases[] = {
      {"the first link cut at its middle", {0, 0, 5.5 * W, 100}, {0, 0}, 200, {{4 * W, 0, 1.5 * W, H}}},
      {"only the second link showing", {10 * W, 0, 100, H / 2}, {0, 0}, 200, {{12 * W, 0, 3 * W, H / 2}}},
      {"nothing of the text showing", {0, 3 * H, 200, H}, {0, 0}, 200, {}},
      // The container's inset moves the glyphs: the visible rect is taken
      // in the container's coordinates to find them.
      {"an inset container", {0, 0, 200, 100}, {5, 2}, 200, {{4 * W + 5, 2, 3 * W, H}, {12 * W + 5, 2, 3 * W, H}}},
      // Ten glyphs a line: "see one an" / "d two here"; the second link is
      // on the second line, below the visible part.
      {"a wrapped line below the visible part", {0, 0, 70, H}, {0, 0}, 70, {{4 * W, 0, 3 * W, H}}},
      // Seven a line: the second link runs over two lines ("and tw" "o").
      {"a link over two lines", {0, 0, 49, 3 * H}, {0, 0}, 49, {{4 * W, 0, 3 * W, H}, {5 * W, H, 2 * W, H}, {0, 2 * H, W, H}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    view_->setFrame({0, 0, k.width, 100});
    view_->setVisibleRect(k.visible);
    view_->setTextContainerOrigin(k.containerOrigin);
    view_->resetCursorRects();
    EXPECT_EQ(Rects(), k.expected);
  }
}

TEST(TextViewWithoutThePose, HasNoLinkCursors) {
  TextView::setBehaviour({});
  auto view = platform::makeRef<TextView>(Rect{0, 0, 200, 100});
  view->setAttributedString(Text());
  view->resetCursorRects();
  EXPECT_TRUE(view->cursorRects().empty());
  EXPECT_FALSE(view->cursorForLink(Value("http://one/"), 4));
}

}  // namespace
}  // namespace hw
