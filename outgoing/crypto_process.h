// Protection of one assembled message for sending: by the secure message
// engine (an encoding session over the message's items, the container
// wrapped into a transport message) or by the library's own S/MIME.
// Runs on the worker's thread.
#pragma once

#include <cstdint>

#include "mime/message.h"
#include "mime/mime_string.h"
#include "pipeline/pmstruc.h"

namespace stz::outgoing {

// "NotifyFlags" bit: the sender wants a delivery report.
constexpr uint32_t kNotifyReport = 0x1;
// "OutputMessageFlags" bit that the engine's mode word carries as 4.
constexpr uint32_t kOutputEngineFlag4 = 0x4;

// Signs (opaque with kOutOpaque, else detached) when flags has kOutSign,
// then encrypts when it has kOutEncrypt; without either, *out is the text.
// extended picks the QSM_*Ex signing routines. Returns nullptr on success,
// else the name of the routine that failed (*out untouched).
const char* ProtectWithLibrary(const mime::MimeString& text, uint32_t flags, bool extended,
                               mime::MimeString* out);

// Protects message as pm->bFlags asks into *output. On the engine's path
// the caller's pm receives the message hash (when acceptable). no_notify
// drops the report request. 0; kStatusFailed when an S/MIME routine
// failed; kStatusRefused when the engine refused; else the negative status
// of the item walk. Each failure is reported.
int32_t CryptoProcessReport(pmstruc* pm, mime::MimeMessage& message, mime::MimeString* output, uint32_t no_notify);

}  // namespace stz::outgoing
