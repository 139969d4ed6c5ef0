// Protection of one assembled message for sending: by the secure message
// engine (an encoding session over the message's items, the container
// wrapped into a transport message) or by the library's own S/MIME.
// Runs on the worker's thread.
#pragma once

#include <cstdint>

#include "mime/message.h"
#include "mime/mime_string.h"
#include "pipeline/pmstruc.h"
#include "platform/engine/engine_items.h"

namespace stz::pipeline {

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

// The engine's result record, given back to the engine whatever happens.
class EngineResult {
 public:
  explicit EngineResult(uint64_t engine) : engine_(engine) {}
  ~EngineResult();
  EngineResult(const EngineResult&) = delete;
  EngineResult& operator=(const EngineResult&) = delete;
  MHA_SMIME** out() { return &record_; }
  const MHA_SMIME* get() const { return record_; }

 private:
  uint64_t engine_;
  MHA_SMIME* record_ = nullptr;
};

// The engine's encoding of message: a session opened with the mode word,
// the main message's markers around the item walk (params: the gateway's
// identity for a message without From), the container and hash into
// *result. 0; kStatusRefused when the engine refused (reported); else the
// walk's negative status.
int32_t EncodeWithEngine(uint64_t engine, uint32_t mode, const GwParams& params, mime::MimeMessage& message,
                         EngineResult* result);

// Protects message as pm->bFlags asks into *output. On the engine's path
// the caller's pm receives the message hash (when acceptable). no_notify
// drops the report request. 0; kStatusFailed when an S/MIME routine
// failed; kStatusRefused when the engine refused; else the negative status
// of the item walk. Each failure is reported.
int32_t CryptoProcessReport(pmstruc* pm, mime::MimeMessage& message, mime::MimeString* output, uint32_t no_notify);

}  // namespace stz::pipeline
