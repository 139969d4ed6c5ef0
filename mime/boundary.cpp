/*
 * Makes multipart boundary texts and the process-wide serial counter. MakeBoundary fills a fixed
 * 45-byte buffer from the level, the time and a generator seeded by the serial. NewBoundary feeds
 * it the clock and the next serial, so two calls in the same second still differ.
 */
#include "mime/boundary.h"

#include <atomic>

#include "platform/os/env.h"

namespace stz::mime {

namespace {
constexpr char kDigits36[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr uint32_t kSeedOffset = 444444444;

std::atomic<uint32_t> g_serial{0};

// Park-Miller minimal standard generator: x = x * 16807 mod (2^31 - 1).
uint32_t NextParkMiller(uint32_t& state) {
  const uint64_t next = (static_cast<uint64_t>(state) * 16807u) % 2147483647u;
  state = static_cast<uint32_t>(next);
  return state;
}
}  // namespace

// fetch_add returns the old value, so adding 1 gives the new one. Relaxed order is enough because
// only the uniqueness of the values matters; no other memory is published through the counter.
uint32_t NextMimeSerial() { return g_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

MimeString MakeBoundary(int level, uint32_t now, uint32_t serial) {
  // 21 prefix bytes + 2 level digits + "=_" + 4 time digits + 16 random characters = 45, which
  // fills the buffer exactly.
  char out[45];
  size_t n = 0;
  for (const char* p = "------------Boundary-"; *p != '\0'; ++p) out[n++] = *p;
  // Only the last two decimal digits of the level's magnitude are written: level 5 gives "05" and
  // level 123 gives "23".
  const unsigned lv = static_cast<unsigned>(level < 0 ? -level : level);
  out[n++] = kDigits36[lv / 10 % 10];
  out[n++] = kDigits36[lv % 10];
  out[n++] = '=';
  out[n++] = '_';
  // Least significant digit first: now = 37 gives "1100".
  out[n++] = kDigits36[now % 36];
  out[n++] = kDigits36[now / 36 % 36];
  out[n++] = kDigits36[now / 1296 % 36];
  out[n++] = kDigits36[now / 46656 % 36];
  uint32_t state = serial + kSeedOffset;  // wraps like the 32-bit counter
  // A zero state would stay zero forever; the generator's fixed point is avoided.
  if (state % 2147483647u == 0) state = 1;
  // Each draw gives four characters, read from r shifted by 0, 6, 12 and 18 bits.
  for (int draw = 0; draw < 4; ++draw) {
    const uint32_t r = NextParkMiller(state);
    out[n++] = kDigits36[r % 36];
    out[n++] = kDigits36[(r >> 6) % 36];
    out[n++] = kDigits36[(r >> 12) % 36];
    out[n++] = kDigits36[(r >> 18) % 36];
  }
  return MimeString(out, n);
}

MimeString NewBoundary(int level) {
  const uint32_t now = static_cast<uint32_t>(platform::Env::Default()->NowUnix());
  return MakeBoundary(level, now, NextMimeSerial());
}

}  // namespace stz::mime
