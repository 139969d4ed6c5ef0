// Texts of the service's event ids, with their insertions filled in.
// Stateless, thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/qncom/qncom.h"

namespace stz::qncom {

// The text of an event: a message id 0xE002xxxx / 0x6002xxxx from our
// message table (an unknown one gets a generic text that still shows the
// insertions), or a plain Windows error code with the system's text.
std::string FormatEventText(uint32_t id, const std::vector<SlnInsertion>& ins);

}  // namespace stz::qncom
