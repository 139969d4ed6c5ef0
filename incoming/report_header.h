// The header data of a received message as the engine writes it into a
// delivery report: sender, recipients, subject and the time of the report.
// Runs on the incoming worker's thread, over its own record and engine
// handle.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"
#include "platform/engine/engine_items.h"

namespace stz::incoming {

// The engine's text of msg's From, To, Cc, Bcc, Subject and the current
// local time into *record (free it with MHA_smime_free). Rewrites
// szFromName/szFromAddr/szFromType and szSubject from msg. 0, or the
// failing engine call's status (reported).
int32_t ReportHeader(const message::GwMessage* msg, pmstruc* pm, MHA_SMIME** record);

// Adds one MHD_TO, MHD_CC or MHD_BCC item per recipient of msg, in that
// order, to the engine's text; item is the caller's scratch item. 0, or
// the engine's refusal (reported).
int32_t MHD_GetRecipients(uint64_t engine, const message::GwMessage* msg, MHD_ITEM* item);

}  // namespace stz::incoming
