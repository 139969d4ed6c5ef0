#include "incoming/inbox_entry.h"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "incoming/delivery.h"
#include "incoming/engine_decode.h"
#include "incoming/input_policy.h"
#include "incoming/send_report.h"
#include "incoming/smime_unwrap.h"
#include "mime/date_time.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "mime/mime_string.h"
#include "mime/stamp.h"
#include "pipeline/caught_exception.h"
#include "pipeline/protected_content.h"
#include "platform/engine/engine_api.h"
#include "platform/qncom/dlog.h"
#include "platform/store/store_api.h"
#include "smime/content_analysis.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

using message::GwMessage;
using mime::MimeString;

constexpr const char* kRoutine = "ZUDOVI_ProcessInboxEntry";
constexpr int32_t kStatusNoHeaders = static_cast<int32_t>(0xE002001E);
constexpr uint32_t kEventNotDelivered = 0xE0020006;
constexpr uint32_t kEventNotDeliveredFrom = 0x60020012;

// One queue file while it is processed. What the engine's decode, the
// delivery and the p7m search leave behind is released whichever way the
// processing ends.
struct Entry {
  explicit Entry(pmstruc* record) : pm(record) {}
  ~Entry() {
    if (pm->hDecodeResult) MHA_result_free(pm->hEngine, pm->hDecodeResult);
    pm->hDecodeResult = 0;
    ResetAttNames(pm);
    pm->pMessage = nullptr;  // the message ends with the entry
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  pmstruc* pm;
  MimeString raw;
  std::unique_ptr<mime::MimeMessage> outer;
  std::optional<MimeString> p7m;
  // The message delivered, else the received one as far as it can be read:
  // sender and subject for the log and the report.
  GwMessage message;
  bool message_read = false;
  uint32_t reason = 0;  // shared by every verification and decryption of the entry
};

void SetMessage(Entry& e, const MimeString& text) {
  e.message = GwMessage();
  e.message.ParseFrom(text);
  e.message_read = true;
  e.pm->pMessage = &e.message;
}

// The failure path: nothing is delivered, but the log and the report name
// the sender and the subject of the message as received.
void ReadForReport(Entry& e) {
  if (e.message_read) return;
  SetMessage(e, e.raw);
  FillMainPmstrucFields(e.pm, &e.message);
}

uint64_t FileTimeOf(const mime::MimeDateTime& date) {
  const int64_t unix_time = date.AsUnixTime();
  uint64_t file_time = 0;
  SLN_ConvertUnixTime(static_cast<uint32_t>(unix_time < 0 ? 0 : unix_time > UINT32_MAX ? UINT32_MAX : unix_time),
                      &file_time);
  return file_time;
}

void ReadDates(pmstruc* pm, mime::MimeHeaders& headers) {
  if (headers.HasDate()) pm->tSendDate = FileTimeOf(headers.Date());
  if (headers.HasReceived()) pm->tReceiveDate = FileTimeOf(headers.Received().Date());
}

// MHA_smime_info: true when the engine takes the content (and has set the
// protection bits it found).
bool EngineTakes(pmstruc* pm, const MimeString& content) {
  MHA_SMIME input{};
  input.pData = content.Data();
  input.cbData = static_cast<uint32_t>(content.size());
  return static_cast<int32_t>(MHA_smime_info(pm->hEngine, &input, &pm->bFlags)) >= 0;
}

// The engine declined: what its refusal recorded is not this message's
// story.
void Declined(pmstruc* pm) {
  SLN_SetEventMode(3);
  pm->bFlags = 0;
}

// The engine decodes and delivers by itself.
int32_t DecodeWithEngine(Entry& e) {
  const int32_t status = Decode(e.pm, e.raw, *e.outer, e.p7m ? &*e.p7m : nullptr);
  if (status < 0 && status != kStatusStopped) ReportFailure(static_cast<uint32_t>(status), "Decode", kRoutine);
  return status;
}

// The message to deliver, by the kind of the protected content: into
// *result, or delivered by the engine, or nothing at all.
int32_t Unwrap(Entry& e, std::optional<MimeString>* result) {
  pmstruc* pm = e.pm;
  const mime::MimeHeaders& headers = e.outer->Headers();
  const MimeString* content = e.p7m ? &*e.p7m : &e.raw;
  int32_t kind = QSM_AnalyseContent(*content);
  if (kind == kQsmNoContentType) {
    content = &e.raw;
    kind = QSM_AnalyseContent(e.raw);
  }
  pm->dwContentType = static_cast<uint32_t>(kind);
  const bool no_smime = pm->dwInputMessageFlags & kInputNoSmime;
  switch (kind) {
    case kQsmNotSmime:
      if (EngineTakes(pm, *content)) return DecodeWithEngine(e);
      Declined(pm);
      *result = e.raw;
      return 0;
    case kQsmForEngine:
      if (!EngineTakes(pm, *content)) {
        Declined(pm);
        return 0;
      }
      pm->dwContentType = 0;
      return DecodeWithEngine(e);
    case kQsmMultipartSigned:
    case kQsmOpaqueSigned:
      if (!no_smime) return VerifyReceived(pm, headers, kind, *content, &e.reason, result);
      Declined(pm);
      pm->dwContentType = 0;
      *result = e.raw;
      return 0;
    case kQsmEnveloped:
    case kQsmEnveloped | kQsmOpaqueSigned:
      if (EngineTakes(pm, *content)) {
        pm->dwContentType = 0;
        return DecodeWithEngine(e);
      }
      SLN_SetEventMode(3);
      if (!no_smime) return DecryptReceived(pm, headers, *content, &e.reason, result);
      pm->bFlags = 0;
      pm->dwContentType = 0;
      *result = e.raw;
      return 0;
    case kQsmNoContentType:
    case kQsmMalformed:
      ReportFailure(0xFFFFFFFFu, "QSM_AnalyseContent", kRoutine);
      return kStatusFailed;
    default:  // certificates only, or nothing the gateway delivers
      return 0;
  }
}

// A returning delivery report: the first notification attachment confirms
// the ticket of the message it answers.
void PassNotification(pmstruc* pm, const GwMessage& message) {
  for (const message::GwAttachment& a : message.attachments) {
    if (!IsNotificationName(a.file_name)) continue;
    pm->dwMarks |= kMarkNotification;
    PassHashDown(pm, static_cast<uint32_t>(a.content.size()), a.content.Data());
    return;
  }
}

int32_t DeliverResult(Entry& e, const MimeString& text) {
  pmstruc* pm = e.pm;
  SetMessage(e, text);
  // An unwrapped message carries the outer header block, Date included.
  if (pm->dwContentType != 0) SetAddresses(*e.outer, &e.message, false);
  PassNotification(pm, e.message);
  FillMainPmstrucFields(pm, &e.message);
  if (!InputPolicyMet(*pm)) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusPolicy), pm->bFlags & (kInEncrypted | kInSigned));
    return kStatusPolicy;
  }
  const int32_t status = DeliverMessage(pm, &e.message);
  if (status == kDeliveredBefore || status == kStatusStopped) return status;
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "Mes2Files/Mes2Bd", kRoutine);
    return status;
  }
  return 0;
}

// Parse, checks, unwrapping and delivery. May throw.
int32_t Process(Entry& e, const void* data, uint32_t size) {
  pmstruc* pm = e.pm;
  dlog("Before msg.FromString");
  e.raw = MimeString(static_cast<const char*>(data), data ? size : 0);
  e.outer = std::make_unique<mime::MimeMessage>(e.raw, nullptr);
  e.outer->Parse();
  dlog("After msg.Parse");
  const int32_t flags = ReadFlagsFromReg(pm);
  if (flags < 0) {
    ReportFailure(static_cast<uint32_t>(flags), "ReadFlagsFromReg", kRoutine);
    return flags;
  }
  mime::MimeHeaders& headers = e.outer->Headers();
  if (headers.FieldCount() == 0) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusNoHeaders));
    ReportFailure(static_cast<uint32_t>(kStatusNoHeaders), "msg.Parse", kRoutine);
    return kStatusNoHeaders;
  }
  ReadDates(pm, headers);
  // What the store remembers a message without an engine hash by; the
  // engine's decode puts its hash in its place.
  SetFileDeliveryKey(pm, data, size);
  dlog("Before p7m_from_msg");
  pipeline::p7m_from_msg(pm->hEngine, *e.outer, &e.p7m);
  dlog("After p7m_from_msg");

  std::optional<MimeString> result;
  const int32_t status = Unwrap(e, &result);
  if (status < 0 && status != kStatusStopped) ReadForReport(e);
  if (status < 0 || !result) return status;
  return DeliverResult(e, *result);
}

// Process with anything thrown turned into a failure of this file alone.
int32_t ProcessCaught(Entry& e, const void* data, uint32_t size) {
  char what[256];
  int32_t status = kStatusFailed;
  try {
    return Process(e, data, size);
  } catch (...) {
    status = pipeline::CaughtStatus(what, sizeof what);
  }
  ReportFailure(static_cast<uint32_t>(status), kRoutine, "InDirQueue");
  ReportText(what);
  SLN_FlushEvents(0, 1);
  try {
    ReadForReport(e);
  } catch (...) {
    dlog("The message could not be read for the report");
  }
  return status;
}

// A field from mail as the received-mail log may hold it.
std::string LogField(const char* text) {
  std::string field = text ? text : "";
  SanitizeLogField(field.data());
  return field;
}

void WriteReceivedLog(pmstruc* pm, int32_t status) {
  SanitizeLogField(pm->szSubject);
  const std::string sender = LogField(pm->szOrigAddr[0] ? pm->szOrigAddr : pm->szFromAddr);
  const uint32_t rc = SLN_LogEvent2(
      "slnrecv", "slnrecv", 6, static_cast<uint32_t>(status), "%s,%s,%s,%s,%s,%lX", LogField(pm->szTicketHash).c_str(),
      LogField(pm->szResult).c_str(), sender.c_str(), pm->szSubject, LogField(pm->pszAttNames).c_str(),
      static_cast<unsigned long>(pm->bFlags & (kInEncrypted | kInSigned)));
  if (rc != 0) dlog("SLN_LogEvent2 returned %ld", static_cast<long>(rc));
}

void ReportNotDelivered(const pmstruc* pm) {
  SLN_LogEvent(1, kEventNotDelivered);
  if (pm->szOrigName[0])
    SLN_LogEvent(1, kEventNotDeliveredFrom, pm->szOrigName, pm->szOrigAddr, pm->szSubject);
  else if (pm->szFromName[0])
    SLN_LogEvent(1, kEventNotDeliveredFrom, pm->szFromName, pm->szFromAddr, pm->szSubject);
}

// The report to the originator the engine named, else to the From address.
// A report that cannot be made is told in events; the queue file is still
// filed by what became of the message.
void Report(Entry& e, int32_t status) {
  int32_t r = SendReport(status, e.pm, &e.message, 0);
  if (r < 0) r = SendReport(status, e.pm, &e.message, 1);
  if (r < 0) ReportFailure(static_cast<uint32_t>(r), "SendReport", kRoutine);
}

// The events of a refusal and the report, with anything thrown told in events.
void ReportCaught(Entry& e, int32_t status) {
  try {
    if (status < 0) ReportNotDelivered(e.pm);
    Report(e, status);
  } catch (...) {
    char what[256];
    ReportFailure(static_cast<uint32_t>(pipeline::CaughtStatus(what, sizeof what)), "SendReport", kRoutine);
    ReportText(what);
  }
}

// The log line, the events of a refusal and the report; each step on its
// own, so that a failure of one leaves the others done.
void Close(Entry& e, int32_t status) {
  try {
    WriteReceivedLog(e.pm, status);
  } catch (...) {
    dlog("No memory for the received-mail log line");
  }
  ReportCaught(e, status);
}

// Remembers that the delivery was logged and reported, so that a run after
// a crash before this point makes the report it lacks.
void NoteClosed(const pmstruc* pm) {
  if (!pm->szDeliveryKey[0]) return;
  const uint32_t r = SGW_note_closed(pm->pStore, pm->szDeliveryKey);
  if (r != 0) ReportFailure(r, "SGW_note_closed", kRoutine);
}

}  // namespace

int32_t ProcessInboxEntry(pmstruc* pm, const void* data, uint32_t size) {
  int32_t status = 0;
  TraceScope trace(kRoutine, &status);
  if (!pm) return status = kStatusBadArg;
  try {
    Entry entry(pm);
    status = ProcessCaught(entry, data, size);
    if (status == kStatusStopped) return status;  // back in In: neither logged nor reported yet
    if (status == kDeliveredBefore) {
      // Logged and reported (if at all) by the run that delivered it, unless
      // that run died first: then the report is made now, the log line not.
      if (pm->szDeliveryKey[0] && SGW_is_closed(pm->pStore, pm->szDeliveryKey) == store::kStoreNotFound) {
        dlog("Delivered before and not reported; reporting now");
        ReportCaught(entry, 0);
        NoteClosed(pm);
      } else {
        dlog("Delivered before; filed without a second delivery or report");
      }
      return status = 0;
    }
    Close(entry, status);
    if (status == 0) NoteClosed(pm);
  } catch (...) {
    // Only the entry's own bookkeeping can get here; nothing leaves.
    char what[256];
    status = pipeline::CaughtStatus(what, sizeof what);
    try {
      ReportFailure(static_cast<uint32_t>(status), kRoutine, "InDirQueue");
      ReportText(what);
      SLN_FlushEvents(0, 1);
    } catch (...) {
    }
  }
  return status;
}

}  // namespace stz::incoming
