// A message as the engine takes it: the items of the engine encoding, in
// stream order. Shared by the outgoing worker and the zudovi tool.
#pragma once

#include <vector>

#include "message/gw_message.h"
#include "platform/engine/item_stream.h"

namespace stz::pipeline {

// From, To, Cc, Bcc, Subject, Date, body, HTML, attachments, then each
// embedded message between its begin and end markers. The main message's
// own markers are the caller's. Texts in windows-1251 (KOI8-R converted);
// Exchange and Notes addresses in their native form.
void MessageItems(const message::GwMessage& m, std::vector<engine::StreamItem>* out);

}  // namespace stz::pipeline
