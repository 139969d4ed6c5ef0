// GwMessage: the gateway's own flat view of one Internet mail message -
// sender, recipients, subject, plain and HTML text, attachments and
// embedded messages - and its conversions from and to the MIME tree.
// Copies are deep. One thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "message/gw_records.h"

namespace stz::mime {
class MimeEntity;
class MimeHeaders;
class MimeMessage;
class MimeString;
}  // namespace stz::mime

namespace stz::message {

class GwMessage {
 public:
  // An empty message dated now, local time.
  GwMessage();
  GwMessage(const GwMessage&);
  GwMessage& operator=(const GwMessage&);
  GwMessage(GwMessage&&) noexcept;
  GwMessage& operator=(GwMessage&&) noexcept;

  // The parse steps are virtual so that each can be replaced on its own.
  virtual ~GwMessage();
  virtual void ParseSender(const mime::MimeHeaders& headers);
  virtual void ParseRecipients(const mime::MimeHeaders& headers, std::string_view name,
                               std::vector<GwAddress>& list);
  virtual void ParseSubject(const mime::MimeHeaders& headers);
  virtual void ParseMemo(mime::MimeEntity& entity);
  virtual void ParseAttachments(mime::MimeEntity& entity);
  virtual void ParseTextPart(mime::MimeEntity& entity, GwText& out);
  // Renders a message/partial or message/external-body entity as a notice.
  virtual void ParseMessagePart(mime::MimeEntity& entity, GwText& out);
  virtual void ParseMultipartText(mime::MimeEntity& entity, GwText& out);
  virtual void AddAttachmentPart(mime::MimeEntity& entity);
  virtual void AddMessageAsAttachment(mime::MimeEntity& entity);
  virtual void CollectAttachments(mime::MimeEntity& entity);
  virtual void AddEmbeddedMessage(mime::MimeEntity& entity);
  virtual void CollectEmbeddedMessages(mime::MimeEntity& entity);

  // Parses text as one message into this (new) object; false when the text
  // has no header field at all.
  bool ParseFrom(const mime::MimeString& text);
  // Fills an empty MIME message. always_mixed forces multipart/mixed;
  // binary_attachments nonzero sends attachments unencoded. Attachment
  // bodies share the attachments' bytes and are base64-encoded when the
  // message is first assembled or read.
  void SerializeTo(mime::MimeMessage& out, bool always_mixed, uint32_t binary_attachments) const;
  // The assembled text of the message (multipart only when needed).
  void SerializeTo(mime::MimeString& out) const;

  GwDate date;
  GwAddress sender;
  std::vector<GwAddress> to, cc, bcc;
  GwText subject;
  GwText memo;
  GwText html;
  std::vector<GwAttachment> attachments;
  std::vector<GwMessage> embedded;

  // Embedded messages are read down to this depth; ParseFrom reports an
  // event when it left deeper ones out.
  static constexpr int kMaxEmbeddedDepth = 32;
  // True after ParseFrom left out messages nested deeper than that.
  bool LeftOutDeepMessages() const { return left_out_deep_; }

 private:
  int nesting_ = 0;  // 0 for a message parsed on its own
  bool left_out_deep_ = false;
};

// Transfer encoding of a text part: 0 none, 'B' base64, 'Q' quoted-printable.
char ChooseTextEncoding(const GwText& text);
// Writes the Subject field, as plain folded text or as encoded words.
void SetEncodedSubject(mime::MimeMessage& msg, std::string_view text, std::string_view charset, char encoding);
// A file name parameter with its encoded words decoded: in windows-1251
// when every character has a byte there (KOI8-R and UTF-8 names among
// them), else in its own character set, named.
GwText DecodeFileNameText(const mime::MimeString& name);
// The text of that.
std::string DecodeFileName(const mime::MimeString& name);

}  // namespace stz::message
