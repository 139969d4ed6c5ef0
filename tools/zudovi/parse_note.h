// What the tool tells about a message that was not read whole.
#pragma once

#include <cstdio>

#include "message/gw_message.h"

namespace zudovi_tool {

// The library keeps its nesting limit and reports an event; the person at
// the tool is told as well.
inline void NoteWhatWasLeftOut(const stz::message::GwMessage& message) {
  if (message.LeftOutDeepMessages())
    std::fprintf(stderr, "zudovi: note: embedded messages nested deeper than %d levels were left out\n",
                 stz::message::GwMessage::kMaxEmbeddedDepth);
}

}  // namespace zudovi_tool
