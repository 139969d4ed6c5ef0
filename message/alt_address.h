// The alternative-address file: lines "<alternative><sep><any char><recipient>"
// ended by CR LF, where <sep> is the first '=' or '>' of the line.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stz::message {

// The alternative address the file's text gives for recipient (compared
// without case). The search stops at the first line without a separator.
std::optional<std::string> FindAltAddress(std::string_view file_text, std::string_view recipient);

}  // namespace stz::message
