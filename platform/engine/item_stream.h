// The serialised item stream the container carries: a header ("STZI",
// version, mode word) and one record per item, each record its kind, its
// length and its fields, so that a reader skips kinds it does not know.
// All integers little-endian. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/engine_items.h"

namespace stz::engine {

// One item with its own copies of the texts.
struct StreamItem {
  uint32_t kind = 0;
  std::string a;  // body/HTML text, file name, address type or subject
  std::string b;  // attachment content or display name
  std::string c;  // address
  uint64_t date = 0;
};

// Copies a caller's item; false when its kind is not one the engine takes
// or a length is given without data.
bool ItemFromRecord(const MHD_ITEM& record, StreamItem* out);
// Fills a zeroed record that points into item (which must outlive it).
void RecordFromItem(const StreamItem& item, MHD_ITEM* out);
// The address field of an MHD_FROM, MHD_TO or MHD_CC record; bcc for any
// other kind.
const MHD_ADDRESS& AddressOf(const MHD_ITEM& record);
MHD_ADDRESS* AddressOf(MHD_ITEM* record);

constexpr size_t kStreamHeaderSize = 12;
constexpr uint32_t kMaxNesting = 32;  // attached messages inside attached messages

// Header for a stream of the given mode word.
std::string StreamHeader(uint32_t mode);
// Appends one item's record.
void AppendItem(const StreamItem& item, std::string* stream);

// Reads a whole stream. False for anything malformed: bad header, a record
// or field past the end, nesting deeper than kMaxNesting. Kind 12 and
// unknown kinds are skipped.
bool ParseItemStream(std::string_view stream, uint32_t* mode, std::vector<StreamItem>* items);

}  // namespace stz::engine
