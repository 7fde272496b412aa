// The pasteboard proxy's conversions between what the pasteboard holds and
// what X clients ask a selection for, and the pieces large data crosses in:
// no X connection here, so that the rules are tested on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xpbproxy {

// The atoms the conversions name (interned by the proxy).
struct Atoms {
  uint32_t clipboard = 0, primary = 0, targets = 0, multiple = 0, timestamp = 0, utf8String = 0, string = 0,
           text = 0, incr = 0, png = 0, atom = 0, integer = 0;
};

// What the proxy offers while it owns a selection: the pasteboard's text
// (UTF-8) and picture (PNG bytes), each when the pasteboard has it.
struct Offer {
  std::optional<std::string> text;
  std::optional<std::string> png;
};

// A property's value as ChangeProperty takes it: for format 32 the bytes
// are host-order 32-bit items.
struct Reply {
  uint32_t type = 0;
  uint8_t format = 8;
  std::string bytes;
  uint32_t items() const { return static_cast<uint32_t>(bytes.size() / (format / 8)); }
};

// The answer to a request for `target`; none refuses it (MULTIPLE among
// the refused, and what the offer does not hold).
std::optional<Reply> Convert(const Offer& offer, uint32_t target, uint32_t ownedSince, const Atoms& atoms);

// Of the targets an owner lists, the ones worth fetching: the best text
// (UTF8_STRING, then STRING, then TEXT) and the picture; 0 for none.
struct Wanted {
  uint32_t text = 0;
  uint32_t png = 0;
};
Wanted Choose(const std::vector<uint32_t>& targets, const Atoms& atoms);

// The text of a converted value of that type, as UTF-8; none when the type
// is no text this proxy reads (STRING is ISO 8859-1).
std::optional<std::string> TextOfValue(uint32_t type, const std::string& bytes, const Atoms& atoms);

// The atoms of a format-32 ATOM value (whole items only).
std::vector<uint32_t> AtomsOfValue(const std::string& bytes);

// A value on its way in, in one piece or in INCR pieces; refuses to grow
// past its limit.
class Incoming {
 public:
  explicit Incoming(size_t limit) : limit_(limit) {}
  // False (and the data dropped) when it would pass the limit.
  bool Append(std::string_view piece);
  bool overflowed() const { return overflowed_; }
  const std::string& data() const { return data_; }
  std::string Take() { return std::move(data_); }

 private:
  size_t limit_;
  std::string data_;
  bool overflowed_ = false;
};

// A value on its way out in INCR pieces of at most `piece` bytes, whole
// items of its format, ended by an empty piece.
class Outgoing {
 public:
  Outgoing(Reply reply, size_t piece);
  const Reply& reply() const { return reply_; }
  // The next piece; empty once the data is spent (the end marker), after
  // which finished() is true.
  std::string_view Next();
  bool finished() const { return finished_; }

 private:
  Reply reply_;
  size_t piece_;
  size_t offset_ = 0;
  bool finished_ = false;
};

// Whether a value of that many bytes goes by INCR, for a connection whose
// requests may be `largestRequest` bytes long.
bool NeedsIncr(size_t bytes, size_t largestRequest);
// The piece size used for INCR on such a connection.
size_t IncrPiece(size_t largestRequest);

}  // namespace xpbproxy
