// The debug trace. Off until dlog_on_off(1); lines carry the time and the
// thread id and go to the file named by set_dlog_name_ext under logs/.
// Thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>

// mingw-w64 formats with its own C99 printf (%zu, %lld), not the system's.
#ifdef __MINGW_PRINTF_FORMAT
#define STZ_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define STZ_PRINTF_FORMAT printf
#endif

void dlog(const char* format, ...) __attribute__((format(STZ_PRINTF_FORMAT, 1, 2)));
void dlvl(uint32_t level, const char* format, ...) __attribute__((format(STZ_PRINTF_FORMAT, 2, 3)));
void set_dlvl(uint32_t level);
// The trace file becomes "<file name without extension>.<ext>"; an empty
// name takes default_name.
void set_dlog_name_ext(const char* file_name, const char* ext, const char* default_name);
void dlog_on_off(uint32_t on);

namespace stz::qncom {
// Back to the start state: off, level 0, file "dlog.txt".
void ResetTrace();
}  // namespace stz::qncom
