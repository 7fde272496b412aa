// The length-checked request views, and QueryBestSize on windows of both
// classes (InputOnly windows are drawables that no drawable look-up sees).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/fake_clients.h"
#include "dix/dispatch.h"
#include "dix/request.h"
#include "dix/screen.h"
#include "proto/xproto.h"
#include "windows/tree/window.h"

namespace {

// ---- Views ---------------------------------------------------------------------------

// A 12-byte record, like the fixed part of many requests.
struct TwelveByteReq {
  uint8_t reqType;
  uint8_t data;
  uint16_t length;
  uint32_t a;
  uint32_t b;
};
static_assert(sizeof(TwelveByteReq) == 12);

enum class View { Exact, AtLeast, WithBytes, WithValues };

TEST(RequestViews, AcceptExactlyTheLengthsTheirFormAllows) {
  struct Case {
    View view;
    uint64_t argument;  // bytes or mask
    uint32_t units;
    bool accepted;
  } cases[] = {
      {View::Exact, 0, 3, true},
      {View::Exact, 0, 2, false},
      {View::Exact, 0, 4, false},
      {View::AtLeast, 0, 3, true},
      {View::AtLeast, 0, 1000, true},
      {View::AtLeast, 0, 2, false},
      {View::AtLeast, 0, 0, false},
      // Bytes are padded to whole units.
      {View::WithBytes, 0, 3, true},
      {View::WithBytes, 1, 4, true},
      {View::WithBytes, 4, 4, true},
      {View::WithBytes, 5, 4, false},
      {View::WithBytes, 5, 5, true},
      {View::WithBytes, 1, 3, false},
      // A count that would wrap in 32 bits is still refused.
      {View::WithBytes, (uint64_t{1} << 34) - 12, 0, false},
      {View::WithBytes, (uint64_t{1} << 34) - 12 + 4, 1, false},
      // One word per mask bit.
      {View::WithValues, 0, 3, true},
      {View::WithValues, 0b1011, 6, true},
      {View::WithValues, 0b1011, 5, false},
      {View::WithValues, 0b1011, 7, false},
      {View::WithValues, 0xFFFFFFFF, 35, true},
  };
  // Exactly the bytes the length gives (at least the header): ASan catches
  // a view that reads further.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "view " << static_cast<int>(c.view) << " argument " << c.argument
                                    << " units " << c.units);
    std::vector<uint32_t> words(std::max<uint32_t>(c.units, 3));
    ClientRecord client{};
    client.requestBuffer = reinterpret_cast<uint8_t*>(words.data());
    client.requestLength = c.units;
    TwelveByteReq* view = nullptr;
    switch (c.view) {
      case View::Exact:
        view = RequestExact<TwelveByteReq>(&client);
        break;
      case View::AtLeast:
        view = RequestAtLeast<TwelveByteReq>(&client);
        break;
      case View::WithBytes:
        view = RequestWithBytes<TwelveByteReq>(&client, c.argument);
        break;
      case View::WithValues:
        view = RequestWithValues<TwelveByteReq>(&client, static_cast<uint32_t>(c.argument));
        break;
    }
    EXPECT_EQ(view != nullptr, c.accepted);
    if (view) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(view), client.requestBuffer);
      EXPECT_EQ(RequestTail(view), client.requestBuffer + 12);
      EXPECT_EQ(RequestTailBytes<TwelveByteReq>(&client), 4 * uint64_t{c.units} - 12);
    }
  }
}

// ---- QueryBestSize ----------------------------------------------------------------------

class QueryBestSize : public FakeClients {
 protected:
  void SetUp() override {
    FakeClients::SetUp();
    client = NewClient(1);
    screen.QueryBestSize = [](int, uint16_t* width, uint16_t* height, ScreenPtr) {
      *width = 16;
      *height = 16;
    };
    XID base = client->resourceBase;
    Make(inputOutput, base + 1, DRAWABLE_WINDOW, InputOutput);
    Make(inputOnly, base + 2, UNDRAWABLE_WINDOW, InputOnly);
    ASSERT_TRUE(AddResource(inputOutput.drawable.id, RT_WINDOW, &inputOutput));
    ASSERT_TRUE(AddResource(inputOnly.drawable.id, RT_WINDOW, &inputOnly));
  }
  void TearDown() override {
    Forget(inputOutput.drawable.id, RT_WINDOW);
    Forget(inputOnly.drawable.id, RT_WINDOW);
    FakeClients::TearDown();
  }
  void Make(WindowRecord& w, XID id, uint8_t type, uint8_t cls) {
    w.drawable.type = type;
    w.drawable.c_class = cls;
    w.drawable.id = id;
    w.drawable.pScreen = &screen;
  }

  int Ask(XID drawable, uint8_t sizeClass) {
    request = {};
    request.reqType = X_QueryBestSize;
    request.sizeClass = sizeClass;
    request.length = 3;
    request.drawable = drawable;
    request.width = request.height = 5;
    client->requestBuffer = reinterpret_cast<uint8_t*>(&request);
    client->requestLength = 3;
    return ProcQueryBestSize(client);
  }

  ClientPtr client = nullptr;
  ScreenRecord screen{};
  WindowRecord inputOutput{}, inputOnly{};
  xQueryBestSizeReq request{};
};

TEST_F(QueryBestSize, InputOnlyWindowsAnswerOnlyTheCursorShape) {
  struct Case {
    bool onInputOnly;
    uint8_t sizeClass;
    int result;
  } cases[] = {
      {false, CursorShape, Success}, {false, TileShape, Success}, {false, StippleShape, Success},
      {true, CursorShape, Success},  {true, TileShape, BadMatch}, {true, StippleShape, BadMatch},
  };
  for (bool trusted : {true, false}) {
    client->trustLevel = trusted ? XSecurityClientTrusted : XSecurityClientUntrusted;
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (trusted ? "trusted " : "untrusted ")
                                      << (c.onInputOnly ? "InputOnly" : "InputOutput") << " class "
                                      << int(c.sizeClass));
      EXPECT_EQ(Ask((c.onInputOnly ? inputOnly : inputOutput).drawable.id, c.sizeClass), c.result);
    }
  }
  // A missing drawable is still BadDrawable with its ID; a bad class is
  // BadValue before the look-up.
  EXPECT_EQ(Ask(client->resourceBase + 9, TileShape), BadDrawable);
  EXPECT_EQ(client->errorValue, client->resourceBase + 9);
  EXPECT_EQ(Ask(inputOnly.drawable.id, StippleShape + 1), BadValue);
}

}  // namespace
