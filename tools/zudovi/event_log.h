// Reading the event log (logs/events.log under the state folder) for the
// tool's commands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zudovi_tool {

// One line of the log: "<UTC time> pid N tid T cat C <ID> <text>".
struct EventFields {
  std::string time;  // "YYYY-MM-DD HH:MM:SS"
  uint32_t pid = 0;
  std::string id;    // eight hex digits; errors begin with 'E'
  std::string text;
};

// False when line is not in that form.
bool ParseEventLine(const std::string& line, EventFields* out);

// The last `count` lines that keep accepts (all when keep is empty), oldest
// first, as they stand (windows-1251). No log yet is no line. 0 or the
// Windows error code of the read.
uint32_t LastEventLines(size_t count, const std::function<bool(const std::string&)>& keep,
                        std::vector<std::string>* out);

}  // namespace zudovi_tool
