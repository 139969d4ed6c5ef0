// The delivery report to the sender of a received message: a message with
// one "SLNNOTIF.TXT" attachment that tells the outcome, protected like an
// outgoing message and saved into the outgoing folder. Runs on the incoming
// worker's thread over its own record.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"

namespace stz::incoming {

// status: the processing status of the received message. mode 0 reports
// to the originator the engine named, mode 1 to the From address. 1 when a
// report was saved or none was due (a duplicate, reports switched off or
// not asked for), else a negative status: kStatusFailed for an empty
// sender, pipeline::kStatusTypeNotAllowed for a recipient this connection
// cannot answer, pipeline::kStatusBadAddress for one of no known type or
// an unusable address, or the protection's or the saving's failure. Each
// is reported.
int32_t SendReport(int32_t status, pmstruc* pm, message::GwMessage* received, uint32_t mode);

}  // namespace stz::incoming
