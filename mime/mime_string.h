// MimeString: the byte string of the MIME library (8-bit bytes, NUL allowed).
// Copies and substrings share one reference-counted buffer, so cutting a
// message into headers, fields and parts copies no bytes; a change first
// gives the string a private buffer (copy-on-write) unless it already owns
// its buffer alone. A string can also sit on a caller's buffer without
// copying it; such a buffer is never written to nor freed by the string.
// Thread safety: one MimeString object is used by one thread at a time;
// strings that share a buffer may be copied and released on different
// threads (the reference count is atomic).
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace stz::mime {

class MimeString {
 public:
  // Returned by the searches when nothing is found; as a length: "to the end".
  static constexpr size_t npos = static_cast<size_t>(-1);

  MimeString();  // empty, with its own 16-byte buffer
  MimeString(const char* text);  // NUL-terminated; null gives ""
  MimeString(const char* data, size_t length);
  MimeString(std::string_view text);
  MimeString(const std::string& text);
  MimeString(size_t count, char c);
  MimeString(const MimeString& other) noexcept;  // shares
  MimeString(MimeString&& other) noexcept;
  MimeString& operator=(const MimeString& other) noexcept;  // shares
  MimeString& operator=(MimeString&& other) noexcept;
  MimeString& operator=(const char* text);
  ~MimeString();

  // Builds a string over data[0, length) without copying. The caller keeps
  // the buffer alive and unchanged for as long as any string shares it.
  static MimeString Borrow(const char* data, size_t length);

  // Capacity of a new buffer for n bytes of content: powers of two from 16
  // below 64 MiB, else n + 1 + 4 MiB.
  static uint64_t CapacityFor(uint64_t n);

  size_t Length() const noexcept { return length_; }
  size_t size() const noexcept { return length_; }
  bool IsEmpty() const noexcept { return length_ == 0; }
  const char* Data() const noexcept;
  // The bytes followed by a NUL. May move the string to a private buffer
  // when no NUL can be written after the content (shared or borrowed).
  const char* CStr() const;
  // The byte at pos; NUL at or beyond the length.
  char operator[](size_t pos) const noexcept { return pos < length_ ? Data()[pos] : '\0'; }
  char At(size_t pos) const noexcept { return (*this)[pos]; }
  std::string_view View() const noexcept { return {Data(), length_}; }
  std::string ToStdString() const { return std::string(Data(), length_); }

  // Shares the buffer; pos beyond the length gives "", length is clamped.
  MimeString SubString(size_t pos, size_t length = npos) const;

  MimeString& Assign(const MimeString& other) { return *this = other; }
  MimeString& Assign(const char* data, size_t length);
  MimeString& Assign(const char* text);
  MimeString& Append(const MimeString& other);
  MimeString& Append(const char* data, size_t length);
  MimeString& Append(const char* text);
  MimeString& Append(std::string_view text) { return Append(text.data(), text.size()); }
  MimeString& Append(size_t count, char c);
  MimeString& operator+=(const MimeString& other) { return Append(other); }
  MimeString& operator+=(const char* text) { return Append(text); }
  MimeString& operator+=(char c) { return Append(1, c); }
  // Replaces [pos, pos + length) (clamped) with the given bytes.
  MimeString& Replace(size_t pos, size_t length, const char* data, size_t count);
  MimeString& Replace(size_t pos, size_t length, const MimeString& with);
  void Reserve(size_t capacity);
  void Clear();
  // Exchanges the two strings' buffers and contents (no reference changes).
  void Swap(MimeString& other) noexcept;
  // Writable bytes of a private buffer (copy-on-write happens here).
  char* MutableData();
  void Resize(size_t length, char fill = '\0');
  // Resize for a writer that fills the new bytes itself through MutableData
  // (a codec writing its output): grows without setting them first, so the
  // bytes past the old length hold whatever the buffer held.
  void ResizeForOverwrite(size_t length);

  // Searches; each returns npos when nothing is found.
  size_t Find(char c, size_t pos = 0) const noexcept;
  size_t Find(std::string_view text, size_t pos = 0) const noexcept;
  // The last c at or before pos.
  size_t RFind(char c, size_t pos = npos) const noexcept;
  size_t FindFirstOf(std::string_view set, size_t pos = 0) const noexcept;
  size_t FindFirstNotOf(std::string_view set, size_t pos = 0) const noexcept;

  // Byte order as signed chars, then length: <0, 0, >0.
  int Compare(const MimeString& other) const noexcept;
  // The same after lowering ASCII letters.
  int CompareNoCase(const MimeString& other) const noexcept;
  bool EqualsNoCase(std::string_view text) const noexcept;
  bool StartsWithNoCase(std::string_view text) const noexcept;

  // Introspection for tests and diagnostics.
  uint32_t ShareCount() const noexcept;
  uint64_t Capacity() const noexcept;
  bool IsBorrowed() const noexcept;

 private:
  struct Rep;
  explicit MimeString(Rep* rep, size_t start, size_t length) noexcept
      : rep_(rep), start_(start), length_(length) {}
  static Rep* NewRep(uint64_t content);
  static void Release(Rep* rep) noexcept;
  // Makes the buffer private and able to hold `content` bytes plus a NUL.
  void MakeWritable(size_t content);

  mutable Rep* rep_;
  mutable size_t start_;
  size_t length_;
};

bool operator==(const MimeString& a, const MimeString& b) noexcept;
bool operator==(const MimeString& a, std::string_view b) noexcept;
bool operator==(const MimeString& a, const char* b) noexcept;
bool operator==(const MimeString& a, const std::string& b) noexcept;
std::strong_ordering operator<=>(const MimeString& a, const MimeString& b) noexcept;
MimeString operator+(const MimeString& a, const MimeString& b);
std::ostream& operator<<(std::ostream& out, const MimeString& s);

}  // namespace stz::mime
