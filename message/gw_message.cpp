// GwMessage: construction, copying, and the parse steps that read the
// header fields.
#include "message/gw_message.h"

#include "message/mime_fields.h"
#include "message/text_charsets.h"
#include "mime/entity.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::message {

using mime::MimeString;

namespace {

// A file saved from a mailbox opens with the separator line "From sender
// date", which is no header field ("From :" with a blank before the colon is).
MimeString WithoutMboxFromLine(const MimeString& text) {
  // Drops the first line, LF included, only when the text starts with "From " followed by a word;
  // "From :" stays as a header field, and a text made of that line alone with no LF becomes empty.
  if (!text.View().starts_with("From ")) return text;
  const size_t word = text.FindFirstNotOf(" \t", 5);
  if (word == MimeString::npos || text[word] == ':') return text;
  const size_t lf = text.Find('\n');
  return lf == MimeString::npos ? MimeString() : text.SubString(lf + 1);
}

}  // namespace

// Every new message starts dated now, including each embedded one that AddEmbeddedMessage creates.
GwMessage::GwMessage() : date(GwDate::Now()) {}
GwMessage::GwMessage(const GwMessage&) = default;
GwMessage& GwMessage::operator=(const GwMessage&) = default;
GwMessage::GwMessage(GwMessage&&) noexcept = default;
GwMessage& GwMessage::operator=(GwMessage&&) noexcept = default;
GwMessage::~GwMessage() = default;

bool GwMessage::ParseFrom(const MimeString& text) {
  TraceScope trace("ParseFrom");
  mime::MimeMessage msg(WithoutMboxFromLine(text), nullptr);
  msg.Parse();
  const mime::MimeHeaders& headers = msg.Headers();
  // With no header field at all, no parse step runs and every field keeps its constructed value.
  const bool has_fields = headers.FieldCount() > 0;
  if (has_fields) {
    ParseSender(headers);
    ParseRecipients(headers, "to", to);
    ParseRecipients(headers, "cc", cc);
    ReadDateField(headers, &date);
    ParseSubject(headers);
    ParseMemo(msg);
    ParseAttachments(msg);
  }
  // Only the message parsed on its own reports, once, after the embedded parses have folded their
  // left_out_deep_ flags into it; nested messages stay quiet.
  if (left_out_deep_ && nesting_ == 0) {
    SLN_LogEvent(1, kEventWords, "Embedded messages nested deeper than " + std::to_string(kMaxEmbeddedDepth) +
                                     " levels were left out");
  }
  return has_fields;
}

void GwMessage::ParseSender(const mime::MimeHeaders& headers) {
  // Reset first, so the sender starts empty with charset US-ASCII before ReadFirstMailbox fills
  // it.
  sender = GwAddress{"", "", "US-ASCII"};
  ReadFirstMailbox(headers, &sender);
}

void GwMessage::ParseRecipients(const mime::MimeHeaders& headers, std::string_view name,
                                std::vector<GwAddress>& list) {
  // Every field whose name matches without case is read, so two To fields both append their
  // addresses to the same list, after whatever it already holds.
  for (int i = 0; i < headers.FieldCount(); ++i) {
    const mime::MimeField& field = headers.FieldAt(i);
    if (field.FieldName().EqualsNoCase(name)) ReadAddressField(field, list);
  }
}

void GwMessage::ParseSubject(const mime::MimeHeaders& headers) {
  subject = ReadSubject(headers);
}

GwText DecodeFileNameText(const MimeString& name) {
  // An empty name gives an empty GwText without going through the decoder.
  if (name.IsEmpty()) return {};
  return InWin1251WhenPossible(ReadEncodedText(name));
}

std::string DecodeFileName(const MimeString& name) { return DecodeFileNameText(name).text; }

}  // namespace stz::message
