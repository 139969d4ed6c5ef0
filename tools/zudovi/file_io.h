// Whole-file reads and writes for the tool's commands.
#pragma once

#include <string>
#include <string_view>

namespace zudovi_tool {

// Reads the whole file; says why on stderr and returns false when it cannot
// (a folder is not a file).
bool ReadWholeFile(const std::string& path, std::string* out);
// Writes text as the whole file; says so on stderr and returns false when it cannot.
bool WriteWholeFile(const std::string& path, std::string_view text);

}  // namespace zudovi_tool
