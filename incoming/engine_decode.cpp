/*
 * Decodes a message that the secure message engine protected and turns it into a delivery. Decode
 * checks the input policy and opens a DecodeSession over the p7m part or the raw message. It maps
 * the engine's result to a status and szResult, then takes the engine's hash for the duplicate
 * test in Trash. RebuildAndDeliver then rebuilds the items into a GwMessage, fills missing
 * envelope fields through SetAddresses, and hands the message to DeliverMessage. PassHashDown
 * reads a hash out of a returning notification text and confirms its ticket in the store.
 */
#include "incoming/engine_decode.h"

#include <cctype>
#include <string>
#include <vector>

#include "incoming/delivery.h"
#include "incoming/input_policy.h"
#include "incoming/rebuild_detail.h"
#include "message/mime_fields.h"
#include "mime/entity.h"
#include "mime/headers.h"
#include "mime/field.h"
#include "pipeline/message_hash.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/os/codepage.h"
#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/registry_model.h"
#include "platform/store/store_api.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

using message::GwAddress;
using message::GwMessage;

constexpr char kNotifyName[] = "SLNNOTIF.TXT";
// "Стелвин-Результат проверки.txt"
constexpr char kResultName[] =
    "\xD1\xF2\xE5\xEB\xE2\xE8\xED-\xD0\xE5\xE7\xF3\xEB\xFC\xF2\xE0\xF2 \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8.txt";
// Hashes longer than this are treated as absent, not truncated.
constexpr size_t kMaxHashText = 127;

constexpr uint32_t kDecodeNoFinal = 117;  // the engine wants no MHA_decode_final

// The hash after the first marker in text: the bytes up to the line end,
// without blanks. Empty when there is no marker or no hash after it; also
// when the hash is longer than any the gateway makes.
std::string HashAfterMarker(std::string_view text, std::string_view marker) {
  // Example: text "K: ab cd\r\nx" with marker "K:" gives "abcd"; blanks are dropped and the line
  // end stops the scan.
  if (text.size() < marker.size()) return {};
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return {};
  std::string hash;
  for (size_t i = at + marker.size(); i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i) {
    if (text[i] == ' ') continue;
    // Reaching 127 kept characters with more to come returns empty; blanks don't count toward the
    // limit.
    if (hash.size() == kMaxHashText) return {};
    hash += text[i];
  }
  return hash;
}

// Status and result text of MHA_decode_init; true when the items are ready.
bool DecodeOutcome(uint32_t r, pmstruc* pm, int32_t* status) {
  struct Row {
    uint32_t result;
    int32_t status;
    const char* text;
  } static const kRows[] = {{engine::kEngineBadFormat, kStatusBadFormat, "Bad format"},
                            {engine::kEngineInternal, kStatusRefused, "Internal error"},
                            {engine::kEngineBadSignature, kStatusRefused, "Invalid signature"}};
  // Only the three listed results fail: bad format gives kStatusBadFormat and the others give
  // kStatusRefused. Any other result, including ones not in the table, counts as success and sets
  // szResult to "OK".
  for (const Row& row : kRows) {
    if (r != row.result) continue;
    CopyText(pm->szResult, row.text);
    ReportFailure(r, "MHA_decode_init", "Decode");
    *status = row.status;
    return false;
  }
  CopyText(pm->szResult, "OK");
  return true;
}

// One decode, from MHA_decode_init to its end, whichever way the caller
// leaves.
class DecodeSession {
 public:
  explicit DecodeSession(uint64_t engine) : engine_(engine) {}
  // The final call is skipped only when Init never ran or the engine answered kDecodeNoFinal; the
  // output is freed only when it holds data.
  ~DecodeSession() {
    if (opened_ && result_ != kDecodeNoFinal) MHA_decode_final(engine_);
    if (output_ && output_->pData) MHA_smime_free(engine_, output_);
  }
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;

  uint32_t Init(MHA_SMIME* input, uint32_t* flags, uint64_t* result_handle) {
    uint64_t handle = 0;
    result_ = MHA_decode_init(engine_, input, flags, &handle, &output_);
    // Set whatever the result, so a failed init still gets its final call.
    opened_ = true;
    *result_handle = handle;
    return result_;
  }

 private:
  uint64_t engine_;
  bool opened_ = false;
  uint32_t result_ = 0;
  MHA_SMIME* output_ = nullptr;
};

// The engine's hash, when it is one the gateway may use in names.
void TakeHash(pmstruc* pm, const MHA_SMIME& input) {
  if (input.cbHash == 0) return;
  // The length is clamped to the size of the szHash array.
  const std::string hash(input.szHash, std::min<size_t>(input.cbHash, sizeof input.szHash));
  // An unusable hash leaves the three fields as they were, so the duplicate test and the keyed
  // delivery depend on earlier values.
  if (!pipeline::AcceptableHash(hash)) {
    dlog("Message hash not usable, no duplicate test");
    return;
  }
  // One value serves as the message hash, the Trash name part and the store's delivery key.
  CopyText(pm->szHash, hash);
  CopyText(pm->szFileHash, hash);
  CopyText(pm->szDeliveryKey, hash);
}

int32_t RebuildAndDeliver(pmstruc* pm, const mime::MimeEntity& outer) {
  int32_t status = 0;
  GwMessage message;
  // Tells whether the rebuild found a date, so SetAddresses reads the outer Date only when none
  // was found.
  bool dated = false;
  status = RebuildLevel(pm, &message, true, 0, &dated);
  if (status < 0) {
    ReportFailure(static_cast<uint32_t>(status), "RebuildMessage", "Decode");
    return status;
  }
  // Must precede FillMainPmstrucFields, which copies the sender and subject into pm.
  SetAddresses(outer, &message, dated);
  FillMainPmstrucFields(pm, &message);
  status = DeliverMessage(pm, &message);
  pm->pMessage = nullptr;  // the message ends here
  if (status < 0) ReportFailure(static_cast<uint32_t>(status), "Mes2Files/Mes2Bd", "Decode");
  return status;
}

}  // namespace

bool IsNotificationName(std::string_view name) {
  auto starts = [&](std::string_view prefix) {
    // A prefix match that ignores windows-1251 case, so names with text appended still count.
    return name.size() >= prefix.size() && qncom::EqualsNoCaseCp1251(name.substr(0, prefix.size()), prefix);
  };
  return starts(kNotifyName) || starts(kResultName);
}

int32_t Decode(pmstruc* pm, const mime::MimeString& raw, const mime::MimeEntity& outer, const mime::MimeString* p7m) {
  int32_t status = 0;
  TraceScope trace("Decode", &status);
  if (!InputPolicyMet(*pm)) {
    // The policy refusal is logged with the low two bFlags bits and happens before the engine is
    // touched.
    SLN_LogEvent(3, static_cast<uint32_t>(kStatusPolicy), pm->bFlags & 3);
    return status = kStatusPolicy;
  }
  // A given p7m part replaces the raw message as the engine's input.
  const mime::MimeString& content = p7m ? *p7m : raw;
  MHA_SMIME input{};
  input.pData = content.Data();
  input.cbData = static_cast<uint32_t>(content.Length());
  dlog("Before MHA_decode_init; pmstruc->bFlags = 0x%lX", static_cast<unsigned long>(pm->bFlags));
  pm->bFlags |= kInBeforeDecode;
  DecodeSession session(pm->hEngine);
  const uint32_t r = session.Init(&input, &pm->bFlags, &pm->hDecodeResult);
  dlog("After MHA_decode_init");

  if (DecodeOutcome(r, pm, &status)) {
    TakeHash(pm, input);
    // Runs only when TakeHash set szFileHash; a duplicate is reported and is neither rebuilt nor
    // delivered.
    if (pm->szFileHash[0] && IsDuplicate(pm) == 1) {
      status = kStatusDuplicate;
      ReportFailure(static_cast<uint32_t>(status), "IsDuplicate", "Decode");
      dlog("Duplicate message!");
    } else {
      status = RebuildAndDeliver(pm, outer);
    }
  }
  // szResult reflects the decode outcome only, not the delivery.
  dlog("Result: %s", pm->szResult);
  return status;
}

int32_t IsDuplicate(pmstruc* pm) {
  int32_t found = 0;
  TraceScope trace("IsDuplicate", &found);
  Console("Message hash: %s\n", pm->szFileHash);
  // Only a hash that AcceptableHash passes is put into the search pattern.
  if (!pipeline::AcceptableHash(pm->szFileHash)) return found;
  std::vector<platform::DirEntry> entries;
  // Example: hash ABC gives "*.ABC.eml", matching any Trash file whose name ends in that part.
  const std::string pattern = std::string("*.") + pm->szFileHash + ".eml";
  // A failed listing counts as no duplicate.
  if (platform::env()->ListDir(pm->params.mail_trash, pattern, &entries) == 0 && !entries.empty()) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusDuplicate), pm->szHash);
    found = 1;
  }
  return found;
}

void PassHashDown(pmstruc* pm, uint32_t length, const char* text) {
  TraceScope trace("PassHashDown");
  // A null text reads as empty whatever length says.
  const std::string_view notice(text ? text : "", text ? length : 0);
  const std::string_view marker(engine::kHashMarker);
  std::string hash = HashAfterMarker(notice, marker);
  // The marker is tried as given, then in its UTF-8 form converted from windows-1251.
  if (hash.empty()) hash = HashAfterMarker(notice, platform::Cp1251ToUtf8(marker));
  // Uppercased before the check, so a lower-case hash in the text can still pass.
  for (char& c : hash) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The text comes from mail: only a hash of the gateway's own form goes on.
  if (!pipeline::AcceptableHash(hash)) {
    dlog("No usable hash in the notification");
    return;
  }
  const uint32_t r = SGW_ticket_hash(hash.c_str());
  // A store failure is only reported; szTicketHash is set regardless.
  if (r != 0) {
    ReportFailure(r, "SGW_ticket_hash", "PassHashDown");
    SLN_FlushEvents(0, 1);
  }
  CopyText(pm->szTicketHash, hash);
}

int32_t SetAddresses(const mime::MimeEntity& outer, GwMessage* msg, bool msg_has_date) {
  int32_t status = 0;
  TraceScope trace("SetAddresses", &status);
  const mime::MimeHeaders& headers = outer.Headers();
  // Taken from the outer headers' first mailbox only when the rebuilt message has no sender.
  if (msg->sender.address.empty()) {
    GwAddress from;
    if (message::ReadFirstMailbox(headers, &from)) {
      msg->sender = from;
      dlog("Originator: %s", msg->sender.address.c_str());
    }
  }
  // Each list is filled from the envelope only when it was empty to begin
  // with; then it takes every mailbox of every field of its name.
  struct List {
    const char* name;
    std::vector<GwAddress>& list;
    const char* trace;
  } lists[] = {{"to", msg->to, "To: %s"}, {"cc", msg->cc, "Cc: %s"}, {"bcc", msg->bcc, "Bcc: %s"}};
  for (List& l : lists) {
    if (!l.list.empty()) continue;
    std::vector<GwAddress> found;
    for (int i = 0; i < headers.FieldCount(); ++i) {
      const mime::MimeField& field = headers.FieldAt(i);
      if (field.FieldName().EqualsNoCase(l.name)) message::ReadAddressField(field, found);
    }
    for (GwAddress& a : found) {
      if (a.address.empty()) continue;  // a group's name
      dlog(l.trace, a.address.c_str());
      l.list.push_back(std::move(a));
    }
  }
  // The library's own S/MIME protects the body entity, whose header holds
  // neither Subject nor Date.
  if (msg->subject.text.empty()) {
    // An empty outer subject leaves the message's subject unchanged.
    message::GwText subject = message::ReadSubject(headers);
    if (!subject.text.empty()) msg->subject = subject;
  }
  if (!msg_has_date) message::ReadDateField(headers, &msg->date);
  return status;
}

}  // namespace stz::incoming
