// Builds a request field by field in a client's byte order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wire_client.h"

namespace fuzz {

// A request under construction in its client's byte order.
class RequestOut {
 public:
  RequestOut(const WireClient& c, uint8_t major, uint8_t data) : c_(c), b_{major, data, 0, 0} {}
  RequestOut& U8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  RequestOut& U16(uint32_t v) {
    b_.resize(b_.size() + 2);
    c_.Put16(b_, b_.size() - 2, static_cast<uint16_t>(v));
    return *this;
  }
  RequestOut& U32(uint32_t v) {
    b_.resize(b_.size() + 4);
    c_.Put32(b_, b_.size() - 4, v);
    return *this;
  }
  RequestOut& Text(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  // Pads with zeros to a whole unit.
  RequestOut& Align() {
    b_.resize((b_.size() + 3) & ~size_t{3}, 0);
    return *this;
  }
  // Pads to whole units and sets the length.
  std::vector<uint8_t> Done() {
    Align();
    c_.Put16(b_, 2, static_cast<uint16_t>(b_.size() / 4));
    return b_;
  }

 private:
  const WireClient& c_;
  std::vector<uint8_t> b_;
};

}  // namespace fuzz
