// RebuildMessage with what Decode needs beyond its result: the nesting
// depth so far, and whether the message carried its own date.
#pragma once

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"

namespace stz::incoming {

int32_t RebuildLevel(pmstruc* pm, message::GwMessage* msg, bool main, int depth, bool* dated);

}  // namespace stz::incoming
