// A bounds-checked little-endian reader over a byte span. A read either
// takes all it asks for or fails; lengths read from the data are compared
// with what remains, never added to a position, so no length can overflow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stz::pipeline {

class ByteCursor {
 public:
  explicit ByteCursor(std::string_view bytes) : rest_(bytes) {}

  size_t Remaining() const { return rest_.size(); }

  bool Take(uint64_t count, std::string_view* out) {
    if (count > rest_.size()) return false;
    *out = rest_.substr(0, static_cast<size_t>(count));
    rest_.remove_prefix(static_cast<size_t>(count));
    return true;
  }
  bool Skip(uint64_t count) {
    std::string_view ignored;
    return Take(count, &ignored);
  }
  bool U8(uint8_t* v) { return Little(1, v); }
  bool U16(uint16_t* v) { return Little(2, v); }
  bool U32(uint32_t* v) { return Little(4, v); }

 private:
  template <typename T>
  bool Little(size_t size, T* v) {
    std::string_view b;
    if (!Take(size, &b)) return false;
    T value = 0;
    for (size_t i = 0; i < size; ++i) value |= static_cast<T>(static_cast<uint8_t>(b[i])) << (8 * i);
    *v = value;
    return true;
  }

  std::string_view rest_;
};

}  // namespace stz::pipeline
