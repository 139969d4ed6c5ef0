// Progress and error lines of the S/MIME routines: a trace line goes to the
// debug trace; an error line goes there too and, as its single text, into
// event 0xE0020011 (category 3). Lines are cut at 4096 characters.
// Thread-safe.
#pragma once

namespace stz::smime {

void QsmTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void QsmError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests only: every trace and error line is also handed to observer
// (error lines prefixed with "error: "); nullptr stops it. Not thread-safe.
using QsmLineObserver = void (*)(const char* line);
void SetQsmLineObserverForTesting(QsmLineObserver observer);

}  // namespace stz::smime
