/*
 * Parses the MAPI property block of a TNEF attachment to pick out its three names and its content.
 * ReadAttachmentProperties reads a u32 count, then that many properties through ReadProperty.
 * ReadProperty reads the type and id, skips a named property's GUID and name, and reads or skips
 * the value by its size class. Keep copies the wanted single values into the result. Parsing stops
 * at the first property that does not read whole, and complete then stays false.
 */
#include "pipeline/tnef_properties.h"

#include <cstdint>

#include "pipeline/byte_cursor.h"
#include "platform/os/codepage.h"

namespace stz::pipeline {
namespace {

constexpr uint16_t kPtString8 = 0x001E;
constexpr uint16_t kPtUnicode = 0x001F;
constexpr uint16_t kPtBinary = 0x0102;
constexpr uint16_t kPtObject = 0x000D;
constexpr uint16_t kPtServerId = 0x00FB;
// Flag bit of the type word; the base type is the rest, so a multi-valued string still counts as
// variable-size.
constexpr uint16_t kMultiValued = 0x1000;
// Property ids from here up are named: a GUID and a number or a name follow the id, before the
// value.
constexpr uint16_t kFirstNamedId = 0x8000;

// The only ids whose values Keep stores; all other properties are read past.
constexpr uint16_t kLongFileName = 0x3707;
constexpr uint16_t kFileName = 0x3704;
constexpr uint16_t kDisplayName = 0x3001;
constexpr uint16_t kDataBin = 0x3701;

bool VariableSize(uint16_t type) {
  return type == kPtString8 || type == kPtUnicode || type == kPtBinary || type == kPtObject || type == kPtServerId;
}

// Bytes of one fixed-size value as stored (padded to 4); 0 for a type of
// unknown size.
uint32_t FixedSize(uint16_t type) {
  switch (type) {
    case 0x0001: case 0x0002: case 0x0003: case 0x0004: case 0x000A: case 0x000B:
      return 4;
    case 0x0005: case 0x0006: case 0x0007: case 0x0014: case 0x0040:
      return 8;
    case 0x0048:
      return 16;
    default:
      return 0;
  }
}

// Rounds up to a multiple of 4 in 64 bits: 5 gives 8, 8 stays 8, and 0xFFFFFFFF gives 0x100000000
// without wrapping.
uint64_t Padded(uint32_t n) { return (static_cast<uint64_t>(n) + 3) & ~uint64_t{3}; }

// A named property's GUID and its number or padded UTF-16 name.
bool SkipPropertyName(ByteCursor& in) {
  uint32_t kind = 0, size = 0;
  if (!in.Skip(16) || !in.U32(&kind)) return false;
  // Kind 0 carries a 4-byte number, kind 1 a byte length and a name padded to 4; any other kind
  // fails the property.
  if (kind == 0) return in.Skip(4);
  return kind == 1 && in.U32(&size) && in.Skip(Padded(size));
}

// A string value up to its first NUL, in windows-1251.
std::string StringValue(uint16_t type, std::string_view raw) {
  if (type == kPtUnicode) {
    // A 00 00 pair is looked for only at even offsets, so bytes 41 00 00 42 are not cut at the
    // middle pair; an odd last byte stays in raw.
    for (size_t i = 0; i + 1 < raw.size(); i += 2) {
      if (raw[i] == 0 && raw[i + 1] == 0) {
        raw = raw.substr(0, i);
        break;
      }
    }
    return platform::Utf16LeToCp1251(raw);
  }
  // Without a NUL, find gives npos and the whole value is kept.
  return std::string(raw.substr(0, raw.find('\0')));
}

void Keep(uint16_t id, uint16_t type, std::string_view value, AttachmentProperties* out) {
  const bool text = type == kPtString8 || type == kPtUnicode;
  // A repeated id overwrites the earlier value, and a name stored with a non-text type is ignored.
  if (id == kLongFileName && text) out->long_file_name = StringValue(type, value);
  if (id == kFileName && text) out->file_name = StringValue(type, value);
  if (id == kDisplayName && text) out->display_name = StringValue(type, value);
  // A view, so the block passed to ReadAttachmentProperties must outlive the result.
  if (id == kDataBin && (type == kPtBinary || type == kPtObject)) out->data = value;
}

// One property at the cursor; false when it does not read whole.
bool ReadProperty(ByteCursor& in, AttachmentProperties* out) {
  uint16_t type = 0, id = 0;
  if (!in.U16(&type) || !in.U16(&id)) return false;
  if (id >= kFirstNamedId && !SkipPropertyName(in)) return false;
  const bool multi = (type & kMultiValued) != 0;
  const uint16_t base = type & ~kMultiValued;
  // String, binary and object types: each value is a u32 size, the bytes, then padding to 4.
  if (VariableSize(base)) {
    // Even a single value comes with a count (of 1).
    uint32_t count = 0;
    if (!in.U32(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t size = 0;
      std::string_view value;
      // Padded(size) - size is 0 to 3; Take fails when size runs past the block, so a large size
      // cannot skip ahead.
      if (!in.U32(&size) || !in.Take(size, &value) || !in.Skip(Padded(size) - size)) return false;
      // Multi-valued properties and counts other than 1 are read only to reach the next property.
      if (!multi && count == 1) Keep(id, base, value, out);
    }
    return true;
  }
  const uint32_t size = FixedSize(base);
  // A type of unknown size leaves no way to find the next property, so reading stops.
  if (size == 0) return false;
  uint32_t count = 1;
  if (multi && !in.U32(&count)) return false;
  // The product is taken in 64 bits, and a count too large for the block makes Skip fail.
  return in.Skip(static_cast<uint64_t>(count) * size);
}

}  // namespace

const std::string& AttachmentProperties::Name() const {
  // Example: with an empty long name and file name "a.txt", the result is "a.txt"; when all three
  // are empty, the empty display_name is returned.
  if (!long_file_name.empty()) return long_file_name;
  if (!file_name.empty()) return file_name;
  return display_name;
}

AttachmentProperties ReadAttachmentProperties(std::string_view block) {
  AttachmentProperties out;
  ByteCursor in(block);
  uint32_t count = 0;
  // Without a count, nothing is read and complete stays false.
  if (!in.U32(&count)) return out;
  for (uint32_t i = 0; i < count; ++i)
    if (!ReadProperty(in, &out)) return out;
  // Bytes left after the counted properties also leave the result incomplete.
  out.complete = in.Remaining() == 0;
  return out;
}

}  // namespace stz::pipeline
