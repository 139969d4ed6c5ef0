// The gateway message built from a message the store holds for sending.
// Runs on the worker's thread.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "pipeline/native_address.h"
#include "pipeline/pmstruc.h"
#include "platform/store/store_records.h"

namespace stz::outgoing {

using pipeline::kStatusBadAddress;
using pipeline::kStatusTypeNotAllowed;

// Fills message from files: subject and body (windows-1251), the recipients
// (all in To), the sender or the gateway's own identity for its connection
// type, the attachments and the current date. Refreshes pm's configuration
// copy and sets its subject. 0, kStatusBadAddress or kStatusTypeNotAllowed
// (each reported).
int32_t BuildMes(pmstruc* pm, message::GwMessage* message, const SGW_FILES* files);

}  // namespace stz::outgoing
