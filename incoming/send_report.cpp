#include "incoming/send_report.h"

#include <cstring>
#include <new>
#include <string>

#include "incoming/engine_decode.h"
#include "incoming/report_header.h"
#include "incoming/report_text.h"
#include "message/address_forms.h"
#include "mime/message.h"
#include "mime/mime_string.h"
#include "pipeline/crypto_process.h"
#include "pipeline/native_address.h"
#include "pipeline/sent_log.h"
#include "pipeline/transport_wrapper.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

using message::GwAddress;

constexpr const char* kRoutine = "SendReport";
constexpr char kCharset[] = "windows-1251";
// "NotifyFlags" bits of the reports.
constexpr uint32_t kNotifyNoReports = 0x2;
constexpr uint32_t kNotifyRetryUnencrypted = 0x4;
constexpr uint32_t kNotifySignRefused = 0x8;
constexpr char kUnknownError[] = "\xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xE0\xFF \xEE\xF8\xE8\xE1\xEA\xE0";  // Неизвестная ошибка

// Whether a report is due; false with *result set when not.
bool ReportDue(int32_t status, const pmstruc& pm, int32_t* result) {
  *result = 1;
  if (status == kStatusDuplicate) {
    dlog("Duplicate message");
  } else if (pm.dwNotifyFlags & kNotifyNoReports) {
    dlog("Notifications are not configured");
  } else if (!(pm.bFlags & kInReportAsked)) {
    dlog("No report required by sender");
  } else if (!pm.szFromAddr[0]) {
    SLN_LogEvent(1, kEventWords, "Header field (From:) is empty.");
    dlog("Header field (From:) is empty");
    *result = kStatusFailed;
  } else {
    return true;
  }
  return false;
}

// The report's recipient for mode 0 (the originator the engine named) or
// mode 1 (the From address); 0, or the status of an address that this
// connection cannot answer (reported).
int32_t ReportRecipient(const pmstruc& pm, uint32_t mode, GwAddress* to) {
  const char* conn = pm.params.conn_info.type;
  const char* type = mode == 0 ? pm.szOrigType : pm.szFromType;
  const char* addr = mode == 0 ? pm.szOrigAddr : pm.szFromAddr;
  const char* name = mode == 0 ? pm.szOrigName : pm.szFromName;
  if (EqualsNoCase(type, "SMTP")) {
    // The address came with the mail: it must be one header line to someone.
    if (!addr[0] || std::strpbrk(addr, "\r\n")) {
      SLN_LogEvent(1, kEventWords, "The report's recipient address is empty or spans lines.");
      return pipeline::kStatusBadAddress;
    }
    *to = GwAddress{addr, name, kCharset};
    return 0;
  }
  const bool ex = EqualsNoCase(type, "EX");
  if (!ex && !EqualsNoCase(type, "NOTES")) {
    SLN_LogEvent(1, kEventWords, "Unknown address type.");
    return pipeline::kStatusBadAddress;
  }
  // Mode 0 answers a directory name only on its own kind of connection;
  // mode 1 anywhere but on the other kind.
  const char* own = ex ? "EX" : "NOTES";
  const char* other = ex ? "NOTES" : "EX";
  const bool usable = mode == 0 ? EqualsNoCase(conn, own) : !EqualsNoCase(conn, other);
  if (!usable) {
    SLN_LogEvent(1, static_cast<uint32_t>(pipeline::kStatusTypeNotAllowed));
    return pipeline::kStatusTypeNotAllowed;
  }
  *to = GwAddress{{}, {}, kCharset};
  message::EncapsulateForHeader(type, addr, &to->address, &to->name);
  if (name[0]) to->name = name;
  return 0;
}

// Items 3 to 5 of the text: the engine's result, the hash of a refused
// message, and for a message the engine did not open the header data and
// the events recorded while it was processed.
void AppendOutcomeDetails(int32_t status, pmstruc* pm, const message::GwMessage* received, std::string* text,
                          MHA_SMIME** header) {
  if (pm->hDecodeResult) {
    const char* result_text = reinterpret_cast<const MHA_RESULT*>(pm->hDecodeResult)->pszResultText;
    if (result_text) *text += result_text;
  }
  if (status < 0 && pm->szHash[0]) {
    *text += engine::kHashMarker;
    *text += pm->szHash;
    *text += "\r\n";
  }
  if (pm->hDecodeResult && status >= 0) return;
  if (received && ReportHeader(received, pm, header) == 0 && *header && (*header)->pData)
    text->append((*header)->pData, (*header)->cbData);
  uint32_t count = 0;
  SLN_EVENT_TEXT* entries = nullptr;
  if (SLN_GetEventTexts(2, 0, 0, &count, &entries) != 0 || (count && !entries)) {
    *text += kUnknownError;
    return;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (entries[i].text) *text += entries[i].text;
}

// Protects the report as pm->bFlags asks (a refused message's report is
// signed only with kNotifySignRefused, else it goes as it stands).
int32_t Protect(int32_t status, pmstruc* pm, mime::MimeMessage& report, mime::MimeString* output) {
  const bool refused = status < 0 && !pm->bDelivering;
  if (refused && !(pm->dwNotifyFlags & kNotifySignRefused)) {
    report.Assemble();
    *output = report.AsString();
    return 0;
  }
  if (refused) pm->bFlags = kOutSign;
  int32_t result = pipeline::CryptoProcessReport(pm, report, output, 1);
  if (result < 0 && (pm->bFlags & kOutSign) && (pm->dwNotifyFlags & kNotifyRetryUnencrypted)) {
    ReportFailure(static_cast<uint32_t>(result), "CryptoProcessReport", kRoutine);
    pm->bFlags &= ~kOutEncrypt;
    result = pipeline::CryptoProcessReport(pm, report, output, 1);
    if (result < 0)
      ReportFailure(static_cast<uint32_t>(result), "CryptoProcessReport", kRoutine);
    else
      SLN_SetEventMode(3);
  }
  return result;
}

void LogReport(int32_t result, const pmstruc& pm, std::string subject) {
  std::string from = pm.szFromAddr;
  SanitizeLogField(from.data());
  SanitizeLogField(subject.data());
  const std::string text = "," + std::string(from.c_str()) + "," + subject.c_str() + "," + kReportFileName;
  pipeline::LogSentLine(result, text.c_str(), pm.bFlags);
}

// Steps up to the sent-mail log; *header receives the engine's text record
// when one was made.
int32_t MakeReport(int32_t status, pmstruc* pm, message::GwMessage* received, uint32_t mode, MHA_SMIME** header) {
  int32_t result = 0;
  if (!ReportDue(status, *pm, &result)) return result;

  const std::string subject = ReportSubject(status, *pm);
  dlog("Subject: %s", subject.c_str());
  std::string text = OutcomeLine(status);
  const OwnAddresses own = OwnReportAddresses(*pm);
  text += own.lines;
  AppendOutcomeDetails(status, pm, received, &text, header);

  message::GwMessage report;
  if (own.has_sender) report.sender = own.sender;
  GwAddress to;
  if ((result = ReportRecipient(*pm, mode, &to)) < 0) return result;
  report.to.push_back(to);
  report.subject = {subject, kCharset};
  message::GwAttachment attachment;
  attachment.type = "application";
  attachment.subtype = "octet-stream";
  attachment.file_name = kReportFileName;
  attachment.content = mime::MimeString(text);
  report.attachments.push_back(std::move(attachment));

  mime::MimeMessage serialised;
  report.SerializeTo(serialised, true, pm->dwOutputMessageFlags & pipeline::kOutputBinaryAttachments);
  mime::MimeString output;
  result = Protect(status, pm, serialised, &output);
  if (result >= 0) {
    result = SaveFile(pm->params.mail_out, pm->szHash, pm->params.conn_info.type, 0, output.Data(),
                      static_cast<uint32_t>(output.size()));
    if (result < 0)
      ReportFailure(static_cast<uint32_t>(result), "ZUDOVI_SaveFile", kRoutine);
    else
      result = 1;
  }
  LogReport(result, *pm, subject);
  return result;
}

}  // namespace

int32_t SendReport(int32_t status, pmstruc* pm, message::GwMessage* received, uint32_t mode) {
  int32_t result = 0;
  TraceScope trace(kRoutine, &result);
  dlog("pmstruc->bFlags: 0x%lX", static_cast<unsigned long>(pm->bFlags));
  MHA_SMIME* header = nullptr;
  try {
    result = MakeReport(status, pm, received, mode, &header);
  } catch (const std::bad_alloc&) {
    ReportFailure(static_cast<uint32_t>(kStatusNoMemory), kRoutine, "ZUDOVI_ProcessInboxEntry");
    result = kStatusNoMemory;
  } catch (...) {
    // The MIME library's exceptions: a report that cannot be made is lost, not the message.
    ReportFailure(static_cast<uint32_t>(kStatusFailed), kRoutine, "ZUDOVI_ProcessInboxEntry");
    result = kStatusFailed;
  }
  if (header) {
    // Reported only: the report's own outcome stands, since a saved report
    // turned into a failure would make the caller send a second one.
    const uint32_t r = MHA_smime_free(pm->hEngine, header);
    if (r != 0) ReportFailure(r, "MHA_smime_free", kRoutine);
  }
  return result;
}

}  // namespace stz::incoming
