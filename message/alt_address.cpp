#include "message/alt_address.h"

#include <algorithm>

#include "platform/os/no_case.h"

namespace stz::message {

std::optional<std::string> FindAltAddress(std::string_view file_text, std::string_view recipient) {
  // A CR behind the last byte closes a last line without a line end.
  std::string text(file_text);
  text += '\r';
  size_t line = 0;
  while (line < file_text.size()) {
    const size_t sep = text.find_first_of("=>\r", line);
    if (sep == std::string::npos || text[sep] == '\r') break;  // no separator: stop here
    const size_t cr = text.find('\r', sep);
    // The recipient begins two characters behind the separator, within the line.
    const size_t from = std::min(sep + 2, cr);
    if (EqualsNoCase(std::string_view(text).substr(from, cr - from), recipient))
      return text.substr(line, sep - line);
    line = cr + 2;
  }
  return std::nullopt;
}

}  // namespace stz::message
