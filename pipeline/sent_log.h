// The sent-mail log "slnsent": one line per message the gateway sent, a
// sent letter or a delivery report. Any thread.
#pragma once

#include <cstdint>

namespace stz::pipeline {

// Writes status and "<text>,<flags & 3 in hex>" to "slnsent"; a refusal of
// the log is traced only. Fields of text that come from mail must have
// been through SanitizeLogField.
void LogSentLine(int32_t status, const char* text, uint32_t flags);

}  // namespace stz::pipeline
