// What clients say about themselves in their properties: titles, the input
// hint and initial state, and the protocols they take part in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quartzwm {

// Latin-1 text (a STRING title) as UTF-8, which the window library draws.
std::string Latin1ToUtf8(std::string_view text);

// A title as the window library gets it: valid UTF-8 of at most `limit`
// bytes, cut at a character boundary, control characters as spaces.
std::string TitleForFrame(std::string_view utf8, size_t limit = 255);

struct WmHints {
  bool input = true;           // the client wants the focus given to it
  bool startIconic = false;    // initial state IconicState
  bool operator==(const WmHints&) const = default;
};
WmHints ParseWmHints(const uint32_t* words, size_t count);

}  // namespace quartzwm
