/*
 * Fills a gateway message from a store record, after storing a configuration snapshot in pm. It
 * sets subject, body, recipients, sender, attachments and the current date. Each record address is
 * parsed from its queue form and converted by its type: SMTP addresses are kept, Exchange and
 * Notes native names are encapsulated, and other types are dropped. The first address that fails
 * logs an event and ends the build with its status. When the record gives no sender address and
 * type, the gateway's own identity for its connection type is used.
 */
#include "outgoing/build_mes.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "message/address_forms.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"
#include "zudovi/config.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {
namespace {

using message::GwAddress;

// The subject, the body and every address are tagged with this charset.
constexpr char kCharset[] = "windows-1251";
constexpr size_t kMaxPart = 4096;  // name and address of a quoted form stay below

// A queue address: plain, or "name" <address>.
struct QueueAddress {
  std::string name;
  std::string address;
  // Set only by the quoted form, where name holds the text between the quotes.
  bool quoted = false;
};

// Text not starting with '"' is the address as it stands, even when empty. Otherwise the name runs
// to the next '"' (no escapes), and the address lies between the first '<' after it and the next
// '>'; anything after '>' is ignored. "\"Ann\" <ann@x>" gives Ann and ann@x. out is written only
// on success.
bool ParseQueueAddress(std::string_view text, QueueAddress* out) {
  if (text.empty() || text[0] != '"') {
    out->address = std::string(text);
    return true;
  }
  size_t close = text.find('"', 1);
  if (close == std::string_view::npos) return false;
  size_t open = text.find('<', close + 1);
  if (open == std::string_view::npos) return false;
  size_t end = text.find('>', open + 1);
  if (end == std::string_view::npos) return false;
  std::string_view name = text.substr(1, close - 1);
  std::string_view address = text.substr(open + 1, end - open - 1);
  if (name.size() >= kMaxPart || address.size() >= kMaxPart) return false;
  out->name = std::string(name);
  out->address = std::string(address);
  out->quoted = true;
  return true;
}

std::string BeforeAt(const std::string& address) { return address.substr(0, address.find('@')); }

// The encapsulated form of a native Exchange or Notes name, with its derived display name.
GwAddress Encapsulated(bool exchange, const char* native) {
  char smtp[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  if (exchange)
    message::EX2SMTPAddr(native, smtp, sizeof smtp, display, sizeof display);
  else
    message::LN2SMTPAddr(native, smtp, sizeof smtp, display, sizeof display);
  return GwAddress{smtp, display, kCharset};
}

// One address of the store record as a message address; *skip when its
// type is none the gateway knows.
int32_t ConvertAddress(const char* text, const char* type, const char* conn_type, GwAddress* out, bool* skip) {
  *skip = false;
  QueueAddress qa;
  if (!ParseQueueAddress(text, &qa)) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusBadAddress), text);
    return kStatusBadAddress;
  }
  const bool ex = EqualsNoCase(type, "EX");
  const bool notes = EqualsNoCase(type, "NOTES");
  // An SMTP address keeps the quoted name, or else takes its part before '@' as the name.
  if (EqualsNoCase(type, "SMTP")) {
    *out = GwAddress{qa.address, qa.quoted ? qa.name : BeforeAt(qa.address), kCharset};
    return 0;
  }
  // Unknown types, the empty type included, are not errors; the caller drops the address.
  if (!ex && !notes) {
    *skip = true;
    return 0;
  }
  // A native name is refused only on a connection of the other native type or SMTP; for example,
  // an EX address on a NOTES connection gives kStatusTypeNotAllowed.
  const bool allowed = ex ? !EqualsNoCase(conn_type, "NOTES") && !EqualsNoCase(conn_type, "SMTP")
                          : !EqualsNoCase(conn_type, "EX") && !EqualsNoCase(conn_type, "SMTP");
  if (!allowed) {
    SLN_LogEvent(1, static_cast<uint32_t>(kStatusTypeNotAllowed));
    return kStatusTypeNotAllowed;
  }
  *out = Encapsulated(ex, qa.address.c_str());
  if (qa.quoted) out->name = qa.name;
  return 0;
}

// The gateway's own identity for its connection type; false when it has none.
bool OwnIdentity(const GwParams& params, const SGW_FILES* files, GwAddress* out) {
  const ZUDOVI_CONN_INFO& ci = params.conn_info;
  // SMTP takes the first configured origin address without its angle brackets, so "<gw@x>" gives
  // address gw@x and name gw.
  if (EqualsNoCase(ci.type, "SMTP")) {
    std::string address = ci.server.sp_server.orig_addr[0].addr;
    if (!address.empty() && address[0] == '<') {
      address.erase(0, 1);
      if (!address.empty() && address.back() == '>') address.pop_back();
    }
    *out = GwAddress{address, BeforeAt(address), kCharset};
    dlog("From: rfc822addr: %s; Name: %s", out->address.c_str(), out->name.c_str());
    return true;
  }
  if (EqualsNoCase(ci.type, "NOTES")) {
    const ZUDOVI_LN_SERVER& ln = ci.server.ln_server;
    *out = Encapsulated(false, ln.ln_addr);
    out->name = ln.ln_dn;
    dlog("From: lnaddr: %s, lndn: %s", ln.ln_addr, ln.ln_dn);
    return true;
  }
  // Any other connection type, or Exchange without a return address, yields no identity.
  if (!EqualsNoCase(ci.type, "EX") || !ci.return_email[0]) return false;
  // Return type 1 encapsulates the return address as an Exchange name, 0 uses it as it stands, and
  // any other value yields no identity.
  if (ci.return_type == 1) {
    *out = Encapsulated(true, ci.return_email);
    if (ci.return_dn[0]) {
      out->name = ci.return_dn;
      dlog("From: addr: %s; return_dn: %s", out->address.c_str(), ci.return_dn);
    } else {
      dlog("From: addr: %s; name: %s", out->address.c_str(), out->name.c_str());
    }
    return true;
  }
  if (ci.return_type == 0) {
    std::string name = ci.return_dn;
    // The record's from address may be set here while its type is empty; its part before '@' then
    // names the sender.
    if (name.empty() && files->pszFromAddr) name = BeforeAt(files->pszFromAddr);
    *out = GwAddress{ci.return_email, name, kCharset};
    dlog("From: return_email: %s; Name: %s", ci.return_email, name.c_str());
    return true;
  }
  return false;
}

}  // namespace

int32_t BuildMes(pmstruc* pm, message::GwMessage* message, const SGW_FILES* files) {
  int32_t result = 0;
  TraceScope trace("BuildMes", &result);
  // Stored before conn_type is taken, because conn_type points into this snapshot.
  pm->params = ConfigSnapshot();
  const char* conn_type = pm->params.conn_info.type;

  if (files->pszSubject) {
    dlog("Subject: %s", files->pszSubject);
    // The copy in pm is truncated to its buffer, while the message gets the whole subject.
    std::snprintf(pm->szSubject, sizeof pm->szSubject, "%s", files->pszSubject);
    message->subject = {files->pszSubject, kCharset};
  }
  // cbBody gives the length, so the body need not end in NUL; a null body gives an empty memo.
  message->memo = {std::string(files->pBody ? files->pBody : "", files->pBody ? files->cbBody : 0), kCharset};
  dlog("Body Length: %d", static_cast<int>(files->cbBody));
  dlog("Connection type: %s", conn_type);

  for (uint32_t i = 0; i < files->cRecipients; ++i) {
    const SGW_RECIPIENT& r = files->pRecipients[i];
    const char* address = r.pszAddr ? r.pszAddr : "";
    const char* type = r.pszType ? r.pszType : "";
    dlog("Recipient[%d]: Address: %s; Type: %s", static_cast<int>(i), address, type);
    GwAddress to;
    bool skip = false;
    // The first failing recipient returns at once with its status, leaving the recipients before
    // it in the message.
    if ((result = ConvertAddress(address, type, conn_type, &to, &skip)) != 0) return result;
    if (!skip) message->to.push_back(std::move(to));
  }

  // The record's sender is used only when address and type are both non-empty. An unknown type
  // leaves the sender unset, with no fallback to the gateway's identity.
  if (files->pszFromAddr && files->pszFromType && files->pszFromAddr[0] && files->pszFromType[0]) {
    dlog("From: Address: %s; Type: %s", files->pszFromAddr, files->pszFromType);
    GwAddress from;
    bool skip = false;
    if ((result = ConvertAddress(files->pszFromAddr, files->pszFromType, conn_type, &from, &skip)) != 0)
      return result;
    if (!skip) message->sender = std::move(from);
  } else {
    GwAddress from;
    if (OwnIdentity(pm->params, files, &from)) message->sender = std::move(from);
  }

  // Every attachment goes out as application/octet-stream with cbContent bytes; a null content
  // gives an empty one.
  for (uint32_t i = 0; i < files->cAttachments; ++i) {
    const SGW_ATTACH& a = files->pAttachments[i];
    message::GwAttachment att;
    att.type = "application";
    att.subtype = "octet-stream";
    if (a.pszFileName) att.file_name = a.pszFileName;
    att.content = mime::MimeString(a.pContent ? a.pContent : "", a.pContent ? a.cbContent : 0);
    dlog("Attname: %s, Size: %d", att.file_name.c_str(), static_cast<int>(a.cbContent));
    message->attachments.push_back(std::move(att));
  }
  message->date = message::GwDate::Now();
  return result;
}

}  // namespace stz::outgoing
