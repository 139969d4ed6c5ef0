#include "incoming/inbox_entry.h"

#include "zudovi/frame.h"

namespace stz::incoming {

// Placeholder until the entry processing lands.
int32_t ProcessInboxEntry(pmstruc*, const void*, uint32_t) { return kStatusFailed; }

}  // namespace stz::incoming
