/*
 * Runs the send test. TestQueue loops until the stop counter is raised and rereads
 * OutputMessageFlags every round. While the send-test bit is set, it writes one test message and
 * pauses for TestInterval seconds; otherwise it pauses kDefaultTimeout. SendTest builds an
 * unprotected message with the fixed text as both subject and body, addressed to the gateway's own
 * identity. It serializes that message and saves it straight into the outgoing folder without
 * going through the store.
 */
#include "outgoing/send_test.h"

#include <algorithm>
#include <memory>
#include <string>

#include "message/gw_message.h"
#include "mime/message.h"
#include "outgoing/build_mes.h"
#include "pipeline/periodic_checks.h"
#include "pipeline/worker_start.h"
#include "platform/os/no_case.h"
#include "platform/qncom/qncom.h"
#include "zudovi/config.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {
namespace {

using pipeline::kOutputSendTest;
using pipeline::StartWorker;

constexpr const char* kRoutine = "SendTest";
constexpr char kTestText[] = "Connection test";

// The test's recipient: the gateway's own address for its connection type.
SGW_RECIPIENT OwnRecipient(const GwParams& params) {
  const ZUDOVI_CONN_INFO& ci = params.conn_info;
  // An "EX" connection uses its first rfc822addr when it has any; otherwise it uses ex_addr.
  if (EqualsNoCase(ci.type, "EX")) {
    const ZUDOVI_EX_SERVER& ex = ci.server.ex_server;
    if (ex.rfc822_count != 0) return {"SMTP", ex.rfc822addr[0].addr};
    return {"EX", ex.ex_addr};
  }
  if (EqualsNoCase(ci.type, "NOTES")) return {"NOTES", ci.server.ln_server.ln_addr};
  // Any other connection type takes the first orig_addr of sp_server.
  return {"SMTP", ci.server.sp_server.orig_addr[0].addr};
}

int32_t SendTestMessage(pmstruc* pm) {
  pm->params = ConfigSnapshot();
  SGW_RECIPIENT recipient = OwnRecipient(pm->params);
  // A writable copy that includes the terminating null, so the record's subject does not point
  // into the constant.
  char subject[sizeof kTestText];
  std::copy(std::begin(kTestText), std::end(kTestText), subject);
  SGW_FILES record{};
  record.pRecipients = &recipient;
  record.cRecipients = 1;
  record.pszSubject = subject;
  record.pBody = kTestText;
  // The body length leaves out the terminating null.
  record.cbBody = sizeof kTestText - 1;

  message::GwMessage message;
  pm->pMessage = &message;
  int32_t status = BuildMes(pm, &message, &record);
  // Cleared at once, so pm does not keep pointing at this local message after BuildMes.
  pm->pMessage = nullptr;
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "BuildMes", kRoutine);
    return status;
  }
  mime::MimeMessage mime_message;
  message.SerializeTo(mime_message, true, 0);
  mime_message.Assemble();
  const mime::MimeString& text = mime_message.AsString();
  // Saved without a note callback, so unlike SendLetter no store record learns the file name.
  status = SaveFile(pm->params.mail_out, pm->szHash, pm->params.conn_info.type, 0, text.Data(),
                    static_cast<uint32_t>(text.size()));
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "ZUDOVI_SaveFile", kRoutine);
    return status;
  }
  // Counted only after the save succeeded.
  CountTestSent();
  return 0;
}

// A configuration value in seconds or minutes, with its default announced.
uint32_t ReadWithDefault(QnConfig* cfg, const char* name, uint32_t fallback) {
  uint32_t value = 0;
  // A 0 from the reader means the value was read. Any failure takes the fallback and announces it
  // on the console.
  if (SLN_ConfReadDWORD(cfg, name, &value) == 0) return value;
  Console("Using default send test interval %d sec.\n", static_cast<int>(fallback));
  return fallback;
}

}  // namespace

int32_t SendTest() {
  int32_t result = 0;
  TraceScope trace(kRoutine, &result);
  try {
    auto pm = std::make_unique<pmstruc>();
    // pm lives only for this one test. Anything thrown while building or saving is reported as
    // kStatusNoMemory.
    result = SendTestMessage(pm.get());
  } catch (...) {
    ReportFailure(static_cast<uint32_t>(kStatusNoMemory), kRoutine, "TestQueue");
    result = kStatusNoMemory;
  }
  SLN_SetEventMode(2);
  SLN_FlushEvents(0, 1);
  return result;
}

uint32_t TestInterval(uint32_t test_period_minutes, uint32_t in_time_check_seconds) {
  // 64-bit arithmetic keeps minutes*60 from wrapping. For example, TestPeriod 30 and InTimeCheck
  // 60 give max(1800, 120) = 1800 seconds.
  const uint64_t interval = std::max<uint64_t>(uint64_t{test_period_minutes} * 60, uint64_t{in_time_check_seconds} * 2);
  // Both values 0 would write test files in a tight loop.
  return static_cast<uint32_t>(std::clamp<uint64_t>(interval, 1, 0xFFFFFFFFu));
}

void TestQueue() {
  CountThreadStarted();
  Console("Entered TestQueue\n");
  BeginServiceThread();
  QnConfig* cfg = SLN_GetConfig(0);
  while (ReadStop() == 0) {
    uint32_t flags = 0;
    uint32_t pause = kDefaultTimeout;
    // The flags are read again every round, so clearing the bit stops the tests after at most one
    // pause.
    if (SLN_ConfReadDWORD(cfg, "OutputMessageFlags", &flags) == 0 && (flags & kOutputSendTest)) {
      const uint32_t in_time = ReadWithDefault(cfg, "InTimeCheck", 60);
      const uint32_t period = ReadWithDefault(cfg, "TestPeriod", 30);
      pause = TestInterval(period, in_time);
      SendTest();
    }
    PauseSeconds(pause);
  }
  EndServiceThread();
  Console("Exiting TestQueue\n");
  CountThreadEnded();
}

int32_t StartSendTest(uint32_t* thread) { return StartWorker(TestQueue, "ZUDOVI_StartSendTest", thread); }

}  // namespace stz::outgoing
