// The gateway message built from a message the store holds for sending.
// Runs on the worker's thread.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"
#include "platform/store/store_records.h"

namespace stz::outgoing {

constexpr int32_t kStatusBadAddress = static_cast<int32_t>(0xE0020017);    // malformed address
constexpr int32_t kStatusTypeNotAllowed = static_cast<int32_t>(0xE0020046);  // type not for this connection

// Fills message from files: subject and body (windows-1251), the recipients
// (all in To), the sender or the gateway's own identity for its connection
// type, the attachments and the current date. Refreshes pm's configuration
// copy and sets its subject. 0, kStatusBadAddress or kStatusTypeNotAllowed
// (each reported).
int32_t BuildMes(pmstruc* pm, message::GwMessage* message, const SGW_FILES* files);

}  // namespace stz::outgoing
