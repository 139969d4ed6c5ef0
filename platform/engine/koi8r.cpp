#include "platform/engine/koi8r.h"

#include <array>

#include "platform/os/codepage.h"

namespace {

// KOI8-R upper half to windows-1251, derived once from the Unicode tables.
std::array<char, 128> BuildKoi8rToCp1251() {
  std::array<char, 128> table{};
  for (int i = 0; i < 128; ++i) {
    const int b = stz::platform::UnicodeToCp1251(stz::platform::Koi8rToUnicode(static_cast<uint8_t>(0x80 + i)));
    table[i] = b < 0 ? '?' : static_cast<char>(b);
  }
  return table;
}

}  // namespace

uint32_t DOP_koi8r_to_windows(const char* source, char* destination) {
  if (!source || !destination) return 0x80070057;
  static const std::array<char, 128> table = BuildKoi8rToCp1251();
  size_t i = 0;
  for (; source[i]; ++i) {
    const auto b = static_cast<unsigned char>(source[i]);
    destination[i] = b < 0x80 ? source[i] : table[b - 0x80];
  }
  destination[i] = '\0';
  return 0;
}
