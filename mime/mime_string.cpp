/*
 * Implements the shared, copy-on-write byte string. Each string is a view (start_, length_) into a
 * reference-counted Rep, whose buffer lies inline after the Rep (capacities up to 256), in a
 * separate heap block, or in a borrowed caller buffer. Every mutator goes through MakeWritable(),
 * which gives the string a private buffer big enough for the new content plus a NUL before
 * anything is written; copies and SubString() only raise the count. Reps of the smallest size are
 * recycled through a per-thread cache that is freed when the thread ends.
 */
#include "mime/mime_string.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>

#include "mime/exceptions.h"
#include "platform/os/thread_end.h"

namespace stz::mime {

namespace {
// From this content size on, CapacityFor stops doubling and adds kLargeSlack instead, so growth
// past 64 MiB is linear.
constexpr uint64_t kLargeContent = 0x4000000;  // 64 MiB
constexpr uint64_t kLargeSlack = 0x400000;     // 4 MiB
constexpr uint64_t kMinCapacity = 16;
// Buffers up to this size share one allocation with their Rep: most strings
// of a message tree are short, and this halves their allocations.
constexpr uint64_t kInlineCapacity = 256;

// a + b, or a memory error when the sum does not fit.
size_t GrownLength(size_t a, size_t b) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // The extra 1 keeps room for the trailing NUL: the sum plus one must fit in size_t, otherwise
  // the exception is thrown before anything is allocated or changed.
  if (b > std::numeric_limits<size_t>::max() - a - 1) throw MimeMemoryException(kMax, kMax);
  return a + b;
}

// Freed blocks of the smallest strings, kept by each thread for its next
// ones: a message tree makes and drops thousands of short strings, and a
// block from here costs less than one from the allocator. Bounded; the
// blocks go back to the allocator when the thread ends.
class SmallBlockCache {
 public:
  // Runs from EndSmallBlocks at thread end and frees every block still kept.
  ~SmallBlockCache() {
    while (count_ > 0) std::free(blocks_[--count_]);
  }
  void* Take() { return count_ > 0 ? blocks_[--count_] : nullptr; }
  // False when the block is not kept: the caller frees it.
  bool Keep(void* block) {
    // The cache is full at kBlocks (64); the caller then frees the block itself.
    if (count_ == kBlocks) return false;
    blocks_[count_++] = block;
    return true;
  }

 private:
  static constexpr int kBlocks = 64;
  void* blocks_[kBlocks];
  int count_ = 0;
};
// Plain pointers, no thread_local destructor (see platform/os/thread_end.h);
// once a thread's cache is gone it keeps no more blocks.
thread_local SmallBlockCache* t_small_blocks = nullptr;
// Set once the cache is gone, so SmallBlocks() does not build a new one during the thread's last
// frees; Release() then frees blocks directly.
thread_local bool t_small_blocks_ended = false;

void EndSmallBlocks(void* cache) {
  delete static_cast<SmallBlockCache*>(cache);
  t_small_blocks = nullptr;
  t_small_blocks_ended = true;
}

// This thread's cache, made on first use; nullptr once the thread ends or
// when there is no memory for it.
SmallBlockCache* SmallBlocks() noexcept {
  // Fast path: an existing cache, or nullptr after the thread has ended.
  if (t_small_blocks || t_small_blocks_ended) return t_small_blocks;
  try {
    // As a function-local static, the slot is built once for all threads. Set() receives the
    // pointer while the unique_ptr still owns it, so a throw from Set() leaks nothing.
    static auto* slot = new platform::ThreadEndSlot(EndSmallBlocks);
    auto cache = std::make_unique<SmallBlockCache>();
    slot->Set(cache.get());
    t_small_blocks = cache.release();
  } catch (...) {
  }
  // After a failure this stays nullptr, and the attempt is repeated on the next call.
  return t_small_blocks;
}

// Handles ASCII letters only; every other byte passes through unchanged, so the no-case compares
// do not depend on the locale.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

// capacity counts the buffer's bytes including room for the NUL; for a borrowed buffer it is the
// borrowed length, which leaves no room after the content.
struct MimeString::Rep {
  uint64_t capacity;
  char* buffer;
  std::atomic<uint32_t> refs;
  bool not_owned;
  bool inline_buffer;  // buffer lies right after the Rep, in its allocation
};

uint64_t MimeString::CapacityFor(uint64_t n) {
  if (n < kLargeContent) {
    // Example: n = 20 needs 21 bytes, so 16 doubles to 32. n = 15 fits in the minimum 16, the size
    // the block cache recycles.
    uint64_t cap = kMinCapacity;
    while (cap < n + 1) cap *= 2;
    return cap;
  }
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // Past this bound, n + 1 + kLargeSlack would wrap around.
  if (n > kMax - kLargeSlack - 1) throw MimeMemoryException(n == kMax ? n : n + 1, kMax);
  return n + 1 + kLargeSlack;
}

MimeString::Rep* MimeString::NewRep(uint64_t content) {
  const uint64_t cap = CapacityFor(content);
  // A capacity of 256 or less (content up to 255 bytes) shares one malloc with the Rep.
  const bool inline_buffer = cap <= kInlineCapacity;
  // Only 16-byte reps come from the cache, and only when this thread already has one: NewRep reads
  // the pointer but never creates the cache, which only Release() does.
  SmallBlockCache* blocks = cap == kMinCapacity ? t_small_blocks : nullptr;
  void* cached = blocks ? blocks->Take() : nullptr;
  Rep* rep = static_cast<Rep*>(cached ? cached : std::malloc(sizeof(Rep) + (inline_buffer ? cap : 0)));
  // A capacity beyond size_t's range cannot be allocated and takes the failure path below.
  char* buffer = inline_buffer ? reinterpret_cast<char*>(rep + 1)
                 : cap <= std::numeric_limits<size_t>::max() ? static_cast<char*>(std::malloc(cap))
                                                             : nullptr;
  // If the Rep was allocated but the separate buffer was not, the Rep is freed so nothing leaks.
  // An inline buffer is part of the Rep block, so it is not freed a second time.
  if (rep == nullptr || buffer == nullptr) {
    std::free(rep);
    if (!inline_buffer) std::free(buffer);
    throw MimeMemoryException(content + 1, cap);
  }
  rep->capacity = cap;
  rep->buffer = buffer;
  // Placement new is needed because malloc returns raw memory and the atomic must be constructed
  // before use; Release() destroys it by hand.
  new (&rep->refs) std::atomic<uint32_t>(1);
  rep->not_owned = false;
  rep->inline_buffer = inline_buffer;
  // A fresh buffer always starts as a valid empty C string.
  buffer[0] = '\0';
  return rep;
}

void MimeString::Release(Rep* rep) noexcept {
  if (rep == nullptr) return;
  // The last reference frees the Rep. acq_rel makes every earlier write by other sharers visible
  // before the free.
  if (rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    // Borrowed buffers belong to the caller and inline ones to the Rep block, so only a separate
    // owned buffer is freed here.
    if (!rep->not_owned && !rep->inline_buffer) std::free(rep->buffer);
    rep->refs.~atomic();
    // Only inline 16-byte reps are recycled, the size NewRep takes from the cache; this is the one
    // place where a thread's cache is created.
    SmallBlockCache* blocks =
        rep->inline_buffer && rep->capacity == kMinCapacity ? SmallBlocks() : nullptr;
    if (!(blocks && blocks->Keep(rep))) std::free(rep);
  }
}

MimeString::MimeString() : rep_(NewRep(0)), start_(0), length_(0) {}

MimeString::MimeString(const char* data, size_t length) : rep_(NewRep(length)), start_(0), length_(length) {
  if (length != 0) std::memcpy(rep_->buffer, data, length);
  rep_->buffer[length] = '\0';
}

MimeString::MimeString(const char* text) : MimeString(text, text ? std::strlen(text) : 0) {}
MimeString::MimeString(std::string_view text) : MimeString(text.data(), text.size()) {}
MimeString::MimeString(const std::string& text) : MimeString(text.data(), text.size()) {}

MimeString::MimeString(size_t count, char c) : rep_(NewRep(count)), start_(0), length_(count) {
  std::memset(rep_->buffer, c, count);
  rep_->buffer[count] = '\0';
}

MimeString::MimeString(const MimeString& other) noexcept
    : rep_(other.rep_), start_(other.start_), length_(other.length_) {
  // A relaxed increment is enough: the source already holds a reference, so the count cannot reach
  // zero in the meantime.
  rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

MimeString::MimeString(MimeString&& other) noexcept
    : rep_(other.rep_), start_(other.start_), length_(other.length_) {
  // The moved-from string shares the buffer rather than being left without
  // one, so every MimeString always has a buffer.
  rep_->refs.fetch_add(1, std::memory_order_relaxed);
}

MimeString& MimeString::operator=(const MimeString& other) noexcept {
  // When both share the same Rep, as with a substring of itself, the count is left alone and only
  // the view changes. Otherwise the increment comes before Release(), which may free the old Rep.
  if (rep_ != other.rep_) {
    other.rep_->refs.fetch_add(1, std::memory_order_relaxed);
    Release(rep_);
    rep_ = other.rep_;
  }
  start_ = other.start_;
  length_ = other.length_;
  return *this;
}

// A move is a copy: the source keeps its reference, as with the move constructor.
MimeString& MimeString::operator=(MimeString&& other) noexcept { return *this = static_cast<const MimeString&>(other); }

MimeString& MimeString::operator=(const char* text) { return Assign(text); }

MimeString::~MimeString() { Release(rep_); }

// An empty borrow gets an ordinary owned buffer instead of a Rep over the caller's bytes.
MimeString MimeString::Borrow(const char* data, size_t length) {
  if (length == 0) return MimeString();
  Rep* rep = static_cast<Rep*>(std::malloc(sizeof(Rep)));
  if (rep == nullptr) throw MimeMemoryException(sizeof(Rep), sizeof(Rep));
  // capacity equals the length, so CStr() always copies because no NUL fits, and MakeWritable()
  // always copies because not_owned is set.
  rep->capacity = length;
  rep->buffer = const_cast<char*>(data);  // never written: not_owned forces copy-on-write
  new (&rep->refs) std::atomic<uint32_t>(1);
  rep->not_owned = true;
  rep->inline_buffer = false;
  return MimeString(rep, 0, length);
}

const char* MimeString::Data() const noexcept { return rep_->buffer + start_; }

// There are three outcomes: the byte after the view is already NUL; the string owns its buffer
// alone and writes the NUL there; or the bytes move to a fresh private buffer. Example:
// SubString(0, 3) of "abcdef" has 'd' after it and a second sharer, so it is copied.
const char* MimeString::CStr() const {
  const uint64_t end = start_ + length_;
  if (end < rep_->capacity && !rep_->not_owned) {
    if (rep_->buffer[end] == '\0') return rep_->buffer + start_;
    if (rep_->refs.load(std::memory_order_acquire) == 1) {
      rep_->buffer[end] = '\0';
      return rep_->buffer + start_;
    }
  }
  // This const method still replaces rep_ and start_, which are mutable for this case.
  Rep* fresh = NewRep(length_);
  if (length_ != 0) std::memcpy(fresh->buffer, Data(), length_);
  fresh->buffer[length_] = '\0';
  Release(rep_);
  rep_ = fresh;
  start_ = 0;
  return rep_->buffer;
}

// A pos past the end and a zero length both give a fresh empty string rather than a view.
MimeString MimeString::SubString(size_t pos, size_t length) const {
  if (pos >= length_) return MimeString();
  length = std::min(length, length_ - pos);
  if (length == 0) return MimeString();
  rep_->refs.fetch_add(1, std::memory_order_relaxed);
  return MimeString(rep_, start_ + pos, length);
}

// Handles four cases, cheapest first: a sole owner with room in place; a sole owner with room only
// after sliding the view to the front; a sole owner of a separate buffer at offset 0, which uses
// realloc; and every other case, which copies into a new Rep.
void MimeString::MakeWritable(size_t content) {
  const bool sole = !rep_->not_owned && rep_->refs.load(std::memory_order_acquire) == 1;
  if (sole && content < rep_->capacity) {
    // Checks for room for the content plus a NUL from start_ on. With capacity 32 and start_ 20,
    // content 11 fits (20 <= 20), but content 12 does not, so the bytes slide to offset 0.
    if (start_ <= rep_->capacity - content - 1) return;
    std::memmove(rep_->buffer, rep_->buffer + start_, length_);
    start_ = 0;
    return;
  }
  // Inline buffers cannot be reallocated because they are part of the Rep block, and start_ must
  // be 0 because the new capacity counts the content from the front.
  if (sole && start_ == 0 && !rep_->inline_buffer) {
    const uint64_t cap = CapacityFor(content);
    char* grown = cap <= std::numeric_limits<size_t>::max()
                      ? static_cast<char*>(std::realloc(rep_->buffer, cap)) : nullptr;
    if (grown == nullptr) throw MimeMemoryException(content + 1, cap);
    rep_->buffer = grown;
    rep_->capacity = cap;
    return;
  }
  Rep* fresh = NewRep(content);
  const size_t keep = std::min(length_, content);
  if (keep != 0) std::memcpy(fresh->buffer, Data(), keep);
  Release(rep_);
  rep_ = fresh;
  start_ = 0;
}

MimeString& MimeString::Assign(const char* data, size_t length) {
  // The source may lie inside our own buffer: copy into a fresh one first.
  MimeString fresh(data, length);
  // Assigning the finished copy also covers data that points into this string's own buffer, which
  // the assignment may release.
  return *this = fresh;
}

MimeString& MimeString::Assign(const char* text) { return Assign(text, text ? std::strlen(text) : 0); }

MimeString& MimeString::Append(const MimeString& other) {
  if (other.length_ == 0) return *this;
  // An empty string shares the other's buffer instead of copying it.
  if (length_ == 0) return *this = other;  // share rather than copy
  // Holding a reference keeps other's bytes alive when other is this string or shares its buffer,
  // which MakeWritable() may replace.
  const MimeString keep(other);            // keeps the source alive across a reallocation
  return Append(keep.Data(), keep.length_);
}

MimeString& MimeString::Append(const char* data, size_t length) {
  if (length == 0) return *this;
  const char* buf = rep_->buffer;
  // Data inside our own buffer, as in s.Append(s.Data(), 3), would be freed or moved by
  // MakeWritable(), so it is copied out first.
  if (data >= buf && data < buf + rep_->capacity) {
    const MimeString copy(data, length);
    return Append(copy.Data(), length);
  }
  // Throws before anything changes if length_ + length plus the NUL overflows.
  MakeWritable(GrownLength(length_, length));
  std::memcpy(rep_->buffer + start_ + length_, data, length);
  length_ += length;
  rep_->buffer[start_ + length_] = '\0';
  return *this;
}

MimeString& MimeString::Append(const char* text) { return Append(text, text ? std::strlen(text) : 0); }

MimeString& MimeString::Append(size_t count, char c) {
  if (count == 0) return *this;
  MakeWritable(GrownLength(length_, count));
  std::memset(rep_->buffer + start_ + length_, c, count);
  length_ += count;
  rep_->buffer[start_ + length_] = '\0';
  return *this;
}

MimeString& MimeString::Replace(size_t pos, size_t length, const char* data, size_t count) {
  // An out-of-range pos appends at the end, and length is cut to what remains.
  pos = std::min(pos, length_);
  length = std::min(length, length_ - pos);
  const char* buf = rep_->buffer;
  if (count != 0 && data >= buf && data < buf + rep_->capacity) {
    const MimeString copy(data, count);
    return Replace(pos, length, copy.Data(), count);
  }
  const size_t new_length = GrownLength(length_ - length, count);
  // The tail moves before length_ changes, so the buffer must hold the larger of the old and new
  // lengths. Example: "abcdef" with Replace(1, 2, "WXYZ", 4) gives new_length 8; "def" moves from
  // 3 to 5, then "WXYZ" fills 1 to 4, giving "aWXYZdef".
  MakeWritable(std::max(new_length, length_));
  char* p = rep_->buffer + start_;
  std::memmove(p + pos + count, p + pos + length, length_ - pos - length);
  if (count != 0) std::memcpy(p + pos, data, count);
  length_ = new_length;
  p[length_] = '\0';
  return *this;
}

MimeString& MimeString::Replace(size_t pos, size_t length, const MimeString& with) {
  const MimeString keep(with);
  return Replace(pos, length, keep.Data(), keep.length_);
}

void MimeString::Reserve(size_t capacity) {
  // Never shrinks, and also ensures a private buffer with a NUL after the content.
  if (capacity <= length_) return;
  MakeWritable(capacity);
  rep_->buffer[start_ + length_] = '\0';
}

// Drops this reference and takes a fresh 16-byte buffer, possibly from the thread's cache.
void MimeString::Clear() { *this = MimeString(); }

void MimeString::Swap(MimeString& other) noexcept {
  std::swap(rep_, other.rep_);
  std::swap(start_, other.start_);
  std::swap(length_, other.length_);
}

char* MimeString::MutableData() {
  MakeWritable(length_);
  rep_->buffer[start_ + length_] = '\0';
  return rep_->buffer + start_;
}

void MimeString::Resize(size_t length, char fill) {
  // Shrinking keeps the shared buffer and only shortens the view; no NUL is written, which CStr()
  // deals with later. Length 0 releases the buffer instead.
  if (length <= length_) {
    if (length == 0) {
      Clear();
      return;
    }
    length_ = length;  // a shorter view; the bytes stay shared
    return;
  }
  Append(length - length_, fill);
}

void MimeString::ResizeForOverwrite(size_t length) {
  if (length <= length_) {
    Resize(length);
    return;
  }
  // The new bytes stay as they were found in the buffer; only the NUL after them is set.
  MakeWritable(length);
  length_ = length;
  rep_->buffer[start_ + length_] = '\0';
}

size_t MimeString::Find(char c, size_t pos) const noexcept {
  // A pos at or past the end finds nothing; memchr scans only the view.
  if (pos >= length_) return npos;
  const void* hit = std::memchr(Data() + pos, static_cast<unsigned char>(c), length_ - pos);
  return hit ? static_cast<const char*>(hit) - Data() : npos;
}

size_t MimeString::Find(std::string_view text, size_t pos) const noexcept {
  // A pos equal to the length is allowed, so an empty text is found at the end.
  if (pos > length_) return npos;
  const size_t at = View().find(text, pos);
  return at == std::string_view::npos ? npos : at;
}

size_t MimeString::RFind(char c, size_t pos) const noexcept {
  const size_t at = View().rfind(c, pos);
  return at == std::string_view::npos ? npos : at;
}

size_t MimeString::FindFirstOf(std::string_view set, size_t pos) const noexcept {
  const size_t at = View().find_first_of(set, pos);
  return at == std::string_view::npos ? npos : at;
}

size_t MimeString::FindFirstNotOf(std::string_view set, size_t pos) const noexcept {
  const size_t at = View().find_first_not_of(set, pos);
  return at == std::string_view::npos ? npos : at;
}

int MimeString::Compare(const MimeString& other) const noexcept {
  const size_t n = std::min(length_, other.length_);
  // Compared as signed chars, so bytes of 0x80 and above order before ASCII.
  const signed char* a = reinterpret_cast<const signed char*>(Data());
  const signed char* b = reinterpret_cast<const signed char*>(other.Data());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return length_ == other.length_ ? 0 : (length_ < other.length_ ? -1 : 1);
}

int MimeString::CompareNoCase(const MimeString& other) const noexcept {
  const size_t n = std::min(length_, other.length_);
  const char* a = Data();
  const char* b = other.Data();
  for (size_t i = 0; i < n; ++i) {
    const signed char x = static_cast<signed char>(LowerAscii(a[i]));
    const signed char y = static_cast<signed char>(LowerAscii(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return length_ == other.length_ ? 0 : (length_ < other.length_ ? -1 : 1);
}

bool MimeString::EqualsNoCase(std::string_view text) const noexcept {
  // Strings of different lengths cannot match; equal lengths fall through to a prefix test over
  // the whole length.
  if (text.size() != length_) return false;
  return StartsWithNoCase(text);
}

bool MimeString::StartsWithNoCase(std::string_view text) const noexcept {
  if (text.size() > length_) return false;
  const char* a = Data();
  for (size_t i = 0; i < text.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(text[i])) return false;
  }
  return true;
}

uint32_t MimeString::ShareCount() const noexcept { return rep_->refs.load(std::memory_order_relaxed); }
uint64_t MimeString::Capacity() const noexcept { return rep_->capacity; }
bool MimeString::IsBorrowed() const noexcept { return rep_->not_owned; }

// Byte equality over the whole length, embedded NULs included.
bool operator==(const MimeString& a, const MimeString& b) noexcept {
  return a.Length() == b.Length() && std::memcmp(a.Data(), b.Data(), a.Length()) == 0;
}
bool operator==(const MimeString& a, std::string_view b) noexcept { return a.View() == b; }
bool operator==(const MimeString& a, const char* b) noexcept {
  // A null pointer compares like the empty string.
  return a.View() == std::string_view(b ? b : "");
}
bool operator==(const MimeString& a, const std::string& b) noexcept { return a.View() == std::string_view(b); }
std::strong_ordering operator<=>(const MimeString& a, const MimeString& b) noexcept {
  const int c = a.Compare(b);
  return c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

MimeString operator+(const MimeString& a, const MimeString& b) {
  MimeString out(a);
  out.Append(b);
  return out;
}

std::ostream& operator<<(std::ostream& out, const MimeString& s) {
  // Written byte by byte, so embedded NULs reach the stream.
  for (size_t i = 0; i < s.Length(); ++i) out.put(s.Data()[i]);
  return out;
}

}  // namespace stz::mime
