/*
 * Holds the text of one entity's body. Depending on that entity's Content-Type, it also holds the
 * parts of a multipart body (with preamble and epilogue) or a nested message. Parse builds that
 * structure from the text. The setters change it and mark it modified, and assembly writes it back
 * through PlanAssembly and WriteAssembly, which must agree exactly on lengths. A body may instead
 * hold raw bytes whose base64 text is made only when needed: by Parse, or directly into the
 * assembly buffer.
 */
#include "mime/body.h"

#include <cstring>

#include "mime/base64.h"
#include "mime/body_part.h"
#include "mime/codec_strings.h"
#include "mime/entity.h"
#include "mime/exceptions.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/multipart_split.h"

namespace stz::mime {

namespace {

enum class BodyKind { kOpaque, kMultipart, kMessage };

struct ContentTypeInfo {
  BodyKind kind = BodyKind::kOpaque;
  MimeString boundary;
};

ContentTypeInfo InfoOf(const MimeMediaType& type) {
  ContentTypeInfo info;
  // Only a multipart type carries a boundary; any type other than multipart or message leaves the
  // body opaque.
  if (type.Type() == kMimeTypeMultipart) {
    info.kind = BodyKind::kMultipart;
    info.boundary = type.Boundary();
  } else if (type.Type() == kMimeTypeMessage) {
    info.kind = BodyKind::kMessage;
  }
  return info;
}

// The field's own media type (which carries unassembled changes), or one
// read from its body text when the field holds some other field body.
ContentTypeInfo ReadContentType(const MimeField& field) {
  const MimeFieldBody* body = field.FieldBody();
  if (body != nullptr && body->ClassId() == kMimeMediaTypeClass) {
    return InfoOf(*static_cast<const MimeMediaType*>(body));
  }
  // A field holding another kind of body has its text parsed into a temporary media type with no
  // parent, used only for this read.
  MimeMediaType parsed(field.FieldBodyText(), nullptr);
  parsed.Parse();
  return InfoOf(parsed);
}

// What the entity's Content-Type makes of its body; opaque without one.
ContentTypeInfo ContentTypeOf(const MimeEntity* entity) {
  const MimeField* field = entity ? entity->Headers().FindField("content-type") : nullptr;
  return field ? ReadContentType(*field) : ContentTypeInfo{};
}

// Entities from `entity` up to the root, `entity` included.
int NestingDepth(const MimeMessageComponent* entity) {
  // Only entity kinds count, not bodies. For a body part inside a top-level message's multipart
  // body, the result is 2: the part and the message.
  int depth = 0;
  for (const MimeMessageComponent* node = entity; node != nullptr; node = node->Parent()) {
    const int32_t id = node->ClassId();
    if (id == kMimeEntityClass || id == kMimeMessageClass || id == kMimeBodyPartClass) ++depth;
  }
  return depth;
}

}  // namespace

MimeBody::MimeBody() : MimeBody(MimeString(), nullptr) {}

MimeBody::MimeBody(const MimeString& text, MimeMessageComponent* parent)
    : MimeMessageComponent(text, parent, kMimeBodyClass, "MimeBody") {}

// Parts are destroyed last to first.
MimeBody::~MimeBody() {
  while (!parts_.empty()) parts_.pop_back();
}

MimeEntity* MimeBody::ParentEntity() const {
  MimeMessageComponent* parent = Parent();
  if (parent == nullptr) return nullptr;
  const int32_t id = parent->ClassId();
  if (id == kMimeEntityClass || id == kMimeMessageClass || id == kMimeBodyPartClass) {
    return static_cast<MimeEntity*>(parent);
  }
  return nullptr;
}

void MimeBody::Parse() {
  // Pending base64 bytes are encoded first, so that splitting and parsing see the real text.
  if (text_deferred_) MakeDeferredText();
  // Parsing discards any unassembled edits, since the structure is rebuilt from text_ alone.
  ClearModified();
  while (!parts_.empty()) parts_.pop_back();
  message_.reset();
  preamble_ = MimeString();
  epilogue_ = MimeString();
  MimeEntity* entity = ParentEntity();
  if (entity == nullptr) return;
  const MimeField* content_type = entity->Headers().FindField("content-type");
  if (content_type == nullptr) return;
  // Beyond the depth limit the body stays opaque text.
  if (NestingDepth(entity) >= kMimeMaxNestingDepth) return;
  const ContentTypeInfo info = ReadContentType(*content_type);
  if (info.kind == BodyKind::kMultipart) {
    MultipartPieces pieces;
    // A text that the boundary cannot split leaves the body opaque, with no parts and an empty
    // preamble and epilogue.
    if (!SplitMultipart(text_, info.boundary, &pieces)) return;
    preamble_ = pieces.preamble;
    epilogue_ = pieces.epilogue;
    // At least ten slots are reserved, as AppendBodyPart does for an empty vector.
    parts_.reserve(pieces.parts.size() < 10 ? 10 : pieces.parts.size());
    for (const MimeString& piece : pieces.parts) {
      std::unique_ptr<MimeBodyPart> part = NewBodyPart(piece, this);
      part->Parse();
      parts_.push_back(std::move(part));
    }
  } else if (info.kind == BodyKind::kMessage) {
    // The whole body text is parsed as one message.
    message_ = NewMessage(text_, this);
    message_->Parse();
  }
}

MimeBody::Rebuild MimeBody::RebuildKind(MimeString* boundary) const {
  ContentTypeInfo info = ContentTypeOf(ParentEntity());
  // A multipart type always gives kParts, even with no parts. A message type rebuilds only when a
  // message object exists.
  if (info.kind == BodyKind::kMultipart) {
    *boundary = info.boundary;
    return Rebuild::kParts;
  }
  return info.kind == BodyKind::kMessage && message_ != nullptr ? Rebuild::kMessage : Rebuild::kNothing;
}

void MimeBody::Assemble() {
  // No storage is passed, so assembly always writes into a new buffer.
  if (IsModified()) AssembleInOneBuffer(*this);
}

AssemblyPlan MimeBody::PlanAssembly() {
  MimeString boundary;
  const Rebuild kind = IsModified() ? RebuildKind(&boundary) : Rebuild::kNothing;
  // A rebuilt nested message plans as the body's own text.
  if (kind == Rebuild::kMessage) return message_->PlanAssembly();
  if (kind == Rebuild::kNothing && text_deferred_) {
    // Only the text of no bytes at all, a lone CRLF, opens with one.
    return {Base64EncodedSize(base64_source_.Length()), base64_source_.IsEmpty()};
  }
  if (kind == Rebuild::kNothing) return {text_.Length(), OpensWithCrlf(text_.View(), {})};
  // preamble, then CRLF "--" boundary CRLF part for each part, then
  // CRLF "--" boundary "--" CRLF and the epilogue.
  size_t length = preamble_.Length() + boundary.Length() + 8 + epilogue_.Length();
  // With boundary "b", no preamble or epilogue, and two parts of 10 bytes, the closing delimiter
  // needs 1 + 8 and each part needs 10 + 1 + 6, giving 9 + 17 + 17 = 43.
  for (const auto& part : parts_) length += part->PlanAssembly().length + boundary.Length() + 6;
  // The rebuilt text opens with CRLF when the preamble does, or when the preamble is empty, since
  // the first delimiter then begins the text.
  return {length, OpensWithCrlf(preamble_.View(), "\r\n")};
}

char* MimeBody::WriteAssembly(const MimeString& whole, char* at) {
  MimeString boundary;
  const Rebuild kind = IsModified() ? RebuildKind(&boundary) : Rebuild::kNothing;
  char* p = at;
  // The writes must add up to the planned length exactly, because the buffer was sized to it.
  auto put = [&p](std::string_view bytes) {
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    p += bytes.size();
  };
  if (kind == Rebuild::kNothing && text_deferred_) {
    const size_t length = Base64EncodedSize(base64_source_.Length());
    size_t written = 0;
    // The base64 goes straight into the shared buffer, with the planned size as its capacity, and
    // text_ becomes a view of those bytes.
    EncodeBase64(base64_source_.Data(), base64_source_.Length(), p, length, &written);
    p += written;
    text_ = whole.SubString(at - whole.Data(), p - at);
    DropDeferredText();
  } else if (kind == Rebuild::kNothing) {
    put(text_.View());
  } else if (kind == Rebuild::kMessage) {
    // Nested messages and parts write themselves and return where they stopped.
    p = message_->WriteAssembly(whole, p);
  } else {
    put(preamble_.View());
    for (const auto& part : parts_) {
      put("\r\n--");
      put(boundary.View());
      put("\r\n");
      p = part->WriteAssembly(whole, p);
    }
    put("\r\n--");
    put(boundary.View());
    put("--\r\n");
    put(epilogue_.View());
  }
  if (IsModified()) {
    // A rebuilt body's text becomes a view of the bytes just written. An unrebuilt one keeps its
    // text, which the deferred branch has already set.
    if (kind != Rebuild::kNothing) text_ = whole.SubString(at - whole.Data(), p - at);
    ClearModified();
  }
  return p;
}

void MimeBody::FromBase64Of(const MimeString& bytes) {
  // The text is cleared and stays empty until Parse or assembly encodes the bytes.
  FromString(MimeString());
  base64_source_ = bytes;
  text_deferred_ = true;
  // Under a multipart or message type the text is split or parsed at once.
  if (ContentTypeOf(ParentEntity()).kind != BodyKind::kOpaque) Parse();
}

void MimeBody::MakeDeferredText() const {
  // After this runs, text_ holds the base64 of the bytes and the bytes themselves are released.
  MimeString text;
  EncodeBase64(base64_source_, &text);
  text_ = std::move(text);
  base64_source_ = MimeString();
  text_deferred_ = false;
}

void MimeBody::DropDeferredText() {
  base64_source_ = MimeString();
  text_deferred_ = false;
}

MimeBody* MimeBody::Clone() const {
  auto* copy = new MimeBody();
  // Parts and the nested message are cloned deeply and reparented to the copy; the copy itself has
  // no parent.
  copy->CopyStateFrom(*this);
  copy->preamble_ = preamble_;
  copy->epilogue_ = epilogue_;
  copy->parts_.reserve(parts_.size());
  for (const auto& part : parts_) {
    std::unique_ptr<MimeBodyPart> clone(part->Clone());
    clone->SetParent(copy);
    copy->parts_.push_back(std::move(clone));
  }
  if (message_ != nullptr) {
    copy->message_.reset(message_->Clone());
    copy->message_->SetParent(copy);
  }
  return copy;
}

MimeBodyPart& MimeBody::BodyPartAt(int index) const {
  // An index outside 0..BodyPartCount()-1 throws MimeBoundsException.
  if (index < 0 || index >= BodyPartCount()) throw MimeBoundsException();
  return *parts_[index];
}

void MimeBody::AppendBodyPart(std::unique_ptr<MimeBodyPart> part) {
  // A null part is ignored and leaves the body unmodified. Otherwise the body takes ownership and
  // becomes the part's parent.
  if (part == nullptr) return;
  part->SetParent(this);
  if (parts_.capacity() == 0) parts_.reserve(10);
  parts_.push_back(std::move(part));
  SetModified();
}

std::unique_ptr<MimeBodyPart> MimeBody::RemoveBodyPartAt(int index) {
  if (index < 0 || index >= BodyPartCount()) throw MimeBoundsException();
  std::unique_ptr<MimeBodyPart> part = std::move(parts_[index]);
  parts_.erase(parts_.begin() + index);
  // The removed part is detached and its ownership handed back to the caller.
  part->SetParent(nullptr);
  SetModified();
  return part;
}

void MimeBody::DeleteAllBodyParts() {
  while (!parts_.empty()) parts_.pop_back();
  SetModified();
}

void MimeBody::SetPreamble(const MimeString& text) {
  preamble_ = text;
  SetModified();
}

void MimeBody::SetEpilogue(const MimeString& text) {
  epilogue_ = text;
  SetModified();
}

void MimeBody::SetMessage(std::unique_ptr<MimeMessage> message) {
  // A null message clears the nested message and still marks the body modified.
  if (message != nullptr) message->SetParent(this);
  message_ = std::move(message);
  SetModified();
}

}  // namespace stz::mime
