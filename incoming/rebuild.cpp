// The engine's items of one decode turned back into a message.
#include <cstdio>
#include <cstring>
#include <string>

#include "incoming/engine_decode.h"
#include "incoming/rebuild_detail.h"
#include "message/address_forms.h"
#include "platform/os/no_case.h"
#include "platform/engine/engine_api.h"
#include "platform/os/file_time.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::incoming {
namespace {

using message::GwAddress;
using message::GwMessage;

constexpr const char* kCharset = "windows-1251";

// Null text from the engine becomes empty, so the strings and comparisons below never see a null
// pointer.
const char* Text(const char* p) { return p ? p : ""; }

// The item an extraction handed out, given back before the next one.
class HeldItem {
 public:
  explicit HeldItem(uint64_t engine) : engine_(engine) {}
  ~HeldItem() { Release(); }
  HeldItem(const HeldItem&) = delete;
  HeldItem& operator=(const HeldItem&) = delete;
  MHD_ITEM** out() { return &item_; }
  const MHD_ITEM* get() const { return item_; }
  // Clears the pointer after freeing, so the next extraction's call or the destructor frees
  // nothing twice.
  void Release() {
    if (item_) MHA_object_free(engine_, item_);
    item_ = nullptr;
  }

 private:
  uint64_t engine_;
  MHD_ITEM* item_ = nullptr;
};

// An address of an attached message by its type; false for a type the
// gateway does not know.
bool AttachedAddress(const MHD_ADDRESS& a, GwAddress* out) {
  // SMTP addresses are taken as given, and EX and NOTES ones are converted to an SMTP address and
  // display name. Any other type leaves *out untouched and returns false.
  const std::string type = Text(a.pszType);
  if (EqualsNoCase(type, "SMTP")) {
    *out = GwAddress{Text(a.pszAddr), Text(a.pszName), kCharset};
    return true;
  }
  const bool ex = EqualsNoCase(type, "EX");
  if (!ex && !EqualsNoCase(type, "NOTES")) return false;
  char smtp[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  (ex ? message::EX2SMTPAddr : message::LN2SMTPAddr)(Text(a.pszAddr), smtp, sizeof smtp, display, sizeof display);
  *out = GwAddress{smtp, display, kCharset};
  return true;
}

// Exchange connection: a main-message recipient that is one of the
// gateway's own addresses becomes szLocal*; the last match wins.
void NoteLocalRecipient(pmstruc* pm, const MHD_ADDRESS& a, const char* label) {
  // Only conn_type 1 is matched; any other connection leaves szLocal* as it is.
  if (pm->params.conn_info.conn_type != 1) return;
  const ZUDOVI_EX_SERVER& ex = pm->params.conn_info.server.ex_server;
  const char* addr = Text(a.pszAddr);
  bool match = false;
  if (EqualsNoCase(Text(a.pszType), "EX")) {
    dlog("Address%s: %s; exaddr: %s", label, addr, ex.ex_addr);
    match = EqualsNoCase(addr, ex.ex_addr);
  } else {
    // rfc822_count is capped at 10 before indexing rfc822addr. There is no break, so every address
    // is logged.
    const uint32_t count = ex.rfc822_count < 10 ? ex.rfc822_count : 10;
    for (uint32_t i = 0; i < count; ++i) {
      dlog("Address%s: %s; ex_server.rfc822addr[%d].addr: %s", label, addr, static_cast<int>(i), ex.rfc822addr[i].addr);
      if (EqualsNoCase(addr, ex.rfc822addr[i].addr)) match = true;
    }
  }
  if (match) {
    CopyText(pm->szLocalName, Text(a.pszName));
    CopyText(pm->szLocalAddr, addr);
    CopyText(pm->szLocalType, Text(a.pszType));
  }
  // Runs on every call, matched or not, so szLocalName never keeps an '@': "bob@host" becomes
  // "bob".
  if (char* at = std::strchr(pm->szLocalName, '@')) *at = '\0';
}

void AddAttachment(pmstruc* pm, const MHD_ITEM& item, GwMessage* msg) {
  // Any attachment item marks the record, and each is stored as application/octet-stream under the
  // engine's file name.
  pm->bHasAttachments = 1;
  dlog("Attachment: Name: %s; Length: %d", Text(item.pszFileName), static_cast<int>(item.cbContent));
  message::GwAttachment att;
  att.type = "application";
  att.subtype = "octet-stream";
  att.file_name = Text(item.pszFileName);
  if (item.pContent) att.content = mime::MimeString(item.pContent, item.cbContent);
  msg->attachments.push_back(std::move(att));
  if (IsNotificationName(Text(item.pszFileName))) {
    pm->dwMarks |= kMarkNotification;
    // Without content the hash is passed down with size 0.
    PassHashDown(pm, item.pContent ? item.cbContent : 0, item.pContent);
  }
}

bool SetDate(uint64_t filetime, GwMessage* msg) {
  // FILETIME values with the top bit set are refused, and the caller turns that into
  // kStatusFailed.
  if (filetime >= 0x8000000000000000ull) return false;  // beyond what a FILETIME converts
  message::GwDate d = message::GwDate::FromUnix(platform::FileTimeToUnix(filetime), 0);
  dlog("Date: %02d/%02d/%04d,%02d:%02d:%02d", static_cast<int>(d.year), static_cast<int>(d.month),
       static_cast<int>(d.day), static_cast<int>(d.hour), static_cast<int>(d.minute), static_cast<int>(d.second));
  msg->date = d;
  return true;
}

}  // namespace

// Pulls engine items one at a time until this level ends. An end-of-message item or no item
// returns status, and an engine error returns kStatusRefused. An attached message recurses into a
// fresh GwMessage at depth + 1, which is appended to embedded. main decides whether addresses go
// into the record or into msg.
int32_t RebuildLevel(pmstruc* pm, GwMessage* msg, bool main, int depth, bool* dated) {
  int32_t status = 0;
  TraceScope trace("RebuildMessage", &status);
  HeldItem item(pm->hEngine);
  for (;;) {
    // The previous item goes back to the engine before the next extraction.
    item.Release();
    const uint32_t r = MHA_decode_extract_slnfile(pm->hEngine, item.out());
    if (r != 0) {
      ReportFailure(r, "MHA_decode_extract", "RebuildMessage");
      return status = kStatusRefused;
    }
    if (!item.get()) return status;
    const MHD_ITEM& it = *item.get();
    switch (it.kind) {
      case MHD_BEGIN_MAIN_MESSAGE:
        dlog("Begin main message");
        // A main-message start inside an attached message aborts with kStatusMainInAttached; at
        // the top level it only opens the message.
        if (!main) return status = kStatusMainInAttached;
        break;
      case MHD_END_MAIN_MESSAGE:
        dlog("End main message");
        return status;
      case MHD_BEGIN_ATTACH_MESSAGE: {
        dlog("Begin attached message");
        // The engine hands out the next item only once this one is back.
        item.Release();
        // depth + 1 is checked before recursing, so nesting stops kMaxEmbeddedDepth levels below
        // the top and the recursion stays bounded.
        if (depth + 1 > GwMessage::kMaxEmbeddedDepth) {
          ReportFailure(static_cast<uint32_t>(kStatusFailed), "MHD_BEGIN_ATTACH_MESSAGE: nesting too deep",
                        "RebuildMessage");
          return status = kStatusFailed;
        }
        GwMessage inner;
        bool inner_dated = false;
        status = RebuildLevel(pm, &inner, false, depth + 1, &inner_dated);
        if (status < 0) {
          ReportFailure(static_cast<uint32_t>(status), "MHD_BEGIN_ATTACH_MESSAGE:RebuildMessage", "RebuildMessage");
          return status;
        }
        msg->embedded.push_back(std::move(inner));
        break;
      }
      case MHD_END_ATTACH_MESSAGE:
        dlog("End attached message");
        return status;
      case MHD_BODY:
        dlog("Text body");
        // A null pointer gives empty text; a later item of the same kind replaces the earlier one.
        msg->memo = {std::string(Text(it.pText), it.pText ? it.cbText : 0), kCharset};
        break;
      case MHD_HTML:
        dlog("Html body");
        msg->html = {std::string(Text(it.pHtml), it.pHtml ? it.cbHtml : 0), kCharset};
        break;
      case MHD_SUBJECT:
        dlog("Subject: %s", Text(it.pszSubject));
        msg->subject = {Text(it.pszSubject), kCharset};
        break;
      case MHD_DATE:
        if (!SetDate(it.ftDate, msg)) {
          ReportFailure(static_cast<uint32_t>(kStatusFailed), "MHD_DATE:FileTimeToSystemTime", "RebuildMessage");
          return status = kStatusFailed;
        }
        *dated = true;
        // The transport wrapper carries no Date: the engine's date is the
        // only send date an engine-protected message has.
        if (main && depth == 0 && pm->tSendDate == 0) pm->tSendDate = it.ftDate;
        break;
      case MHD_ATTACHMENT:
        AddAttachment(pm, it, msg);
        break;
      case MHD_FROM:
        // The main sender goes to szOrig*, which the log prefers over szFrom*. An attached sender
        // goes into msg->sender, which stays unchanged for an unknown type.
        if (main) {
          dlog("From: Name: %s; Address: %s; Type: %s", Text(it.from.pszName), Text(it.from.pszAddr),
               Text(it.from.pszType));
          CopyText(pm->szOrigName, Text(it.from.pszName));
          CopyText(pm->szOrigAddr, Text(it.from.pszAddr));
          CopyText(pm->szOrigType, Text(it.from.pszType));
        } else {
          AttachedAddress(it.from, &msg->sender);
        }
        break;
      case MHD_TO:
      case MHD_CC:
      case MHD_BCC: {
        const MHD_ADDRESS& a = it.kind == MHD_TO ? it.to : it.kind == MHD_CC ? it.cc : it.bcc;
        const char* label = it.kind == MHD_TO ? "To" : it.kind == MHD_CC ? "Cc" : "Bcc";
        // Main-message recipients only feed the szLocal* match and are not added to msg.
        if (main) {
          NoteLocalRecipient(pm, a, label);
          break;
        }
        dlog("%s; name: %s, email: %s, type: %s", label, Text(a.pszName), Text(a.pszAddr), Text(a.pszType));
        GwAddress address;
        // To goes to msg->to, while Cc and Bcc both go to msg->cc. Addresses of an unknown type
        // are dropped.
        if (AttachedAddress(a, &address)) (it.kind == MHD_TO ? msg->to : msg->cc).push_back(std::move(address));
        break;
      }
      default:
        break;
    }
  }
}

int32_t RebuildMessage(pmstruc* pm, GwMessage* msg, uint32_t main) {
  bool dated = false;
  return RebuildLevel(pm, msg, main != 0, 0, &dated);
}

}  // namespace stz::incoming
