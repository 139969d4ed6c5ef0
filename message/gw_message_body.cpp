// The parse steps of GwMessage that read the body: memo, attachments and
// embedded messages.
#include "message/gw_message.h"
#include "message/mime_access.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/codec_strings.h"
#include "mime/entity.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/parameter.h"

namespace stz::message {

using mime::MimeEntity;
using mime::MimeString;

namespace {

constexpr const char* kUsAscii = "US-ASCII";

}  // namespace

void GwMessage::ParseMemo(MimeEntity& entity) {
  memo = GwText{"", kUsAscii};
  if (!FileNameOf(entity).empty()) return;
  const int32_t type = MediaTypeOf(entity);
  if (type == mime::kMimeTypeText) {
    ParseTextPart(entity, memo);
  } else if (type == mime::kMimeTypeMultipart) {
    ParseMultipartText(entity, memo);
  }
}

void GwMessage::ParseMultipartText(MimeEntity& entity, GwText& out) {
  MimeEntity* current = &entity;
  for (;;) {
    const int32_t type = MediaTypeOf(*current);
    if (type == mime::kMimeTypeText) {
      ParseTextPart(*current, out);
      return;
    }
    // Only the first part of each multipart is looked at.
    if (type != mime::kMimeTypeMultipart || current->Body().BodyPartCount() == 0) return;
    current = &current->Body().BodyPartAt(0);
  }
}

void GwMessage::ParseTextPart(MimeEntity& entity, GwText& out) {
  const MimeString encoding = TransferEncodingOf(entity);
  MimeString text;
  if (encoding.EqualsNoCase("quoted-printable") || encoding.EqualsNoCase("base64")) {
    MimeString decoded = DecodedBodyOf(entity);
    mime::ConvertToCrlf(decoded, &text);
  } else {
    text = entity.Body().AsString();
  }
  out.text = text.ToStdString();
  MimeString charset;
  out.charset = FindCharset(entity, &charset) ? charset.ToStdString() : kUsAscii;
}

void GwMessage::ParseMessagePart(MimeEntity& entity, GwText& out) {
  out.charset = kUsAscii;
  const mime::MimeMediaType* type = ContentTypeOf(entity);
  auto parameter = [&](std::string_view name) {
    MimeString value;
    FindParameter(type, name, &value);
    return value.ToStdString();
  };
  const int32_t subtype = type ? type->Subtype() : mime::kMimeSubtypeNull;
  if (subtype == mime::kMimeSubtypePartial) {
    const std::string total = parameter("total");
    out.text = "[This is part " + parameter("number") + " of a total of " + (total.empty() ? "?" : total) + " parts]";
  } else if (subtype == mime::kMimeSubtypeExternalBody) {
    out.text = "[The body of this message is stored elsewhere]\r\n\r\n";
    for (size_t i = 0; type && i < type->ParameterCount(); ++i) {
      const mime::MimeParameter& p = type->ParameterAt(i);
      out.text += p.Attribute().ToStdString() + ":" + p.Value().ToStdString() + "\r\n";
    }
    out.text += "\r\n";
    if (const mime::MimeMessage* inner = entity.Body().Message()) out.text += inner->AsString().ToStdString();
  } else {
    out.text = entity.Body().AsString().ToStdString();
  }
}

void GwMessage::ParseAttachments(MimeEntity& entity) {
  const int32_t type = MediaTypeOf(entity);
  if (type == mime::kMimeTypeText) {
    if (!FileNameOf(entity).empty()) AddAttachmentPart(entity);
  } else if (type == mime::kMimeTypeMultipart) {
    CollectAttachments(entity);
    CollectEmbeddedMessages(entity);
  } else if (type == mime::kMimeTypeMessage) {
    AddEmbeddedMessage(entity);
  } else {
    AddAttachmentPart(entity);
  }
}

void GwMessage::CollectAttachments(MimeEntity& entity) {
  const mime::MimeBody& body = entity.Body();
  for (int i = 0; i < body.BodyPartCount(); ++i) {
    MimeEntity& part = body.BodyPartAt(i);
    // Parts that hold text are the memo's; message parts become embedded messages.
    if (MediaTypeOf(part) != mime::kMimeTypeMessage && !HoldsText(part)) AddAttachmentPart(part);
  }
}

void GwMessage::CollectEmbeddedMessages(MimeEntity& entity) {
  const mime::MimeBody& body = entity.Body();
  for (int i = 0; i < body.BodyPartCount(); ++i) {
    MimeEntity& part = body.BodyPartAt(i);
    if (MediaTypeOf(part) == mime::kMimeTypeMessage) AddEmbeddedMessage(part);
  }
}

void GwMessage::AddAttachmentPart(MimeEntity& entity) {
  GwAttachment att;
  if (const mime::MimeMediaType* type = ContentTypeOf(entity)) {
    att.type = type->TypeText().ToStdString();
    att.subtype = type->SubtypeText().ToStdString();
  }
  att.file_name = AttachmentFileNameOf(entity);
  if (att.file_name.empty()) att.file_name = "NoNameAtt";
  if (const mime::MimeField* f = entity.Headers().FindField("content-description"))
    att.description = f->FieldBodyText().ToStdString();
  att.content = DecodedBodyOf(entity);
  attachments.push_back(std::move(att));
}

void GwMessage::AddMessageAsAttachment(MimeEntity& entity) {
  const mime::MimeMessage* inner = entity.Body().Message();
  if (!inner) return;
  GwAttachment att;
  if (const mime::MimeMediaType* type = ContentTypeOf(entity)) {
    att.type = type->TypeText().ToStdString();
    att.subtype = type->SubtypeText().ToStdString();
  }
  att.content = inner->AsString();
  attachments.push_back(std::move(att));
}

void GwMessage::AddEmbeddedMessage(MimeEntity& entity) {
  // Messages nested deeper than this are left out: the depth of a hostile
  // message would otherwise set the depth of our recursion.
  if (nesting_ >= kMaxEmbeddedDepth) {
    left_out_deep_ = true;
    return;
  }
  GwMessage inner;
  inner.nesting_ = nesting_ + 1;
  inner.ParseFrom(DecodedBodyOf(entity));
  left_out_deep_ = left_out_deep_ || inner.left_out_deep_;
  embedded.push_back(std::move(inner));
}

}  // namespace stz::message
