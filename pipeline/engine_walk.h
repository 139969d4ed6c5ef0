// The walk that feeds a parsed message to the engine's encoding session
// item by item: sender, recipients, subject, date, then the text body, the
// HTML body, every attachment (the files of a TNEF part among them) and
// every attached message between its markers, in tree order. Texts go in
// windows-1251, Exchange and Notes addresses in their native form. The
// caller opens the session and sends the main message's own markers.
// One thread per engine handle.
#pragma once

#include <cstdint>

#include "mime/entity.h"
#include "stzudovi.h"

namespace stz::pipeline {

// Items of one message (nesting 0 the main message, 1 an attached one),
// parsed from text or assembled after it was built: a tree built in memory
// tells its transfer encodings only once assembled.
// params gives the gateway's own identity for a message without a usable
// From. >= 0 success; kStatusRefused when the engine refused an item; the
// first failure ends the walk and is reported by each routine it passes.
int32_t ProcessSendMes(const GwParams& params, uint64_t engine, const mime::MimeEntity& message,
                       uint32_t nesting);

}  // namespace stz::pipeline
