// One message from the store to the outgoing folder: built, checked
// against the output policy, protected, saved as a queue file, logged in
// the sent-mail log, and its outcome and hash told to the store. Runs on
// the worker's thread.
#pragma once

#include <cstdint>

#include "pipeline/pmstruc.h"
#include "platform/store/store_records.h"

namespace stz::outgoing {

// Results besides 0 (handled, also when refused or when the message's
// protection failed and the pass may go on) and the failure statuses.
constexpr int32_t kSendNothingWaits = 1;
constexpr int32_t kSendStoreError = -1;  // 0xFFFFFFFF

// "OutputMessageFlags" bits read here.
constexpr uint32_t kOutputMustEncrypt = 0x2;
constexpr uint32_t kOutputMustSign = 0x10;

// Takes the next waiting message of store and sends it into folder.
// Never throws: a failure inside one message gives that message outcome 1.
int32_t SendLetter(pmstruc* pm, const char* folder, SGW_CONTEXT* store);

}  // namespace stz::outgoing
