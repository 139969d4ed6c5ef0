// The state folder of the platform substitutes and the text files in it.
// All functions are thread-safe; appends are whole lines under a file lock,
// so several processes can write one log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace stz::qncom {

// Creates the state folder (and its missing parents) owner-only; 0 or the
// Windows error code.
uint32_t EnsureHome();
// Creates HomeFile(rel) as an owner-only folder; 0 or the error code.
uint32_t EnsureHomeDir(const std::string& rel);

// One line per part of the state that users other than its owner may
// reach (the state folder, registry.reg: they hold passwords), saying what
// to do; empty when both are owner-only or do not exist yet.
std::vector<std::string> StatePrivacyWarnings();

// Reads a whole file; 2 when it does not exist.
uint32_t ReadWholeFile(const std::string& path, std::string* out);

// Appends text (one or more complete lines) to the file at path, creating
// it owner-only. Waits for other writers for up to about 5 seconds.
uint32_t AppendToFile(const std::string& path, const std::string& text);

// Writes text as the whole file at path, owner-only, through a temporary
// file renamed over it: a reader sees the old file or the new, never a part.
uint32_t WriteFileReplacing(const std::string& path, const std::string& text);

// "YYYY-MM-DD HH:MM:SS" of a Unix time, in UTC.
std::string UtcTimestamp(int64_t unix_time);

// Replaces CR and LF with blanks, so that a text stays on its line.
std::string OneLine(std::string text);

}  // namespace stz::qncom
