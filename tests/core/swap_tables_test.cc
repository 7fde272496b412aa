// The core swapping tables against the protocol's own encoding document.
//
// The test reads the encoding appendix of the core protocol document
// (x11protocol.txt, "Syntactic Conventions" to "Glossary"), which lays out
// every request, reply, event, error and set-up record field by field with
// its size, and derives from it which bytes of each record are 16-bit and
// 32-bit fields. Each table entry must describe exactly those fields over
// the record's fixed part, and the generic swappers, run over every entry
// on a patterned record, must produce what the document's layout gives.
//
// The documents are kept whole, with their copyright and permission
// notices, in tests/data; the layouts are checked against the published
// encoding and nothing outside the repository.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dix/dispatch.h"
#include "dix/extension.h"
#include "dix/swap.h"
#include "proto/swaplayout.h"
#include "proto/swaptables.h"
#include "proto/xproto.h"

namespace {

// ---- The document ------------------------------------------------------------

struct DocField {
  int offset;
  int size;
  std::string type;  // empty when the document gives none ("unused", enums)
  std::string name;
};

enum class DocKind { Request, Reply, Event, Error, Compound };

struct DocRecord {
  DocKind kind = DocKind::Compound;
  std::string title;
  int code = -1;  // opcode of a request or reply, event code
  std::vector<DocField> fields;
  int fixedSize = 0;
  bool hasList = false;
  std::string listType;  // the first variable-size line's type (or name)
  bool lastInSeries = false;
};

std::optional<std::string> ReadDocument(const std::string& file = "x11protocol.txt") {
  std::ifstream in(std::string(HW_SOURCE_DIR) + "/tests/data/" + file);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool AllDigits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// Splits the text after the size column at runs of two or more spaces.
std::vector<std::string> Columns(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') i++;
    if (i >= text.size()) break;
    size_t end = text.find("  ", i);
    if (end == std::string::npos) end = text.size();
    std::string column = text.substr(i, end - i);
    while (!column.empty() && column.back() == ' ') column.pop_back();
    out.push_back(column);
    i = end;
  }
  return out;
}

std::vector<DocRecord> ParseDocument(const std::string& text) {
  std::vector<std::string> lines;
  {
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
  }
  size_t first = 0, last = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (lines[i] == "Syntactic Conventions") first = i;
    if (lines[i] == "Glossary") last = i;
  }

  static const std::regex variableSize("^[0-9]*[a-z][a-z0-9+*/()]*$");
  std::vector<DocRecord> records;
  DocRecord* current = nullptr;
  std::string title;
  for (size_t i = first; i < last; i++) {
    const std::string& line = lines[i];
    if (line.empty()) continue;
    if (line.rfind("\u25b6", 0) == 0) {  // a reply follows its request
      if (current && current->kind == DocKind::Request) {
        DocRecord reply;
        reply.kind = DocKind::Reply;
        reply.title = current->title;
        reply.code = current->code;
        reply.lastInSeries = line.find("(last in series)") != std::string::npos;
        records.push_back(reply);
        current = &records.back();
      } else {
        current = nullptr;
      }
      continue;
    }
    const size_t indent = line.find_first_not_of(' ');
    if (indent == 0 || indent == 2) {  // a title, or a sub-record's name
      title = line.substr(indent);
      current = nullptr;
      continue;
    }
    if (indent != 5) continue;  // values and continuation lines
    const size_t sizeEnd = line.find(' ', 5);
    const std::string size = line.substr(5, sizeEnd == std::string::npos ? std::string::npos : sizeEnd - 5);
    const bool fixed = AllDigits(size);
    if (!fixed && (size.size() > 7 || !std::regex_match(size, variableSize))) continue;
    std::vector<std::string> columns = Columns(sizeEnd == std::string::npos ? "" : line.substr(sizeEnd));
    std::string type, name;
    if (columns.size() >= 2) {
      type = columns[0];
      for (size_t c = 1; c < columns.size(); c++) name += (c > 1 ? " " : "") + columns[c];
    } else if (columns.size() == 1) {
      name = columns[0];
    }

    const bool startsRequest = fixed && size == "1" && name == "opcode" && AllDigits(type);
    const bool startsError = fixed && size == "1" && name == "Error" && type == "0";
    const bool startsEvent = fixed && size == "1" && name == "code" && AllDigits(type) &&
                             !(current && current->kind == DocKind::Error && current->fixedSize == 1);
    if (startsRequest || startsError || startsEvent) {
      DocRecord record;
      record.kind = startsRequest ? DocKind::Request : startsError ? DocKind::Error : DocKind::Event;
      record.title = title;
      record.code = startsError ? 0 : std::stoi(type);
      records.push_back(record);
      current = &records.back();
    } else if (!current) {
      DocRecord record;
      record.title = title;
      records.push_back(record);
      current = &records.back();
    }
    if (current->hasList) continue;
    if (!fixed) {
      current->hasList = true;
      current->listType = type.empty() ? name : type;
      continue;
    }
    current->fields.push_back(DocField{current->fixedSize, std::stoi(size), type, name});
    current->fixedSize += std::stoi(size);
  }
  return records;
}

class ProtocolDocument : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::optional<std::string> text = ReadDocument();
    if (text) records_ = new std::vector<DocRecord>(ParseDocument(*text));
  }
  static void TearDownTestSuite() {
    delete records_;
    records_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(records_, nullptr) << "tests/data/x11protocol.txt is missing";
  }

  static std::vector<const DocRecord*> All(DocKind kind) {
    std::vector<const DocRecord*> out;
    for (const DocRecord& r : *records_)
      if (r.kind == kind) out.push_back(&r);
    return out;
  }
  // The first compound record of that title that has fields.
  static const DocRecord* Compound(const std::string& title) {
    for (const DocRecord& r : *records_)
      if (r.kind == DocKind::Compound && r.title == title && !r.fields.empty()) return &r;
    return nullptr;
  }
  static const DocRecord* Error(const std::string& title) {
    for (const DocRecord& r : *records_)
      if (r.kind == DocKind::Error && r.title == title) return &r;
    return nullptr;
  }

  static std::vector<DocRecord>* records_;
};

std::vector<DocRecord>* ProtocolDocument::records_ = nullptr;

// ---- Which bytes the document swaps ---------------------------------------------

// offset -> width (2 or 4) of every multi-byte field.
using FieldMap = std::map<int, int>;

// The document's fields, by size: 2 and 4 bytes are swapped unless unused;
// a character-metrics record in a fixed part is six 16-bit fields.
FieldMap DocFields(const DocRecord& r, int from = 0) {
  FieldMap m;
  for (const DocField& f : r.fields) {
    if (f.offset < from || f.name.rfind("unused", 0) == 0) continue;
    if (f.size == 2 || f.size == 4) m[f.offset] = f.size;
    if (f.size == 12 && f.type == "CHARINFO")
      for (int k = 0; k < 6; k++) m[f.offset + 2 * k] = 2;
  }
  return m;
}

FieldMap LayoutFields(const SwapLayout& layout) {
  FieldMap m;
  for (int r = 0; r < layout.nRuns; r++)
    for (int k = 0; k < layout.runs[r].count; k++)
      m[layout.runs[r].offset + layout.runs[r].width * k] = layout.runs[r].width;
  return m;
}

std::string Describe(const FieldMap& m) {
  std::string s;
  for (auto [offset, width] : m) s += std::to_string(offset) + ":" + std::to_string(width) + " ";
  return s;
}

// What reversing those fields does to a record.
void ApplyFields(std::vector<uint8_t>& bytes, size_t at, const FieldMap& m) {
  for (auto [offset, width] : m)
    if (at + offset + width <= bytes.size())
      std::reverse(bytes.begin() + at + offset, bytes.begin() + at + offset + width);
}

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(0x11 + 37 * i);
  return bytes;
}

// The fields of one item of a request's list, from the document's list type.
std::optional<FieldMap> ListItemFields(const std::string& listType, int* itemSize,
                                       const DocRecord* (*compound)(const std::string&)) {
  static const std::vector<std::string> words = {"VALUE", "CARD32", "ATOM", "KEYSYM", "WINDOW"};
  std::string element = listType.rfind("LISTof", 0) == 0 ? listType.substr(6) : "";
  for (const std::string& w : words)
    if (element == w) {
      *itemSize = 4;
      return FieldMap{{0, 4}};
    }
  if (!element.empty()) {
    if (const DocRecord* c = compound(element)) {
      FieldMap m = DocFields(*c);
      if (!m.empty()) {
        *itemSize = c->fixedSize;
        return m;
      }
    }
  }
  *itemSize = 0;
  return std::nullopt;  // bytes: names, text items, image data, key codes
}

// ---- The layout language and the tables' own consistency ------------------------
// These hold without the document: a description that does not end at its
// record's size does not compile, and each entry covers its whole record.

static_assert(ParseSwapLayout("2l 6s 2l", 4).size == 32);
static_assert(ParseSwapLayout("2l 6s 2l", 4).nRuns == 3);  // adjacent fields of one width are one run
static_assert(ParseSwapLayout("l 2b s", 0).runs[1].offset == 6);
static_assert(ParseSwapLayout("20b", 4).nRuns == 0);
static_assert(coreRequestSwaps[X_CreateWindow].fields.size == sizeof(xCreateWindowReq));
static_assert(coreReplySwaps[X_QueryFont].fields.size == sizeof(xQueryFontReply));
static_assert(coreEventSwaps[ConfigureRequest].fields.size == kEventSize);

TEST(SwapTables, EveryEntryCoversItsWholeRecord) {
  for (const RequestSwap& d : coreRequestSwaps) {
    if (!d.described()) continue;
    EXPECT_EQ(d.fields.size, 4 * d.units);
    EXPECT_EQ(d.listStart, d.fields.size);
    for (int r = 0; r < d.fields.nRuns; r++)
      EXPECT_LE(d.fields.runs[r].offset + d.fields.runs[r].width * d.fields.runs[r].count, d.fields.size);
  }
  for (const ReplySwap& d : coreReplySwaps) {
    if (!d.described()) continue;
    EXPECT_GE(d.fields.size, 32);
    EXPECT_EQ(d.fields.size % 4, 0);
  }
  for (const EventSwap& d : coreEventSwaps) {
    if (!d.described()) continue;
    EXPECT_LE(d.fields.size, kEventSize);
  }
}

TEST(SwapTables, WordListsAreSwappedInBlocksAndRemainders) {
  for (unsigned long count = 0; count <= 40; count++) {
    SCOPED_TRACE(count);
    std::vector<uint32_t> longs(count + 1), wantLongs(count + 1);
    std::vector<uint16_t> shorts(count + 1), wantShorts(count + 1);
    for (unsigned long i = 0; i <= count; i++) {
      longs[i] = 0x01020304u + static_cast<uint32_t>(i);
      shorts[i] = static_cast<uint16_t>(0x0102 + i);
      wantLongs[i] = i < count ? __builtin_bswap32(longs[i]) : longs[i];  // one past the end stays
      wantShorts[i] = i < count ? __builtin_bswap16(shorts[i]) : shorts[i];
    }
    SwapLongs(longs.data(), count);
    SwapShorts(shorts.data(), count);
    EXPECT_EQ(longs, wantLongs);
    EXPECT_EQ(shorts, wantShorts);
  }
}

TEST(SwapTables, ARecordCutShortHasOnlyItsWholeFieldsSwapped) {
  constexpr SwapLayout layout = ParseSwapLayout("l s 2b l", 0);
  for (size_t limit = 0; limit <= 12; limit++) {
    SCOPED_TRACE(limit);
    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> want = bytes;
    if (limit >= 4) std::reverse(want.begin(), want.begin() + 4);
    if (limit >= 6) std::reverse(want.begin() + 4, want.begin() + 6);
    if (limit >= 12) std::reverse(want.begin() + 8, want.begin() + 12);
    SwapFieldsInPlace(bytes.data(), layout, limit);
    EXPECT_EQ(bytes, want);
  }
}

// ---- Requests -----------------------------------------------------------------

TEST_F(ProtocolDocument, EveryCoreRequestIsInTheTableWithTheDocumentsFields) {
  std::vector<const DocRecord*> requests = All(DocKind::Request);
  ASSERT_EQ(requests.size(), 120u) << "the document's request encodings could not all be read";
  for (const DocRecord* r : requests) {
    SCOPED_TRACE(r->title);
    ASSERT_LT(r->code, 128);
    const RequestSwap& d = coreRequestSwaps[r->code];
    ASSERT_TRUE(d.described());
    EXPECT_EQ(d.fields.size, r->fixedSize) << "fixed part";
    FieldMap expected = DocFields(*r, 4);
    FieldMap actual = LayoutFields(d.fields);
    EXPECT_EQ(Describe(actual), Describe(expected));
    EXPECT_EQ(r->fields.at(2).name.rfind("request", 0), 0u) << "the length field";
    // A fixed-size request is checked exactly, a variable one for at least
    // its fixed part; only the requests whose fields are all bytes may leave
    // the check to their handler.
    if (d.length == LengthRule::Unchecked) {
      EXPECT_TRUE(expected.empty());
    } else if (r->hasList) {
      EXPECT_EQ(d.length, LengthRule::AtLeast);
    } else if (d.length == LengthRule::AtLeast) {
      // The requests of one resource ID share a swapper that checks for at
      // least that much; their handlers check the exact length.
      EXPECT_EQ(Describe(actual), Describe(LayoutFields(resourceRequestSwap.fields)));
      EXPECT_EQ(r->fixedSize, 8);
    }
  }
}

TEST_F(ProtocolDocument, EveryTrailingListIsSwappedAsItsItemsAre) {
  for (const DocRecord* r : All(DocKind::Request)) {
    if (!r->hasList) continue;
    SCOPED_TRACE(r->title + " " + r->listType);
    const RequestSwap& d = coreRequestSwaps[r->code];
    int itemSize = 0;
    std::optional<FieldMap> item = ListItemFields(r->listType, &itemSize, &ProtocolDocument::Compound);
    const bool byFormat = std::any_of(r->fields.begin(), r->fields.end(),
                                      [](const DocField& f) { return f.name == "format" && f.type == "CARD8"; });
    if (byFormat) {
      EXPECT_EQ(d.list, ListRule::ByFormat);
    } else if (!item) {
      EXPECT_EQ(d.list, ListRule::None);
    } else if (itemSize == 4 && *item == FieldMap{{0, 4}}) {
      EXPECT_EQ(d.list, ListRule::Card32);
    } else if (std::all_of(item->begin(), item->end(), [](auto f) { return f.second == 2; }) &&
               static_cast<int>(item->size()) * 2 == itemSize) {
      EXPECT_EQ(d.list, ListRule::Card16);
    } else {
      ASSERT_EQ(d.list, ListRule::Items);
      EXPECT_EQ(d.item.size, itemSize);
      EXPECT_EQ(Describe(LayoutFields(d.item)), Describe(*item));
    }
  }
}

// Runs the generic swapper over a patterned request of every table entry
// (with 24 list bytes after a variable fixed part) and compares it with the
// document's layout applied to the same bytes.
TEST_F(ProtocolDocument, TheGenericSwapperGivesTheDocumentsLayoutForEveryRequest) {
  for (const DocRecord* r : All(DocKind::Request)) {
    const RequestSwap& d = coreRequestSwaps[r->code];
    if (d.fixup) continue;  // SendEvent: its event is checked with the request code
    for (int format : {8, 16, 32}) {
      SCOPED_TRACE(r->title + " format " + std::to_string(format));
      const size_t size = r->fixedSize + (r->hasList ? 24 : 0);
      std::vector<uint8_t> bytes = Pattern(size);
      bytes[0] = static_cast<uint8_t>(r->code);
      if (d.list == ListRule::ByFormat) bytes[d.formatByte] = static_cast<uint8_t>(format);

      std::vector<uint8_t> expected = bytes;
      ApplyFields(expected, 0, DocFields(*r));
      int itemSize = 0;
      std::optional<FieldMap> item = ListItemFields(r->listType, &itemSize, &ProtocolDocument::Compound);
      if (d.list == ListRule::ByFormat && format != 8) {
        item = FieldMap{{0, format / 8}};
        itemSize = format / 8;
      }
      if (r->hasList && item)
        for (size_t at = r->fixedSize; at + itemSize <= size; at += itemSize) ApplyFields(expected, at, *item);

      ClientRecord client{};
      client.requestBuffer = bytes.data();
      client.requestLength = static_cast<uint32_t>(size / 4);
      EXPECT_EQ(SwapRequestInPlace(&client, d), Success);
      EXPECT_EQ(bytes, expected);
      if (d.list != ListRule::ByFormat) break;
    }
  }
}

// ---- Replies ---------------------------------------------------------------------

TEST_F(ProtocolDocument, EveryCoreReplyIsInTheTableWithTheDocumentsFields) {
  int replies = 0;
  for (const DocRecord* r : All(DocKind::Reply)) {
    if (r->lastInSeries) continue;  // the end marker of ListFontsWithInfo: all zero
    SCOPED_TRACE(r->title);
    replies++;
    const ReplySwap& d = coreReplySwaps[r->code];
    ASSERT_TRUE(d.described());
    EXPECT_EQ(d.fields.size, r->fixedSize);
    FieldMap expected = DocFields(*r, 8);
    EXPECT_EQ(Describe(LayoutFields(d.fields)), Describe(expected));

    std::vector<uint8_t> bytes = Pattern(r->fixedSize);
    bytes[0] = X_Reply;
    // No lists: their counts are zero.
    if (r->code == X_QueryFont || r->code == X_ListFontsWithInfo) {
      std::fill(bytes.begin() + 46, bytes.begin() + 48, 0);  // property count
      std::fill(bytes.begin() + 56, bytes.begin() + 60, 0);  // character count / replies hint
    }
    std::vector<uint8_t> want = bytes;
    ApplyFields(want, 0, DocFields(*r));
    SwapReplyInPlace(bytes.data(), bytes.size(), d);
    EXPECT_EQ(bytes, want);
  }
  // Every core request with a reply, and only those.
  int described = 0;
  for (const ReplySwap& d : coreReplySwaps) described += d.described();
  EXPECT_EQ(replies, 40);
  EXPECT_EQ(described, replies);
}

// ---- Events and errors -------------------------------------------------------------

TEST_F(ProtocolDocument, EveryCoreEventIsInTheTableWithTheDocumentsFields) {
  std::vector<const DocRecord*> events = All(DocKind::Event);
  ASSERT_EQ(events.size(), 33u);
  for (const DocRecord* r : events) {
    SCOPED_TRACE(r->title);
    ASSERT_LT(r->code, LASTEvent);
    const EventSwap& d = coreEventSwaps[r->code];
    ASSERT_TRUE(d.described());
    EXPECT_EQ(r->fixedSize, 32);
    const bool sequence = r->fields.size() > 2 && r->fields[2].name == "sequence number";
    EXPECT_EQ(d.sequence, sequence);
    EXPECT_EQ(Describe(LayoutFields(d.fields)), Describe(DocFields(*r, 4)));

    std::vector<uint8_t> from = Pattern(32);
    from[0] = static_cast<uint8_t>(r->code);
    if (r->code == ClientMessage) from[1] = 8;  // data copied as bytes
    std::vector<uint8_t> want = from;
    ApplyFields(want, 0, DocFields(*r));
    std::vector<uint8_t> to(32, 0xEE);
    SwapEventCopy(from.data(), to.data(), d);
    EXPECT_EQ(to, want);
  }
}

TEST_F(ProtocolDocument, TheErrorRecordIsSwappedAsTheDocumentsValueError) {
  const DocRecord* r = Error("Value");
  ASSERT_NE(r, nullptr);
  const EventSwap& d = coreEventSwaps[X_Error];
  EXPECT_EQ(Describe(LayoutFields(d.fields)), Describe(DocFields(*r, 4)));
  std::vector<uint8_t> from = Pattern(32);
  from[0] = X_Error;
  std::vector<uint8_t> want = from;
  ApplyFields(want, 0, DocFields(*r));
  std::vector<uint8_t> to(32);
  SwapEventCopy(from.data(), to.data(), d);
  EXPECT_EQ(to, want);
}

// ---- The header's codes and masks -------------------------------------------------

// The "#x<hex>  <name>" list in the first paragraph headed by the line
// `heading` that holds one (after the lines between, such as a request's
// fields), as name -> value; empty when there is none.
std::map<std::string, uint32_t> DocMasks(const std::string& text, const std::string& heading) {
  static const std::regex maskLine(R"(^\s+#x([0-9A-Fa-f]+)\s+(.*\S)\s*$)");
  std::map<std::string, uint32_t> masks;
  std::istringstream in(text);
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (!found) {
      found = line == heading;
      continue;
    }
    std::smatch m;
    if (std::regex_match(line, m, maskLine)) {
      masks[m[2]] = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
    } else if (!masks.empty()) {
      break;
    } else if (line.empty()) {
      found = false;  // a paragraph without a list: look for the heading again
    }
  }
  return masks;
}

TEST_F(ProtocolDocument, TheHeadersOpcodesAndEventCodesAreTheDocuments) {
  const struct {
    DocKind kind;
    const char* title;
    int code;
  } cases[] = {
      {DocKind::Request, "CreateWindow", X_CreateWindow},
      {DocKind::Request, "GetProperty", X_GetProperty},
      {DocKind::Request, "SendEvent", X_SendEvent},
      {DocKind::Request, "TranslateCoordinates", X_TranslateCoords},
      {DocKind::Request, "PutImage", X_PutImage},
      {DocKind::Request, "QueryExtension", X_QueryExtension},
      {DocKind::Request, "GetModifierMapping", X_GetModifierMapping},
      {DocKind::Request, "NoOperation", X_NoOperation},
      {DocKind::Event, "KeyPress", KeyPress},
      {DocKind::Event, "MappingNotify", MappingNotify},
  };
  for (const auto& k : cases) {
    const DocRecord* found = nullptr;
    for (const DocRecord* r : All(k.kind))
      if (r->title == k.title) found = r;
    ASSERT_NE(found, nullptr) << k.title;
    EXPECT_EQ(found->code, k.code) << k.title;
  }
  int lastEvent = 0;
  for (const DocRecord* r : All(DocKind::Event)) lastEvent = std::max(lastEvent, r->code);
  EXPECT_EQ(LASTEvent, lastEvent + 1) << "one past the highest event code";
}

TEST(ProtocolDocumentMasks, TheHeadersMasksAndValidBitsAreTheDocuments) {
  const std::optional<std::string> text = ReadDocument();
  ASSERT_TRUE(text) << "tests/data/x11protocol.txt is missing";
  const char* const kUnused = "unused but must be zero";
  // The valid bits of each event set are the complement of its bits that
  // must be zero.
  const struct {
    const char* heading;
    const char* name;
    uint32_t value;
  } cases[] = {
      {"SETofEVENT", "OwnerGrabButton", OwnerGrabButtonMask},
      {"SETofEVENT", kUnused, ~ValidEventMaskBits},
      {"SETofPOINTEREVENT", kUnused, ~ValidPointerEventMaskBits},
      {"SETofDEVICEEVENT", kUnused, ~ValidDeviceEventMaskBits},
      {"CreateWindow", "cursor", CWCursor},
      {"CreateGC", "arc-mode", GCArcMode},
  };
  for (const auto& k : cases) {
    const std::map<std::string, uint32_t> masks = DocMasks(*text, k.heading);
    const auto it = masks.find(k.name);
    ASSERT_NE(it, masks.end()) << k.heading << " " << k.name;
    EXPECT_EQ(it->second, k.value) << k.heading << " " << k.name;
  }
}

// ---- Set-up records and list items ---------------------------------------------------

TEST_F(ProtocolDocument, SetUpAndListRecordsMatchTheDocument) {
  struct Case {
    const char* title;
    SwapLayout layout;
    int from;  // the record starts this far into the document's block
  };
  const Case cases[] = {
      {"Information sent by the client at connection setup:", connClientPrefixSwap, 0},
      {"Information received by the client if the connection is accepted:", connSetupPrefixSwap, 0},
      {"Information received by the client if the connection is accepted:", connSetupSwap, 8},
      {"FORMAT", pixmapFormatSwap, 0},
      {"SCREEN", windowRootSwap, 0},
      {"DEPTH", depthSwap, 0},
      {"VISUALTYPE", visualTypeSwap, 0},
      {"COLORITEM", colorItemSwap, 0},
      {"RGB", rgbSwap, 0},
      {"TIMECOORD", timecoordSwap, 0},
      {"CHARINFO", charInfoSwap, 0},
      {"FONTPROP", fontPropSwap, 0},
      {"HOST", hostEntrySwap, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const DocRecord* r = Compound(c.title);
    ASSERT_NE(r, nullptr);
    FieldMap expected;
    for (auto [offset, width] : DocFields(*r))
      if (offset >= c.from && offset < c.from + c.layout.size) expected[offset - c.from] = width;
    EXPECT_EQ(Describe(LayoutFields(c.layout)), Describe(expected));
    EXPECT_GE(r->fixedSize - c.from, c.layout.size);
  }
}

}  // namespace

// ---- Request tables ---------------------------------------------------------------

namespace {

// An extension document's encoding: each request's minor opcode (the line
// "1  <minor>  <name> opcode", maybe with a footnote mark "^[n]") and
// whether a reply ("=>", the arrow, or a reply's first line "1  1  Reply")
// follows it before the next request.
std::map<int, bool> ExtensionRequestsWithReplies(const std::string& text) {
  static const std::regex minorLine(R"(^\s*1\s+([0-9]+)\s+.*opcode(\^\[[0-9]+\])?\s*$)");
  static const std::regex replyLine(R"(^\s*1\s+1\s+Reply\s*$)");
  std::map<int, bool> out;
  // Some documents lay their columns out with no-break spaces.
  std::string plain = text;
  for (size_t at = 0; (at = plain.find("\u00a0", at)) != std::string::npos;) plain.replace(at, 2, " ");
  std::stringstream in(plain.substr(std::min(plain.find("Encoding"), plain.size())));
  std::string line;
  int current = -1;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, minorLine)) {
      current = std::stoi(m[1]);
      out[current] = false;
      continue;
    }
    const size_t start = line.find_first_not_of(' ');
    if (current >= 0 && start != std::string::npos &&
        (line.compare(start, 2, "=>") == 0 || line.compare(start, 2, "->") == 0 ||
         line.compare(start, 3, "\u25b6") == 0 || std::regex_match(line, replyLine)))
      out[current] = true;
  }
  return out;
}

// A document without an encoding section describes each request under its
// name, with "->" before the fields of its reply; the minor opcodes are the
// order of the names given.
std::map<int, bool> NamedRequestsWithReplies(const std::string& text, const std::vector<std::string>& names) {
  std::vector<size_t> starts;
  for (const std::string& name : names) {
    const size_t at = text.find("\n" + name + "\n");
    starts.push_back(at == std::string::npos ? text.size() : at);
  }
  std::map<int, bool> out;
  for (size_t i = 0; i < names.size(); i++) {
    if (starts[i] == text.size()) continue;
    size_t end = text.size();
    for (size_t s : starts)
      if (s > starts[i]) end = std::min(end, s);
    const std::string block = text.substr(starts[i], end - starts[i]);
    out[static_cast<int>(i)] = std::regex_search(block, std::regex(R"(\n\s*->\s*\n)"));
  }
  return out;
}

// XKEYBOARD's request families are written one by one: until its family
// describes it, a request's row only passes it on (a bare 4-byte header,
// its length unchecked, no reply swap). Only those rows are let through,
// and only for XKEYBOARD; every other row of every table is checked.
bool StillBeingWritten(const std::string& extension, const RequestRow& row) {
  return extension == "XKEYBOARD" && row.request.length == LengthRule::Unchecked && row.request.units == 1 &&
         !row.reply.described();
}

}  // namespace

// A request that has a reply must say in its row how the reply is swapped
// (and one without must not pretend to): the protocol documents decide which
// requests have replies, for the core table and for every extension
// registered with a table.
TEST_F(ProtocolDocument, EveryRowOfARequestWithAReplyHasItsReplySwap) {
  std::map<int, bool> coreReplies;
  for (const DocRecord* r : All(DocKind::Request)) coreReplies[r->code] = false;
  for (const DocRecord* r : All(DocKind::Reply)) coreReplies[r->code] = true;
  for (const RequestRow& row : CoreRequestTable()) {
    SCOPED_TRACE("core opcode " + std::to_string(row.opcode));
    ASSERT_TRUE(coreReplies.count(row.opcode));
    EXPECT_EQ(row.reply.described(), coreReplies[row.opcode]);
  }

  // The encoding document of each extension that has a table.
  const std::map<std::string, std::string> documents = {
      {"BIG-REQUESTS", "bigreq.txt"},
      {"DOUBLE-BUFFER", "dbe.txt"},
      {"Extended-Visual-Information", "evi.txt"},
      {"MIT-SCREEN-SAVER", "saver.txt"},
      {"RECORD", "record.txt"},
      {"SHAPE", "shape.txt"},
      {"SECURITY", "security.txt"},
      {"TOG-CUP", "tog-cup.txt"},
      {"XC-MISC", "xc-misc.txt"},
      {"XTEST", "xtest.txt"},
      {"SYNC", "sync.txt"},
      {"XKEYBOARD", "xkbproto.txt"},
  };
  // Misprints of an encoding document, corrected from its descriptions:
  // SYNC's encoding lacks QueryCounter and puts its reply under
  // DestroyCounter.
  const std::map<std::string, std::map<int, bool>> corrections = {
      {"SYNC", {{5, true}, {6, false}}},
  };
  // Extensions whose encoding document is not kept here (none was
  // published, or it carries words the tree must not hold): which minor
  // opcodes have replies.
  const std::map<std::string, std::map<int, bool>> undocumented = {
      {"MIT-SUNDRY-NONSTANDARD", {{0, false}, {1, true}}},
      {"DEC-XTRAP",
       {{0, false}, {1, true}, {2, false}, {3, false}, {4, false}, {5, true}, {6, true}, {7, false}, {8, true},
        {9, true}}},
      {"X-Resource", {{0, true}, {1, true}, {2, true}, {3, true}}},
      {"XFree86-Bigfont", {{0, true}, {1, true}}},
      // Its published encoding numbers the requests from GetAttr on one
      // higher than the server and its client library do.
      {"XC-APPGROUP", {{0, true}, {1, false}, {2, false}, {3, true}, {4, true}, {5, false}, {6, false}}},
      // Its protocol was published without an encoding section.
      {"XEVIE", {{0, true}, {1, true}, {2, true}, {3, true}, {4, true}}},
      // Its document names the two unredirect requests only in passing.
      {"Composite", {{0, true}, {1, false}, {2, false}, {3, false}, {4, false}, {5, false}, {6, false}}},
      // The requests with a reply are those the extension's protocol lists.
      {"XInputExtension", {{1, true}, {2, true}, {3, true}, {4, false}, {5, true}, {6, false}, {7, true}, {8, false}, {9, true}, {10, true}, {11, true}, {12, true}, {13, true}, {14, false}, {15, false}, {16, false}, {17, false}, {18, false}, {19, false}, {20, true}, {21, false}, {22, true}, {23, false}, {24, true}, {25, false}, {26, true}, {27, true}, {28, true}, {29, true}, {30, true}, {31, false}, {32, false}, {33, true}, {34, true}, {35, true}}},
      {"XFree86-VidModeExtension",
       {{0, true}, {1, true}, {2, false}, {3, false}, {4, true}, {5, false}, {6, true}, {7, false}, {8, false},
        {9, true}, {10, false}, {11, true}, {12, false}, {13, true}, {14, false}, {15, false}, {16, true},
        {17, true}, {18, false}, {19, true}, {20, true}}},
  };
  // Documents that name their requests without an encoding section, with
  // the requests in minor-opcode order.
  const std::map<std::string, std::pair<std::string, std::vector<std::string>>> namedDocuments = {
      {"DAMAGE",
       {"damageproto.txt", {"QueryVersion", "DamageCreate", "DamageDestroy", "DamageSubtract", "DamageAdd"}}},
      {"XFIXES",
       {"fixesproto.txt",
        {"QueryVersion", "ChangeSaveSet", "SelectSelectionInput", "SelectCursorInput", "GetCursorImage",
         "CreateRegion", "CreateRegionFromBitmap", "CreateRegionFromWindow", "CreateRegionFromGC",
         "CreateRegionFromPicture", "DestroyRegion", "SetRegion", "CopyRegion", "UnionRegion", "IntersectRegion",
         "SubtractRegion", "InvertRegion", "TranslateRegion", "RegionExtents", "FetchRegion", "SetGCClipRegion",
         "SetWindowShapeRegion", "SetPictureClipRegion", "SetCursorName", "GetCursorName", "GetCursorImageAndName",
         "ChangeCursor", "ChangeCursorByName", "ExpandRegion",
         // Later versions' requests, which end ExpandRegion's description.
         "HideCursor", "ShowCursor", "CreatePointerBarrier", "DestroyPointerBarrier", "SetClientDisconnectMode",
         "GetClientDisconnectMode"}}},
  };
  // Documents that describe the requests only through the client library's
  // calls, in minor-opcode order, without their encoding: each call must be
  // named in the document; which requests reply is listed here.
  const std::map<std::string, std::pair<std::string, std::vector<std::pair<std::string, bool>>>> libraryDocuments = {
      {"MIT-SHM",
       {"shm.txt",
        {{"XShmQueryVersion", true},
         {"XShmAttach", false},
         {"XShmDetach", false},
         {"XShmPutImage", false},
         {"XShmGetImage", true},
         {"XShmCreatePixmap", false}}}},
  };
  InitProcVectors();
  // Extensions that start switched off are checked too.
  const bool noComposite = noCompositeExtension, noXevie = noXevieExtension;
  noCompositeExtension = noXevieExtension = false;
  InitExtensions(0, nullptr);
  noCompositeExtension = noComposite;
  noXevieExtension = noXevie;
  int tables = 0;
  for (int i = 0; i < NumExtensions; i++) {
    const ExtensionRecord* ext = extensions[i];
    if (!ext->requests) continue;
    SCOPED_TRACE(ext->name);
    tables++;
    std::map<int, bool> replies;
    std::string name;
    if (auto known = undocumented.find(ext->name); known != undocumented.end()) {
      name = "the list of undocumented extensions";
      replies = known->second;
    } else if (auto calls = libraryDocuments.find(ext->name); calls != libraryDocuments.end()) {
      name = calls->second.first;
      std::optional<std::string> text = ReadDocument(name);
      ASSERT_TRUE(text) << "tests/data/" << name << " is missing";
      for (size_t minor = 0; minor < calls->second.second.size(); minor++) {
        const auto& [call, reply] = calls->second.second[minor];
        if (!std::regex_search(*text, std::regex(call + R"(\s*\()"))) continue;
        replies[static_cast<int>(minor)] = reply;
      }
    } else if (auto named = namedDocuments.find(ext->name); named != namedDocuments.end()) {
      name = named->second.first;
      std::optional<std::string> text = ReadDocument(name);
      ASSERT_TRUE(text) << "tests/data/" << name << " is missing";
      replies = NamedRequestsWithReplies(*text, named->second.second);
    } else {
      auto doc = documents.find(ext->name);
      ASSERT_NE(doc, documents.end()) << "keep its encoding document in tests/data and name it here";
      name = doc->second;
      std::optional<std::string> text = ReadDocument(name);
      ASSERT_TRUE(text) << "tests/data/" << name << " is missing";
      replies = ExtensionRequestsWithReplies(*text);
      if (auto fix = corrections.find(ext->name); fix != corrections.end())
        for (auto [minor, reply] : fix->second) replies[minor] = reply;
    }
    for (int r = 0; r < ext->numRequests; r++) {
      const RequestRow& row = ext->requests[r];
      SCOPED_TRACE("minor opcode " + std::to_string(row.opcode));
      ASSERT_TRUE(replies.count(row.opcode)) << "not in " << name;
      if (StillBeingWritten(ext->name, row)) continue;
      EXPECT_EQ(row.reply.described(), replies[row.opcode]);
    }
  }
  CloseDownExtensions();
  EXPECT_GE(tables, 2);  // at least the two above are table-described
}
