/*
 * Delivers a rebuilt message to the gateway store in the mode that SGW_is_bd reports. In database
 * mode, Mes2Bd opens a batch, adds the message records through MainMes2Bd and the attachment
 * records through Mes2Files and SaveAtt2File, then adds an optional delivery-key record and
 * commits. In file mode, each attachment goes to SGW_store_file_ext, bracketed by begin and done
 * marks when a delivery key exists. DeliverMessage chooses the mode, stops early on a key the
 * store already knows, and retries a busy store. The pmstruc carries the shared state: sender
 * fields, dwStoreFlags, the growing pszAttNames list, pMessage and lDeliveryStatus.
 */
#include "incoming/delivery.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "message/text_fixups.h"
#include "pipeline/native_address.h"
#include "platform/crypto/digest.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/registry_model.h"
#include "platform/store/store_api.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

using message::GwAddress;
using message::GwMessage;
using pipeline::NativeAddress;
using pipeline::NativeFormOf;

// Signature status files of the engine: never delivered.
constexpr const char* kSkippedNames[] = {"SLNSIGN.STS", "\xDD\xD6\xCF.sts"};  // ЭЦП.sts

// A match makes SaveAtt2File return 0 before the name is listed or stored, so these files appear
// neither in pszAttNames nor in the store.
bool IsSkippedName(const std::string& name) {
  for (const char* skipped : kSkippedNames)
    if (qncom::EqualsNoCaseCp1251(name, skipped)) return true;
  return false;
}

// Maps the record's notification mark to the store's notification flag so that it can be ORed into
// record and file flags.
uint32_t NotificationBit(const pmstruc* pm) { return (pm->dwMarks & kMarkNotification) ? kGggNotification : 0; }

// Appends one name to pszAttNames, ';' between names. False without memory.
bool AppendAttName(pmstruc* pm, const char* name) {
  const size_t old_len = pm->pszAttNames ? std::strlen(pm->pszAttNames) : 0;
  // Example: with "a.txt" held (old_len 5) and name "b.doc", add is 6 (five bytes plus the
  // separator), the buffer grows to 12 bytes and holds "a.txt;b.doc"; the first name gets no
  // separator.
  const size_t add = std::strlen(name) + (old_len ? 1 : 0);
  // cbAttNames is 32 bits and counts the terminator, so a total it could not hold is refused.
  if (old_len + add + 1 > UINT32_MAX) return false;
  // When realloc fails, the old list stays intact and still owned by pm.
  char* grown = static_cast<char*>(std::realloc(pm->pszAttNames, old_len + add + 1));
  if (!grown) return false;
  if (old_len) grown[old_len] = ';';
  std::strcpy(grown + old_len + (old_len ? 1 : 0), name);
  pm->pszAttNames = grown;
  pm->cbAttNames = static_cast<uint32_t>(old_len + add + 1);
  return true;
}

// Type and native address of every recipient, To, then Cc, then Bcc.
std::vector<NativeAddress> NativeRecipients(const GwMessage* msg) {
  std::vector<NativeAddress> out;
  // With no message there are no recipients, and SaveAtt2File then passes a null array with a
  // count of zero.
  if (!msg) return out;
  for (const auto* list : {&msg->to, &msg->cc, &msg->bcc})
    for (const GwAddress& a : *list) out.push_back(NativeFormOf(a.address));
  return out;
}

GGG_RECORD Record(uint32_t kind) {
  // Zero-initialised, so each record carries only its kind and the fields its caller sets
  // afterwards.
  GGG_RECORD r{};
  r.kind = kind;
  return r;
}

int32_t AddRecord(pmstruc* pm, const GGG_RECORD& record, const char* what, const char* routine) {
  const uint32_t r = SGW_store_bd_add(pm->pStore, pm->hEngine, &record);
  if (r == 0) return 0;
  // The store's own code is reported, but every refusal is returned as kStatusRefused.
  ReportFailure(r, what, routine);
  return kStatusRefused;
}

}  // namespace

void SetFileDeliveryKey(pmstruc* pm, const void* data, uint32_t size) {
  // The key is the hex SHA-256 of size bytes at data; a null data hashes an empty range whatever
  // size says.
  CopyText(pm->szDeliveryKey, crypto::Sha256Hex(std::string_view(static_cast<const char*>(data), data ? size : 0)));
}

void ResetAttNames(pmstruc* pm) {
  std::free(pm->pszAttNames);
  pm->pszAttNames = nullptr;
  pm->cbAttNames = 0;
}

void FillMainPmstrucFields(pmstruc* pm, const GwMessage* msg) {
  // Must run before delivery, because MainMes2Bd and SaveAtt2File read the sender and subject from
  // pm, not from the message.
  TraceScope trace("FillMainPmstrucFields");
  CopyText(pm->szFromName, msg->sender.name);
  const NativeAddress from = NativeFormOf(msg->sender.address);
  CopyText(pm->szFromType, from.type);
  CopyText(pm->szFromAddr, from.addr);
  mime::MimeString subject(msg->subject.text);
  // The subject is converted in place from its declared charset before being copied into
  // szSubject.
  message::Cyrillic(subject, subject, msg->subject.charset);
  CopyText(pm->szSubject, subject.ToStdString());
}

int32_t SGW_GetRecipients(pmstruc* pm, const GwMessage* msg, GGG_RECORD* record) {
  struct List {
    const std::vector<GwAddress>& list;
    const char* trace;
    const char* what;
  } lists[] = {{msg->to, "To; email: %s, type:%s", "SGW_store_bd_add: TO"},
               {msg->cc, "Cc; email: %s, type:%s", "SGW_store_bd_add: CC"},
               {msg->bcc, "Bcc; email: %s, type:%s", "SGW_store_bd_add: BCC"}};
  // Stops at the first refused recipient; the per-list trace and failure texts show which header
  // the address came from.
  for (const List& l : lists) {
    for (const GwAddress& a : l.list) {
      const NativeAddress n = NativeFormOf(a.address);
      dlog(l.trace, n.addr.c_str(), n.type.c_str());
      *record = Record(GGG_RECIPIENT);
      record->pszRcptType = n.type.c_str();
      record->pszRcptAddr = n.addr.c_str();
      if (int32_t status = AddRecord(pm, *record, l.what, "SGW_GetRecipients")) return status;
    }
  }
  return 0;
}

int32_t MainMes2Bd(pmstruc* pm, const GwMessage* msg) {
  int32_t status = 0;
  TraceScope trace("MainMes2Bd", &status);
  GGG_RECORD r = Record(GGG_FLAG);
  r.dwFlags = pm->dwStoreFlags;
  // The flag record goes first and carries dwStoreFlags, which Mes2Bd sets before calling.
  if ((status = AddRecord(pm, r, "SGW_store_bd_add: GGG_FLAG", "MainMes2Bd"))) return status;
  // r is reused as scratch by SGW_GetRecipients; a failure is reported again under this routine's
  // name.
  if ((status = SGW_GetRecipients(pm, msg, &r))) {
    ReportFailure(static_cast<uint32_t>(status), "SGW_GetRecipients", "MainMes2Bd");
    return status;
  }
  GGG_RECORD from = Record(GGG_FROM);
  from.pszFromType = pm->szFromType;
  from.pszFromAddr = pm->szFromAddr;
  GGG_RECORD subject = Record(GGG_SUBJECT);
  subject.pszSubject = pm->szSubject;
  GGG_RECORD sent = Record(GGG_SEND_DATE);
  sent.tSendDate = pm->tSendDate;
  GGG_RECORD received = Record(GGG_RECEIVE_DATE);
  received.tReceiveDate = pm->tReceiveDate;
  GGG_RECORD hash = Record(GGG_HASH);
  hash.pszHash = pm->szHash;
  // cbHash excludes the terminator; an empty szHash still adds a hash record, with length 0.
  hash.cbHash = static_cast<uint32_t>(std::strlen(pm->szHash));
  // The store copies what it keeps, so the body goes in as it lies.
  GGG_RECORD body = Record(GGG_BODY);
  // An empty memo leaves pData null and cbData 0, so an empty body record is still added.
  if (!msg->memo.text.empty()) {
    body.pData = msg->memo.text.data();
    body.cbData = static_cast<uint32_t>(msg->memo.text.size());
  }
  const struct {
    const GGG_RECORD& record;
    const char* what;
  } steps[] = {{from, "SGW_store_bd_add: GGG_FROM"},
               {subject, "SGW_store_bd_add: GGG_SUBJECT"},
               {sent, "SGW_store_bd_add: GGG_SEND_DATE"},
               {received, "SGW_store_bd_add: GGG_RECEIVE_DATE"},
               {hash, "SGW_store_bd_add: GGG_HASH"},
               {body, "SGW_store_bd_add: GGG_BODY"}};
  // The table fixes the order in which the store receives the records; the first refusal ends the
  // call.
  for (const auto& step : steps)
    if ((status = AddRecord(pm, step.record, step.what, "MainMes2Bd"))) return status;
  return status;
}

int32_t Mes2Bd(pmstruc* pm, const GwMessage* msg) {
  int32_t status = 0;
  TraceScope trace("Mes2Bd", &status);
  // Only the notification bit and the encrypted and signed bits of bFlags reach the store.
  pm->dwStoreFlags = NotificationBit(pm) | (pm->bFlags & (kGggEncrypted | kGggSigned));
  uint32_t r = SGW_store_bd_init(pm->pStore, pm->hEngine);
  if (r != 0) {
    ReportFailure(r, "SGW_store_bd_init", "Mes2Bd");
    // A failed init returns kStatusStoreBusy, the one status that DeliverAsRecords tries again.
    return status = kStatusStoreBusy;
  }
  // A refused record is final: nothing of the message is committed.
  if ((status = MainMes2Bd(pm, msg)) < 0) {
    ReportFailure(static_cast<uint32_t>(status), "MainMes2Bd", "Mes2Bd");
    return status;
  }
  // SGW_is_bd is true here, so every attachment becomes a record in the same open batch.
  if ((status = Mes2Files(pm, msg, 0)) < 0) {
    ReportFailure(static_cast<uint32_t>(status), "Mes2Files", "Mes2Bd");
    return status;
  }
  // The key record is added only after every other record was taken.
  if (pm->szDeliveryKey[0]) {
    GGG_RECORD key = Record(GGG_DELIVERY_KEY);
    key.pszHash = pm->szDeliveryKey;
    key.cbHash = static_cast<uint32_t>(std::strlen(pm->szDeliveryKey));
    if ((status = AddRecord(pm, key, "SGW_store_bd_add: GGG_DELIVERY_KEY", "Mes2Bd"))) return status;
  }
  r = SGW_store_bd_flush(pm->pStore);
  // A store that reports the batch as already delivered yields kDeliveredBefore, which is positive
  // and not an error.
  if (r == store::kStoreAlreadyDelivered) return status = kDeliveredBefore;
  if (r != 0) {
    ReportFailure(r, "SGW_store_bd_flush", "Mes2Bd");
    return status = kStatusStoreBusy;
  }
  return status;
}

// The first failure ends the walk and is the status, so that a refused
// attachment is never followed by a commit of the rest.
int32_t Mes2Files(pmstruc* pm, const GwMessage* msg, uint32_t level) {
  int32_t status = 0;
  TraceScope trace("Mes2Files", &status);
  // The given level applies only to this message's own attachments; embedded messages are walked
  // afterwards with level 0, depth first, and pszAttNames lists names in that order.
  for (const message::GwAttachment& att : msg->attachments) {
    if ((status = SaveAtt2File(pm, &att, level)) < 0) {
      ReportFailure(static_cast<uint32_t>(status), "SaveAtt2File", "Mes2Files");
      return status;
    }
  }
  for (const GwMessage& inner : msg->embedded) {
    if ((status = Mes2Files(pm, &inner, 0)) < 0) {
      ReportFailure(static_cast<uint32_t>(status), "Mes2Files", "Mes2Files");
      return status;
    }
  }
  return status;
}

int32_t SaveAtt2File(pmstruc* pm, const message::GwAttachment* att, uint32_t level) {
  int32_t status = 0;
  TraceScope trace("SaveAtt2File", &status);
  SGW_FILE_EXT file{};
  // A nonzero dwContentType adds the protected-content flag to the encrypted and signed bits.
  file.dwFlags = (pm->bFlags & (kGggEncrypted | kGggSigned)) | (pm->dwContentType ? kGggProtectedContent : 0);
  file.pszFromType = pm->szFromType;
  file.pszFromAddr = pm->szFromAddr;
  file.pszFileName = att->file_name.c_str();
  // An empty key is passed as null.
  file.pszDeliveryKey = pm->szDeliveryKey[0] ? pm->szDeliveryKey : nullptr;
  if (IsSkippedName(att->file_name)) return status;
  file.dwFlags |= NotificationBit(pm);

  // The listed name is a sanitised copy in a 260-byte buffer, while the store receives the name as
  // it came.
  char listed[260];
  CopyText(listed, att->file_name);
  SanitizeLogField(listed);
  if (!AppendAttName(pm, listed)) {
    ReportFailure(static_cast<uint32_t>(kStatusAllocation), "realloc", "SaveAtt2File");
    return status = kStatusAllocation;
  }
  // An attachment without content is listed but not stored, and counts as success.
  if (att->content.IsEmpty()) return status;
  file.pContent = att->content.Data();
  file.cbContent = static_cast<uint32_t>(att->content.Length());
  dlog("flags: %ld, email: %s, type: %s, filename: %s, filesize: %ld", static_cast<long>(file.dwFlags),
       file.pszFromAddr, file.pszFromType, file.pszFileName, static_cast<long>(file.cbContent));

  // In database mode a refusal is returned and ends the walk in Mes2Files.
  if (SGW_is_bd(pm->pStore)) {
    GGG_RECORD r = Record(GGG_ATTACHMENT);
    r.dwFlags = pm->dwStoreFlags;
    r.pData = file.pContent;
    r.cbData = file.cbContent;
    r.pszFileName = file.pszFileName;
    return status = AddRecord(pm, r, "SGW_store_bd_add: GGG_ATTACHMENT", "SaveAtt2File");
  }
  // An attachment of an embedded message goes to the delivered message's
  // recipients.
  const std::vector<NativeAddress> natives = NativeRecipients(pm->pMessage);
  std::vector<SGW_RECIPIENT> recipients;
  // The c_str pointers borrow from natives, which lives until SGW_store_file_ext has returned.
  for (const NativeAddress& n : natives) recipients.push_back({n.type.c_str(), n.addr.c_str()});
  file.pRecipients = recipients.empty() ? nullptr : recipients.data();
  file.cRecipients = static_cast<uint32_t>(recipients.size());
  // A file failure returns 0 so the walk goes on; lDeliveryStatus keeps it, which suppresses the
  // done mark and becomes DeliverMessage's status.
  if (SGW_store_file_ext(&file) != 0) {
    ReportFailure(0xFFFFFFFF, "SGW_store_file_ext", "SaveAtt2File");
    SLN_FlushEvents(0, 1);
    pm->lDeliveryStatus = kStatusFailed;  // the other attachments are still stored
  }
  return status;
}

namespace {

// Database mode: attempts until the store takes the message, refuses it,
// or the attempts or the stop counter end them.
int32_t DeliverAsRecords(pmstruc* pm, GwMessage* msg) {
  int32_t status = 0;
  for (int attempt = 1;; ++attempt) {
    ResetAttNames(pm);  // an earlier attempt listed them already
    status = Mes2Bd(pm, msg);
    // Success, kDeliveredBefore and any other failure end the loop; only a busy store is tried
    // again.
    if (status != kStatusStoreBusy) return status;
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusStoreBusy), status);
    SLN_FlushEvents(0, 1);
    // Example: 10 attempts with 30-second waits give nine waits, about 270 seconds, before
    // kStatusStoreBusy is returned.
    if (attempt == kStoreAttempts) return status;
    // PauseSeconds returns false when the stop counter rose during the wait.
    if (!PauseSeconds(kStoreRetrySeconds)) return kStatusStopped;
  }
}

// File mode: the attachments of a keyed message between the store's begin
// and done marks.
int32_t DeliverAsFiles(pmstruc* pm, GwMessage* msg, const char* key) {
  ResetAttNames(pm);
  // Without a key, files are stored with no begin or done mark.
  if (key) {
    const uint32_t r = SGW_store_file_begin(key);
    if (r == store::kStoreAlreadyDelivered) return kDeliveredBefore;
    if (r != 0) {
      ReportFailure(r, "SGW_store_file_begin", "DeliverMessage");
      return kStatusFailed;
    }
  }
  const int32_t status = Mes2Files(pm, msg, 0);
  // The done mark needs no refused attachment and no failed file store; a failed done is only
  // reported.
  if (status >= 0 && pm->lDeliveryStatus >= 0 && key) {
    const uint32_t r = SGW_store_file_done(key);
    if (r != 0 && r != store::kStoreAlreadyDelivered) ReportFailure(r, "SGW_store_file_done", "DeliverMessage");
  }
  return status;
}

}  // namespace

int32_t DeliverMessage(pmstruc* pm, GwMessage* msg) {
  int32_t status = 0;
  TraceScope trace("DeliverMessage", &status);
  pm->bDelivering = 1;
  // pMessage lets SaveAtt2File reach the top message's recipients while embedded messages are
  // walked.
  pm->pMessage = msg;
  const char* key = pm->szDeliveryKey[0] ? pm->szDeliveryKey : nullptr;
  // SGW_is_delivered returns 0 when the store knows the key.
  if (key && SGW_is_delivered(pm->pStore, key) == 0) {
    dlog("Delivered before: %s", key);
    return status = kDeliveredBefore;
  }
  status = SGW_is_bd(pm->pStore) ? DeliverAsRecords(pm, msg) : DeliverAsFiles(pm, msg, key);
  // A negative lDeliveryStatus, set by a failed file store, overrides a success from either mode.
  if (pm->lDeliveryStatus < 0) status = pm->lDeliveryStatus;
  return status;
}

}  // namespace stz::incoming
