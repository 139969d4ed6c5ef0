#include "outgoing/send_letter.h"

#include <cctype>
#include <new>
#include <string>

#include "message/gw_message.h"
#include "mime/message.h"
#include "outgoing/build_mes.h"
#include "pipeline/caught_exception.h"
#include "pipeline/crypto_process.h"
#include "pipeline/sent_log.h"
#include "pipeline/transport_wrapper.h"
#include "platform/os/env.h"
#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "platform/store/store_api.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {

using pipeline::CryptoProcessReport;
using pipeline::kOutputBinaryAttachments;
using pipeline::ProtectWithLibrary;

namespace {

constexpr const char* kRoutine = "ZUDOVI_SendLetter";
constexpr uint32_t kOutcomeSent = 0;
constexpr uint32_t kOutcomeFailed = 1;
constexpr uint32_t kOutcomeEngine = 2;
constexpr size_t kMaxLoggedName = 260;

// A message taken from the store; given back with SGW_free_files whatever
// way the sending ends.
class FetchedFiles {
 public:
  FetchedFiles() = default;
  ~FetchedFiles() { SGW_free_files(&files_); }
  FetchedFiles(const FetchedFiles&) = delete;
  FetchedFiles& operator=(const FetchedFiles&) = delete;
  SGW_FILES* get() { return &files_; }

 private:
  SGW_FILES files_{};
};

// What one message came to: the status for the log and the store, and
// whether the pass may go on with the next message all the same. A message
// left waiting gets no outcome: the store hands it out again.
struct Outcome {
  int32_t status = 0;
  bool pass_goes_on = false;
  bool left_waiting = false;
};

// Hash, recipients, subject and attachment names for the sent-mail log.
// The subject is blanked in the store's record itself, as the store keeps it.
std::string SentLogText(const pmstruc& pm, SGW_FILES* files) {
  std::string text = pm.szHash;
  text += ',';
  for (uint32_t i = 0; i < files->cRecipients; ++i) {
    if (i) text += ';';
    if (files->pRecipients[i].pszAddr) text += files->pRecipients[i].pszAddr;
  }
  text += ',';
  if (files->pszSubject) {
    SanitizeLogField(files->pszSubject);
    text += files->pszSubject;
  }
  text += ',';
  for (uint32_t i = 0; i < files->cAttachments; ++i) {
    if (i) text += ';';
    const char* name = files->pAttachments[i].pszFileName;
    std::string copy = name ? std::string(name).substr(0, kMaxLoggedName) : std::string();
    SanitizeLogField(copy.data());
    text += copy.c_str();
  }
  return text;
}

std::string UpperCase(const char* text) {
  std::string s = text;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Builds, protects and saves the fetched message.
Outcome Send(pmstruc* pm, const char* folder, SGW_FILES* files) {
  dlog("flags: 0x%lX", static_cast<unsigned long>(files->dwFlags));
  pm->bFlags = files->dwFlags & (kOutEncrypt | kOutSign | kOutLibrarySmime | kOutOpaque);
  dlog("pmstruc->bFlags: 0x%lX", static_cast<unsigned long>(pm->bFlags));

  const uint32_t output_flags = pm->dwOutputMessageFlags;
  if ((!(pm->bFlags & kOutEncrypt) && (output_flags & kOutputMustEncrypt)) ||
      (!(pm->bFlags & kOutSign) && (output_flags & kOutputMustSign))) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusPolicy), pm->bFlags & (kOutEncrypt | kOutSign));
    SLN_LogEvent(1, 0xE0020003u);
    return {kStatusPolicy, false};
  }

  message::GwMessage message;
  pm->pMessage = &message;
  struct ClearMessage {
    pmstruc* pm;
    ~ClearMessage() { pm->pMessage = nullptr; }
  } clear_message{pm};
  int32_t status = BuildMes(pm, &message, files);
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "BuildMes", kRoutine);
    return {status, false};
  }

  mime::MimeMessage mime_message;
  message.SerializeTo(mime_message, true, output_flags & kOutputBinaryAttachments);
  mime::MimeString output;
  if (pm->bFlags & kOutLibrarySmime) {
    mime_message.Assemble();
    if (const char* failed = ProtectWithLibrary(mime_message.AsString(), pm->bFlags, true, &output)) {
      // Never saved: the store must not hear "sent"; the next message may still go.
      ReportFailure(0xFFFFFFFFu, failed, kRoutine);
      return {kStatusFailed, true};
    }
  } else if (pm->bFlags != 0) {
    status = CryptoProcessReport(pm, mime_message, &output, 0);
    if (status < 0) {
      ReportFailure(static_cast<uint32_t>(status), "CryptoProcessReport", kRoutine);
      return {status, false};
    }
  } else {
    mime_message.Assemble();
    output = mime_message.AsString();
  }

  // The store learns the file's name before the file has it: a crash
  // between naming and outcome must not make the next pass send it again.
  bool noted = true;
  const auto note = [&](const std::string& file_name) -> int32_t {
    const uint32_t r = SGW_note_output(pm->pStore, files, file_name.c_str(), UpperCase(pm->szHash).c_str());
    if (r == 0) return 0;
    noted = false;
    ReportFailure(r, "SGW_note_output", kRoutine);
    return kStatusFailed;
  };
  status = SaveFile(folder, pm->szHash, pm->params.conn_info.type, 0, output.Data(),
                    static_cast<uint32_t>(output.size()), note);
  if (!noted) return {status, false, true};
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "ZUDOVI_SaveFile", kRoutine);
    return {status, false};
  }
  return {0, false};
}

// The hash of a message whose queue file an earlier pass named before the
// process died: the file is still in Out, or the spool service has carried
// it and moved it to Sent. Null when it must be sent (again); what such a
// pass left half-written is removed then.
const char* SavedBeforeCrash(const char* out, const char* sent, SGW_FILES* files) {
  const char* file = nullptr;
  const char* hash = nullptr;
  if (SGW_get_noted_output(files, &file, &hash) != 0 || !file || !*file || !hash) return nullptr;
  if (!IsPlainFileName(file)) return nullptr;
  for (const char* folder : {out, sent}) {
    if (!folder || !*folder) continue;
    const std::string path = platform::JoinPath(folder, file);
    if (platform::env()->FileExists(path)) {
      dlog("Saved before a restart: %s", path.c_str());
      return hash;
    }
  }
  platform::env()->DeleteFile(SaveTemporaryName(platform::JoinPath(out, file)));
  return nullptr;
}

// Tells the store what came of the message: 0, or the store's failure.
int32_t RecordOutcome(SGW_CONTEXT* store, SGW_FILES* files, uint32_t outcome, const char* hash) {
  const int32_t r = static_cast<int32_t>(SGW_delete_files(store, files, outcome, hash));
  if (r >= 0) return 0;
  ReportFailure(static_cast<uint32_t>(r), "SGW_delete_files", kRoutine);
  return r;
}

// Send, with anything thrown turned into a failure of this message alone.
Outcome SendCaught(pmstruc* pm, const char* folder, SGW_FILES* files) {
  char what[256];
  int32_t status = kStatusFailed;
  try {
    return Send(pm, folder, files);
  } catch (...) {
    status = pipeline::CaughtStatus(what, sizeof what);
  }
  ReportFailure(static_cast<uint32_t>(status), kRoutine, "ZUDOVI_PrepareOutgoingMail");
  ReportText(what);
  return {status, true};
}

}  // namespace

int32_t SendLetter(pmstruc* pm, const char* folder, SGW_CONTEXT* store) {
  int32_t result = 0;
  TraceScope trace(kRoutine, &result);
  try {
    FetchedFiles files;
    const uint32_t got = SGW_get_files(store, pm->hEngine, files.get());
    if (got == static_cast<uint32_t>(kSendNothingWaits)) {
      result = kSendNothingWaits;
    } else if (got != 0) {
      // Only 0 hands out a message; any other answer holds no record to send.
      ReportFailure(got, "SGW_get_files", kRoutine);
      result = kSendStoreError;
    } else if (const char* noted_hash = SavedBeforeCrash(folder, pm->params.mail_sent, files.get())) {
      // The file went out; only the store's record of it was lost.
      result = RecordOutcome(store, files.get(), kOutcomeSent, noted_hash);
    } else {
      const Outcome outcome = SendCaught(pm, folder, files.get());
      result = outcome.pass_goes_on ? 0 : outcome.status;
      if (!outcome.left_waiting) {
        try {
          pipeline::LogSentLine(outcome.status, SentLogText(*pm, files.get()).c_str(), pm->bFlags);
        } catch (const std::bad_alloc&) {
          // As when the line cannot be allocated: the store still learns the outcome.
        }
        const uint32_t to_store = outcome.status == 0                ? kOutcomeSent
                                  : outcome.status == kStatusRefused ? kOutcomeEngine
                                                                     : kOutcomeFailed;
        if (const int32_t r = RecordOutcome(store, files.get(), to_store, UpperCase(pm->szHash).c_str())) result = r;
      }
    }
  } catch (...) {
    // Only the bookkeeping around one message is left here (allocation).
    ReportFailure(static_cast<uint32_t>(kStatusNoMemory), kRoutine, "ZUDOVI_PrepareOutgoingMail");
    result = kStatusNoMemory;
  }
  SLN_SetEventMode(2);
  SLN_FlushEvents(0, 1);
  return result;
}

}  // namespace stz::outgoing
