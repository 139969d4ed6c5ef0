/*
 * Feeds a parsed MIME message, item by item, into an engine encoding session that is already open.
 * ProcessSendMes sends the sender, the recipients, the subject and the sending date. PassOther
 * then walks the entity tree. Text parts become body or HTML items, and multipart children recurse
 * with their parent's subtype as the enclosing subtype. Message/rfc822 parts recurse into
 * ProcessSendMes between begin and end markers, TNEF parts are unpacked, and anything else goes as
 * an attachment. The first negative status ends the walk, and Fail reports it again at each level
 * it passes on the way up.
 */
#include "pipeline/engine_walk.h"

#include <string>
#include <vector>

#include "message/gw_records.h"
#include "message/mime_access.h"
#include "message/mime_fields.h"
#include "message/text_fixups.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/disposition_type.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/line_ends.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "pipeline/tnef_pass.h"
#include "pipeline/native_address.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/item_stream.h"
#include "platform/os/env.h"
#include "platform/os/file_time.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::pipeline {
namespace {

using message::GwAddress;
using mime::MimeEntity;
using mime::MimeString;

// Sends one item; the engine copies what it keeps.
uint32_t Add(uint64_t engine, const MHD_ITEM& item, int line) {
  dlog("Before MHA_encode_add; Line:%d", line);
  const uint32_t r = MHA_encode_add(engine, &item);
  dlog("After MHA_encode_add");
  return r;
}

// Sends item; a refusal is reported with text where routine and gives kStatusRefused.
int32_t AddOrReport(uint64_t engine, const MHD_ITEM& item, int line, const char* text, const char* routine) {
  const uint32_t r = Add(engine, item, line);
  if (r == 0) return 0;
  // The engine's own code is what gets reported. The caller receives kStatusRefused in its place,
  // so the walk never sees the engine's code.
  ReportFailure(r, text, routine);
  return kStatusRefused;
}

// Reports status under the calling routine's name and returns it unchanged. As a result, a failure
// deep in the tree is reported once per level it climbs.
int32_t Fail(int32_t status, const char* failed, const char* routine) {
  ReportFailure(static_cast<uint32_t>(status), failed, routine);
  return status;
}

std::string Windows1251(const std::string& text, std::string_view charset) {
  MimeString s(text);
  message::Cyrillic(s, s, charset);
  return s.ToStdString();
}

// The gateway's own identity by its connection type.
EngineAddress OwnIdentity(const GwParams& params) {
  const ZUDOVI_CONN_INFO& ci = params.conn_info;
  // The prefix test ignores case, so a type such as "ex" takes the Exchange server's entry. Any
  // type that starts with neither EX nor NOTES falls to the SMTP entry and its first original
  // address.
  const std::string_view type = ci.type;
  if (StartsWithNoCase(type, "EX"))
    return {"EX", ci.server.ex_server.ex_dn, ci.server.ex_server.ex_addr};
  if (StartsWithNoCase(type, "NOTES"))
    return {"NOTES", ci.server.ln_server.ln_dn, ci.server.ln_server.ln_addr};
  return {"SMTP", ci.server.sp_server.pop3_dn, ci.server.sp_server.orig_addr[0].addr};
}

MHD_ITEM AddressItem(uint32_t kind, const EngineAddress& e) {
  MHD_ITEM item{};
  item.kind = kind;
  *engine::AddressOf(&item) = MHD_ADDRESS{e.type.c_str(), e.name.c_str(), e.address.c_str()};
  return item;
}

int32_t PassRecipients(uint64_t engine, const MimeEntity& message) {
  int32_t result = 0;
  TraceScope trace("PassRecipients", &result);
  const mime::MimeHeaders& headers = message.Headers();
  // Every To, Cc and Bcc field is passed in header order, so two To fields both send their
  // addresses. All other fields are skipped.
  for (int i = 0; i < headers.FieldCount(); ++i) {
    const mime::MimeField& field = headers.FieldAt(i);
    uint32_t kind = 0;
    const char* label = nullptr;
    if (field.FieldName().EqualsNoCase("to")) {
      kind = MHD_TO, label = "To";
    } else if (field.FieldName().EqualsNoCase("cc")) {
      kind = MHD_CC, label = "Cc";
    } else if (field.FieldName().EqualsNoCase("bcc")) {
      kind = MHD_BCC, label = "Bcc";
    } else {
      continue;
    }
    std::vector<GwAddress> list;
    message::ReadAddressField(field, list);
    for (const GwAddress& a : list) {
      // A group entry has an empty address and sends nothing.
      if (a.address.empty()) continue;  // a group
      const EngineAddress e = ForEngine(a);
      dlog("Add %s: Address: %s; Name: %s; Type: %s", label, e.address.c_str(), e.name.c_str(), e.type.c_str());
      // The refusal text names the field, for example "MHA_encode_add:Cc".
      const std::string refusal = std::string("MHA_encode_add:") + label;
      if ((result = AddOrReport(engine, AddressItem(kind, e), __LINE__, refusal.c_str(), "PassRecipients")) < 0)
        return result;
    }
  }
  // Returns 0 when the message has no recipient fields at all.
  return result;
}

// A text part's text: decoded, with CRLF line ends, when it travels
// base64 or quoted-printable; as written otherwise.
std::string TextOf(const MimeEntity& entity) {
  const MimeString encoding = message::TransferEncodingOf(entity);
  // The encoding is compared without regard to case. Every other encoding, or none, gives the body
  // exactly as stored.
  if (!encoding.EqualsNoCase("base64") && !encoding.EqualsNoCase("quoted-printable"))
    return entity.Body().AsString().ToStdString();
  const MimeString decoded = message::DecodedBodyOf(entity);
  // The buffer is sized to CrlfMaxSize's bound for the decoded length, then cut to the n bytes
  // that ConvertToCrlf actually wrote.
  std::string out(mime::CrlfMaxSize(decoded.size()), '\0');
  size_t n = 0;
  mime::ConvertToCrlf(decoded.Data(), decoded.size(), out.data(), out.size(), &n);
  out.resize(n);
  return out;
}

int32_t PassText(uint64_t engine, const MimeEntity& entity, bool html) {
  int32_t result = 0;
  const char* routine = html ? "PassHtml" : "PassMemoText";
  TraceScope trace(routine, &result);
  MimeString charset;
  // A text part with no charset parameter is taken as US-ASCII.
  if (!message::FindCharset(entity, &charset)) charset = MimeString("US-ASCII");
  const std::string text = Windows1251(TextOf(entity), charset.View());
  dlog(html ? "Add html body" : "Add text body");
  MHD_ITEM item{};
  if (html) {
    item.kind = MHD_HTML;
    // The item points into text, which stays alive until AddOrReport has returned.
    item.pHtml = text.data();
    item.cbHtml = static_cast<uint32_t>(text.size());
  } else {
    item.kind = MHD_BODY;
    item.pText = text.data();
    item.cbText = static_cast<uint32_t>(text.size());
  }
  return result = AddOrReport(engine, item, __LINE__, html ? "MHA_encode_add:MHD_HTML" : "MHA_encode_add:MHD_BODY",
                              routine);
}

int32_t SendAttachment(uint64_t engine, const std::string& name, const MimeString& content, const char* routine) {
  MHD_ITEM item{};
  item.kind = MHD_ATTACHMENT;
  item.dwAttOne = 1;
  item.dwAttAll = 0xFFFFFFFFu;
  item.pszFileName = name.c_str();
  item.pContent = content.Data();
  item.cbContent = static_cast<uint32_t>(content.size());
  dlog("Add attachment; name: %s, size: %ld", name.c_str(), static_cast<long>(content.size()));
  return AddOrReport(engine, item, __LINE__, "MHA_encode_add:MHD_ATTACHMENT", routine);
}

int32_t PassAttachment(uint64_t engine, const MimeEntity& entity) {
  int32_t result = 0;
  TraceScope trace("PassAttachment", &result);
  const std::string name = message::AttachmentFileNameOf(entity);
  // An empty name is only left out of the trace; the attachment is still sent.
  if (!name.empty()) dlog("filenameStr: %s", name.c_str());
  return result = SendAttachment(engine, name, message::DecodedBodyOf(entity), "PassAttachment");
}

bool IsAttachmentDisposition(const MimeEntity& entity) {
  const mime::MimeDispositionType* d = message::DispositionOf(entity);
  return d && d->Disposition() == mime::kMimeDispositionAttachment;
}

int32_t PassOther(const GwParams& params, uint64_t engine, int32_t enclosing, const MimeEntity& entity,
                  uint32_t depth);

int32_t PassAttachedMessage(const GwParams& params, uint64_t engine, const MimeEntity& entity, uint32_t depth) {
  const mime::MimeMessage* inner = entity.Body().Message();
  // Not opened by the MIME library, or deeper than the item stream carries:
  // the message travels as a file, so nothing of it is lost.
  if (!inner || depth >= engine::kMaxNesting) return PassAttachment(engine, entity);
  dlog("Begin attached message");
  MHD_ITEM marker{};
  marker.kind = MHD_BEGIN_ATTACH_MESSAGE;
  int32_t r = AddOrReport(engine, marker, __LINE__, "MHA_encode_add:MHD_BEGIN_ATTACH_MESSAGE", "PassOther");
  if (r < 0) return r;
  // The inner message goes in at depth + 1 and sends its own sender, recipients, subject and date
  // between the markers. Depth stops the recursion at engine::kMaxNesting, after which parts go as
  // files.
  r = ProcessSendMes(params, engine, *inner, depth + 1);
  if (r < 0) return Fail(r, "ProcessSendMes", "PassOther");
  dlog("End attached message");
  // The same marker is reused with the end kind, so the markers of one attached message always
  // come in pairs on success.
  marker.kind = MHD_END_ATTACH_MESSAGE;
  return AddOrReport(engine, marker, __LINE__, "MHA_encode_add:MHD_END_ATTACH_MESSAGE", "PassOther");
}

int32_t PassOther(const GwParams& params, uint64_t engine, int32_t enclosing, const MimeEntity& entity,
                  uint32_t depth) {
  int32_t result = 0;
  TraceScope trace("PassOther", &result);
  const int32_t type = message::MediaTypeOf(entity);
  const mime::MimeMediaType* media = message::ContentTypeOf(entity);
  // With no Content-Type, the subtype counts as plain, so such a text part becomes the memo body.
  const int32_t subtype = media ? media->Subtype() : mime::kMimeSubtypePlain;
  if (type == mime::kMimeTypeText) {
    // The disposition is tested first, so a text/plain part marked as an attachment goes as a
    // file. A text part with any other subtype, or HTML outside multipart/alternative, sends
    // nothing and returns 0.
    if (IsAttachmentDisposition(entity)) {
      if ((result = PassAttachment(engine, entity)) < 0) return Fail(result, "PassAttachment", "PassOther");
    } else if (subtype == mime::kMimeSubtypePlain || !media) {
      if ((result = PassText(engine, entity, false)) < 0) return Fail(result, "PassMemoText", "PassOther");
    } else if (subtype == mime::kMimeSubtypeHtml && enclosing == mime::kMimeSubtypeAlternative) {
      if ((result = PassText(engine, entity, true)) < 0) return Fail(result, "PassHtml", "PassOther");
    }
    return result;
  }
  if (type == mime::kMimeTypeMultipart) {
    const mime::MimeBody& body = entity.Body();
    for (int i = 0; i < body.BodyPartCount(); ++i)
      if ((result = PassOther(params, engine, subtype, body.BodyPartAt(i), depth)) < 0)
        return Fail(result, "PassOther", "PassOther");
    return result;
  }
  if (type == mime::kMimeTypeMessage) {
    // Message subtypes other than rfc822 send nothing.
    if (subtype == mime::kMimeSubtypeRfc822) result = PassAttachedMessage(params, engine, entity, depth);
    return result;
  }
  if (type == mime::kMimeTypeApplication && subtype == mime::kMimeSubtypeMsTnef) {
    const MimeString stream = message::DecodedBodyOf(entity);
    // The decoded TNEF stream is handed over whole, and the attachments found in it are sent as
    // items.
    if ((result = PassAttachmentsFromTnef(engine, stream.View())) < 0)
      return Fail(result, "PassAttachmentsFromTnef", "PassOther");
    return result;
  }
  // Every remaining type, such as images and other application types, goes as a file with its
  // decoded content.
  if ((result = PassAttachment(engine, entity)) < 0) return Fail(result, "PassAttachment", "PassOther");
  return result;
}

}  // namespace

int32_t ProcessSendMes(const GwParams& params, uint64_t engine, const MimeEntity& message, uint32_t nesting) {
  int32_t result = 0;
  TraceScope trace("ProcessSendMes", &result);
  const mime::MimeHeaders& headers = message.Headers();

  GwAddress first;
  // The first mailbox of From is used when it has an address. Otherwise, for example with no From
  // or a group only, the gateway's own identity is used.
  const EngineAddress from = message::ReadFirstMailbox(headers, &first) && !first.address.empty()
                                 ? ForEngine(first)
                                 : OwnIdentity(params);
  dlog("Add from: Address: %s; Name: %s; Type: %s", from.address.c_str(), from.name.c_str(), from.type.c_str());
  if ((result = AddOrReport(engine, AddressItem(MHD_FROM, from), __LINE__, "MHA_encode_add:From", "ProcessSendMes")) < 0)
    return result;

  if ((result = PassRecipients(engine, message)) < 0) return Fail(result, "PassRecipients", "ProcessSendMes");
  SLN_SetEventMode(3);

  // A subject item is sent only when a Subject field exists; an empty Subject still sends an empty
  // item.
  if (headers.FindField("subject")) {
    const message::GwText subject = message::ReadSubject(headers);
    const std::string text = Windows1251(subject.text, subject.charset);
    dlog("Add subject: %s", text.c_str());
    MHD_ITEM item{};
    item.kind = MHD_SUBJECT;
    item.pszSubject = text.c_str();
    if ((result = AddOrReport(engine, item, __LINE__, "MHA_encode_add:Subject", "ProcessSendMes")) < 0) return result;
  }

  // The date of sending, not the message's own Date field.
  const int64_t now = platform::env()->NowUnix();
  // The broken-down UTC time serves only the trace. The item carries the same seconds converted to
  // a file time.
  const time_t t = static_cast<time_t>(now);
  struct tm utc = {};
  gmtime_r(&t, &utc);
  dlog("Add date & time (UTC); %02d/%02d/%04d,%02d:%02d:%02d", utc.tm_mday, utc.tm_mon + 1, utc.tm_year + 1900,
       utc.tm_hour, utc.tm_min, utc.tm_sec);
  MHD_ITEM date{};
  date.kind = MHD_DATE;
  date.ftDate = platform::UnixToFileTime(now);
  if ((result = AddOrReport(engine, date, __LINE__, "MHA_encode_add:MHD_DATE", "ProcessSendMes")) < 0) return result;

  // The root is walked with enclosing 0, so a message whose whole body is text/html sends no body
  // item.
  if ((result = PassOther(params, engine, 0, message, nesting)) < 0) return Fail(result, "PassOther", "ProcessSendMes");
  return result;
}

}  // namespace stz::pipeline
