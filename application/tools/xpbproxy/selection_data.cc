#include "application/tools/xpbproxy/selection_data.h"

#include <algorithm>
#include <cstring>

#include "platform/vmac/pasteboard.h"

namespace xpbproxy {
namespace {

// A piece larger than this gains nothing and keeps other clients waiting.
constexpr size_t kLargestPiece = 256 * 1024;
// Room in a request for ChangeProperty's own fields.
constexpr size_t kRequestHead = 64;

Reply AtomList(const std::vector<uint32_t>& atoms, uint32_t type) {
  Reply reply{type, 32, std::string(atoms.size() * 4, '\0')};
  std::memcpy(reply.bytes.data(), atoms.data(), reply.bytes.size());
  return reply;
}

}  // namespace

std::optional<Reply> Convert(const Offer& offer, uint32_t target, uint32_t ownedSince, const Atoms& atoms) {
  if (target == atoms.targets) {
    std::vector<uint32_t> list{atoms.targets, atoms.timestamp};
    if (offer.text) list.insert(list.end(), {atoms.utf8String, atoms.string, atoms.text});
    if (offer.png) list.push_back(atoms.png);
    return AtomList(list, atoms.atom);
  }
  if (target == atoms.timestamp) return AtomList({ownedSince}, atoms.integer);
  if (offer.text) {
    if (target == atoms.utf8String) return Reply{atoms.utf8String, 8, *offer.text};
    if (target == atoms.string) return Reply{atoms.string, 8, vmac::LossyCString(*offer.text)};
    if (target == atoms.text) {
      // The plainer encoding when it loses nothing.
      std::string latin1 = vmac::LossyCString(*offer.text);
      if (vmac::StringFromCString(latin1) == *offer.text) return Reply{atoms.string, 8, std::move(latin1)};
      return Reply{atoms.utf8String, 8, *offer.text};
    }
  }
  if (offer.png && target == atoms.png) return Reply{atoms.png, 8, *offer.png};
  return std::nullopt;
}

Wanted Choose(const std::vector<uint32_t>& targets, const Atoms& atoms) {
  auto has = [&](uint32_t atom) { return atom && std::find(targets.begin(), targets.end(), atom) != targets.end(); };
  Wanted wanted;
  for (uint32_t text : {atoms.utf8String, atoms.string, atoms.text}) {
    if (has(text)) {
      wanted.text = text;
      break;
    }
  }
  if (has(atoms.png)) wanted.png = atoms.png;
  return wanted;
}

std::optional<std::string> TextOfValue(uint32_t type, const std::string& bytes, const Atoms& atoms) {
  if (type == atoms.utf8String) return bytes;
  if (type == atoms.string) return vmac::StringFromCString(bytes);
  return std::nullopt;
}

std::vector<uint32_t> AtomsOfValue(const std::string& bytes) {
  std::vector<uint32_t> list(bytes.size() / 4);
  if (!list.empty()) std::memcpy(list.data(), bytes.data(), list.size() * 4);
  return list;
}

bool Incoming::Append(std::string_view piece) {
  if (overflowed_ || piece.size() > limit_ - data_.size()) {
    overflowed_ = true;
    data_.clear();
    return false;
  }
  data_.append(piece);
  return true;
}

Outgoing::Outgoing(Reply reply, size_t piece) : reply_(std::move(reply)) {
  const size_t item = reply_.format / 8;
  piece_ = std::max(item, piece / item * item);
}

std::string_view Outgoing::Next() {
  if (finished_) return {};
  const size_t length = std::min(piece_, reply_.bytes.size() - offset_);
  if (length == 0) finished_ = true;
  std::string_view piece(reply_.bytes.data() + offset_, length);
  offset_ += length;
  return piece;
}

bool NeedsIncr(size_t bytes, size_t largestRequest) { return bytes > IncrPiece(largestRequest); }

size_t IncrPiece(size_t largestRequest) {
  return std::min(kLargestPiece, largestRequest > 2 * kRequestHead ? largestRequest - kRequestHead : kRequestHead);
}

}  // namespace xpbproxy
