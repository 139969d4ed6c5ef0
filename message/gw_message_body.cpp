// The parse steps of GwMessage that read the body: memo, attachments and
// embedded messages.
#include <algorithm>
#include <vector>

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

// The entities from `entity` down to the first text leaf, following the
// first part of each multipart; empty when that walk ends without text.
std::vector<MimeEntity*> FirstTextPath(MimeEntity& entity) {
  std::vector<MimeEntity*> path{&entity};
  for (;;) {
    MimeEntity& current = *path.back();
    const int32_t type = MediaTypeOf(current);
    if (type == mime::kMimeTypeText) return path;
    if (type != mime::kMimeTypeMultipart || current.Body().BodyPartCount() == 0) return {};
    path.push_back(&current.Body().BodyPartAt(0));
  }
}

bool IsMultipartWithParts(const MimeEntity& entity) {
  return MediaTypeOf(entity) == mime::kMimeTypeMultipart && entity.Body().BodyPartCount() > 0;
}

bool IsAlternative(const MimeEntity& entity) {
  const mime::MimeMediaType* type = ContentTypeOf(entity);
  return type && type->Type() == mime::kMimeTypeMultipart && type->Subtype() == mime::kMimeSubtypeAlternative;
}

// Walks a multipart message for PartsBesideMemo.
class PartsWalk {
 public:
  explicit PartsWalk(MimeEntity& top) {
    if (FileNameOf(top).empty()) memo_path_ = FirstTextPath(top);
    const mime::MimeBody& body = top.Body();
    for (int i = 0; i < body.BodyPartCount(); ++i) {
      MimeEntity& part = body.BodyPartAt(i);
      if (!HoldsText(part)) {
        parts_.push_back(&part);
      } else if (IsMultipartWithParts(part)) {
        Descend(part, IsAlternativeForm(top, part));
      }
    }
  }
  std::vector<MimeEntity*> TakeParts() { return std::move(parts_); }

 private:
  bool OnMemoPath(const MimeEntity& entity) const {
    return std::find(memo_path_.begin(), memo_path_.end(), &entity) != memo_path_.end();
  }
  bool IsAlternativeForm(const MimeEntity& multipart, const MimeEntity& part) const {
    return IsAlternative(multipart) && OnMemoPath(multipart) && !OnMemoPath(part);
  }
  // Inside an alternative form of the text, its own texts are renderings of
  // the memo and stay out; the files it carries (an HTML form's pictures, a
  // rich form's documents) are attachments all the same.
  void Descend(MimeEntity& multipart, bool in_alternative_form) {
    const mime::MimeBody& body = multipart.Body();
    for (int i = 0; i < body.BodyPartCount(); ++i) {
      MimeEntity& part = body.BodyPartAt(i);
      if (!memo_path_.empty() && &part == memo_path_.back()) continue;
      const bool alternative_form = in_alternative_form || IsAlternativeForm(multipart, part);
      if (IsMultipartWithParts(part)) {
        Descend(part, alternative_form);
      } else if (!(alternative_form && IsRendering(part))) {
        parts_.push_back(&part);
      }
    }
  }
  static bool IsRendering(MimeEntity& part) {
    return MediaTypeOf(part) == mime::kMimeTypeText && FileNameOf(part).empty();
  }

  std::vector<MimeEntity*> memo_path_;  // top first; empty without a memo
  std::vector<MimeEntity*> parts_;
};

// The parts of a multipart message that stand beside its memo, in tree
// order: each top-level part that holds no text, whole; and inside a
// top-level multipart that holds text, every leaf but the memo's text and
// the texts of its alternative forms (the other parts of a
// multipart/alternative on the way to it), so that files next to the text,
// or inside its other forms, are not lost with it.
std::vector<MimeEntity*> PartsBesideMemo(MimeEntity& top) { return PartsWalk(top).TakeParts(); }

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
  // Only the first part of each multipart is looked at.
  const std::vector<MimeEntity*> path = FirstTextPath(entity);
  if (!path.empty()) ParseTextPart(*path.back(), out);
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
  // Message parts become embedded messages.
  for (MimeEntity* part : PartsBesideMemo(entity))
    if (MediaTypeOf(*part) != mime::kMimeTypeMessage) AddAttachmentPart(*part);
}

void GwMessage::CollectEmbeddedMessages(MimeEntity& entity) {
  for (MimeEntity* part : PartsBesideMemo(entity))
    if (MediaTypeOf(*part) == mime::kMimeTypeMessage) AddEmbeddedMessage(*part);
}

void GwMessage::AddAttachmentPart(MimeEntity& entity) {
  GwAttachment att;
  if (const mime::MimeMediaType* type = ContentTypeOf(entity)) {
    att.type = type->TypeText().ToStdString();
    att.subtype = type->SubtypeText().ToStdString();
  }
  GwText name = AttachmentFileNameTextOf(entity);
  att.file_name = name.text.empty() ? "NoNameAtt" : std::move(name.text);
  att.file_name_charset = std::move(name.charset);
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
