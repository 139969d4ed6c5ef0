// Builders of TNEF streams for tests: attributes with their checksums and
// MAPI property blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stz::outgoing::testing::tnef {

inline constexpr uint32_t kRendering = 0x00069002;
inline constexpr uint32_t kTitle = 0x00018010;
inline constexpr uint32_t kData = 0x0006800F;
inline constexpr uint32_t kProps = 0x00069005;
inline constexpr uint32_t kMessageClass = 0x00078008;

// Little-endian, least significant byte first: Le(0x1234, 2) gives 0x34 then 0x12.
inline std::string Le(uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The checksum Attr appends is the byte sum kept to its low 16 bits.
inline uint32_t Sum(const std::string& data) {
  uint32_t sum = 0;
  for (unsigned char c : data) sum += c;
  return sum & 0xFFFF;
}

// Level byte, 4-byte id, 4-byte length, data, 2-byte checksum: 11 bytes of framing around the
// data.
inline std::string Attr(uint8_t level, uint32_t id, const std::string& data) {
  return std::string(1, static_cast<char>(level)) + Le(id, 4) + Le(data.size(), 4) + data + Le(Sum(data), 2);
}

// Signature and a 2-byte field, then the attributes concatenated as given, unchecked.
inline std::string Stream(const std::vector<std::string>& attributes) {
  std::string out = Le(0x223E9F78, 4) + Le(0x1234, 2);
  for (const auto& a : attributes) out += a;
  return out;
}

// One single-valued property of variable size, padded to four bytes.
inline std::string Prop(uint16_t type, uint16_t id, const std::string& value) {
  std::string out = Le(type, 2) + Le(id, 2) + Le(1, 4) + Le(value.size(), 4) + value;
  // A count of 1 and the length precede the value. A 5-byte value gets (4 - 1) % 4 = 3 NULs and a
  // 4-byte value gets none, so the next property starts on a multiple of four.
  return out + std::string((4 - value.size() % 4) % 4, '\0');
}

inline std::string Props(const std::vector<std::string>& properties) {
  std::string out = Le(properties.size(), 4);
  for (const auto& p : properties) out += p;
  return out;
}

// Code units as given, lone surrogates included, followed by a two-byte NUL.
inline std::string Utf16(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += Le(c, 2);
  return out + Le(0, 2);
}

// An attachment-level rendering attribute; in these streams it opens each new attachment.
inline const std::string kRender = Attr(2, kRendering, std::string(14, '\x01'));

}  // namespace stz::outgoing::testing::tnef
