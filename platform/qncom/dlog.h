// The debug trace. Off until dlog_on_off(1); lines carry the time and the
// thread id and go to the file named by set_dlog_name_ext under logs/.
// Thread-safe.
#pragma once

#include <cstdint>

void dlog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dlvl(uint32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_dlvl(uint32_t level);
// The trace file becomes "<file name without extension>.<ext>"; an empty
// name takes default_name.
void set_dlog_name_ext(const char* file_name, const char* ext, const char* default_name);
void dlog_on_off(uint32_t on);

namespace stz::qncom {
// Back to the start state: off, level 0, file "dlog.txt".
void ResetTrace();
}  // namespace stz::qncom
