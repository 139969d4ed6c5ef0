/*
 * Protects an assembled message for sending. With kOutLibrarySmime set, ProtectWithLibrary signs
 * and/or encrypts the text. Otherwise ProtectWithEngine builds a mode word and runs an engine
 * encoding session through EncodeWithEngine: init, begin marker, item walk, end marker, final. It
 * then keeps the engine's hash in pm when acceptable and wraps the resulting container into a
 * transport message. EngineResult holds the engine's output record and hands it back to the engine
 * when it goes out of scope.
 */
#include "pipeline/crypto_process.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pipeline/engine_walk.h"
#include "pipeline/message_hash.h"
#include "pipeline/transport_wrapper.h"
#include "platform/engine/engine_api.h"
#include "platform/os/last_error.h"
#include "platform/qncom/dlog.h"
#include "smime/sign_encrypt.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::pipeline {

const char* ProtectWithLibrary(const mime::MimeString& text, uint32_t flags, bool extended,
                               mime::MimeString* out) {
  mime::MimeString signed_text;
  const mime::MimeString* current = &text;
  if (flags & kOutSign) {
    const bool opaque = (flags & kOutOpaque) != 0;
    uint32_t reason = 0;
    int ok = 0;
    if (extended)
      ok = opaque ? QSM_SignOpaqueEx(text, &signed_text, &reason) : QSM_SignMultipartEx(text, &signed_text, &reason);
    else
      ok = opaque ? QSM_SignOpaque(text, &signed_text) : QSM_SignMultipart(text, &signed_text);
    if (!ok) {
      if (extended) return opaque ? "QSM_SignOpaqueEx" : "QSM_SignMultipartEx";
      return opaque ? "QSM_SignOpaque" : "QSM_SignMultipart";
    }
    // The signed text, not the original, is what gets encrypted below.
    current = &signed_text;
  }
  if (flags & kOutEncrypt) {
    mime::MimeString encrypted;
    if (!QSM_Encrypt(*current, &encrypted)) return "QSM_Encrypt";
    *out = encrypted;
    return nullptr;
  }
  *out = *current;
  return nullptr;
}

namespace {

constexpr const char* kRoutine = "CryptoProcessReport";

int32_t Refused(uint32_t status, const char* step) {
  ReportFailure(status, step, kRoutine);
  // Every failed engine step maps to kStatusRefused, which SendLetter records as outcome 2.
  return kStatusRefused;
}

// The hash goes into a file name and to the store: a plain word or nothing.
void TakeHash(const MHA_SMIME& result, pmstruc* pm) {
  pm->szHash[0] = '\0';
  // A cbHash of 259 or more counts as no hash. Below that, the view is also capped at the size of
  // the szHash field.
  if (result.cbHash >= 259) return;
  const std::string_view hash(result.szHash, std::min<size_t>(result.cbHash, sizeof result.szHash));
  // Anything other than 1 to 127 letters and digits leaves szHash empty, and the message is still
  // sent.
  if (!pipeline::AcceptableHash(hash)) {
    ReportText("The engine's message hash is not 1 to 127 letters and digits; the message goes without it");
    return;
  }
  std::memcpy(pm->szHash, hash.data(), hash.size());
  pm->szHash[hash.size()] = '\0';
}

int32_t ProtectWithEngine(pmstruc* pm, mime::MimeMessage& message, mime::MimeString* output, uint32_t no_notify) {
  const uint64_t engine = pm->hEngine;
  // Example: dwNotifyFlags 0x3 with no_notify set gives 0x2, so the report bit is dropped.
  const uint32_t notify = no_notify ? pm->dwNotifyFlags & ~kNotifyReport : pm->dwNotifyFlags;
  // The encrypt and sign bits pass through unchanged. Output flag 4 and the report request map to
  // the engine's own mode bits.
  const uint32_t mode = (pm->bFlags & (kOutEncrypt | kOutSign)) |
                        ((pm->dwOutputMessageFlags & kOutputEngineFlag4) ? kModeOutputFlag4 : 0) |
                        ((notify & kNotifyReport) ? kModeReport : 0);
  EngineResult result(engine);
  const int32_t status = EncodeWithEngine(engine, mode, pm->params, message, &result);
  // The failure has already been reported inside EncodeWithEngine; nothing is hashed or wrapped
  // then.
  if (status < 0) return status;
  TakeHash(*result.get(), pm);
  *output = msg_from_p7m(message, std::string_view(result.get()->pData, result.get()->cbData),
                         pm->dwOutputMessageFlags);
  return 0;
}

}  // namespace

EngineResult::~EngineResult() {
  // Only a record the engine actually filled with data is given back to it.
  if (record_ && record_->pData) MHA_smime_free(engine_, record_);
}

int32_t EncodeWithEngine(uint64_t engine, uint32_t mode, const GwParams& params, mime::MimeMessage& message,
                         EngineResult* result) {
  uint32_t r = MHA_encode_init(engine, mode);
  if (r != 0) return Refused(r, "MHA_encode_init");
  dlog("Begin main message");
  MHD_ITEM marker{};
  marker.kind = MHD_BEGIN_MAIN_MESSAGE;
  if ((r = MHA_encode_add(engine, &marker)) != 0) return Refused(r, "MHA_encode_add:MHD_BEGIN_MAIN_MESSAGE");
  // A tree built in memory tells its transfer encodings once assembled.
  message.Assemble();
  // ProcessSendMes adds the message's items between the two markers. A negative result ends the
  // session before the end marker is sent.
  const int32_t walked = ProcessSendMes(params, engine, message, 0);
  if (walked < 0) {
    ReportFailure(static_cast<uint32_t>(walked), "ProcessSendMes", kRoutine);
    return walked;
  }
  dlog("End main message");
  marker.kind = MHD_END_MAIN_MESSAGE;
  if ((r = MHA_encode_add(engine, &marker)) != 0) return Refused(r, "MHA_encode_add:MHD_END_MAIN_MESSAGE");
  // A zero return that produced no record is treated as a refusal too.
  if ((r = MHA_encode_final(engine, result->out())) != 0 || !result->get()) return Refused(r, "MHA_encode_final");
  return 0;
}

int32_t CryptoProcessReport(pmstruc* pm, mime::MimeMessage& message, mime::MimeString* output, uint32_t no_notify) {
  int32_t result = 0;
  TraceScope trace("CryptoProcessReport", &result);
  dlog("flags: 0x%lX", static_cast<unsigned long>(pm->bFlags));
  if (pm->bFlags & kOutLibrarySmime) {
    message.Assemble();
    if (const char* failed = ProtectWithLibrary(message.AsString(), pm->bFlags, false, output)) {
      ReportFailure(platform::GetLastError(), failed, "CryptoProcessReport");
      result = kStatusFailed;
    }
    return result;
  }
  // The engine path returns 0, kStatusRefused, or the negative status of the item walk.
  return result = ProtectWithEngine(pm, message, output, no_notify);
}

}  // namespace stz::pipeline
