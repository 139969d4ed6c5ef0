#include "mime/entity.h"

#include <cstring>

#include "mime/body.h"
#include "mime/headers.h"

namespace stz::mime {

EntitySplit SplitEntity(const MimeString& text) {
  const char* d = text.Data();
  const size_t n = text.Length();
  if (n >= 1 && d[0] == '\n') return {0, 1};
  if (n >= 2 && d[0] == '\r' && d[1] == '\n') return {0, 2};
  size_t pos = 0;
  while (pos < n) {
    const void* lf = std::memchr(d + pos, '\n', n - pos);
    const size_t line_end = lf ? static_cast<const char*>(lf) - d + 1 : n;
    const bool header_line = d[pos] == ' ' || d[pos] == '\t' ||
                             std::memchr(d + pos, ':', line_end - pos) != nullptr;
    if (!header_line) {
      // An empty line separates the blocks and belongs to neither; any
      // other line stays as the first line of the body.
      if (d[pos] == '\n') return {pos, pos + 1};
      if (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') return {pos, pos + 2};
      return {pos, pos};
    }
    pos = line_end;
  }
  return {n, n};
}

MimeEntity::MimeEntity() : MimeEntity(MimeString(), nullptr) {}

MimeEntity::MimeEntity(const MimeString& text, MimeMessageComponent* parent)
    : MimeEntity(text, parent, kMimeEntityClass, "MimeEntity") {}

MimeEntity::MimeEntity(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
                       const char* class_name)
    : MimeMessageComponent(text, parent, class_id, class_name),
      headers_(std::make_unique<MimeHeaders>(MimeString(), this)),
      body_(std::make_unique<MimeBody>(MimeString(), this)) {}

MimeEntity::~MimeEntity() = default;

void MimeEntity::Parse() {
  ClearModified();
  const EntitySplit split = SplitEntity(text_);
  headers_->AssignText(text_.SubString(0, split.headers_end));
  body_->AssignText(text_.SubString(split.body_begin));
  headers_->Parse();
  body_->Parse();  // reads the Content-Type parsed just above
}

void MimeEntity::Assemble() {
  if (!IsModified()) return;
  body_->Assemble();
  headers_->Assemble();
  const MimeString& head = headers_->AsString();
  const MimeString& body = body_->AsString();
  const bool body_opens_with_crlf = body[0] == '\r' && body[1] == '\n';
  MimeString text;
  text.Reserve(head.Length() + 2 + body.Length());
  text.Append(head);
  if (!body_opens_with_crlf) text.Append("\r\n", 2);
  text.Append(body);
  text_ = text;
  ClearModified();
}

MimeEntity* MimeEntity::Clone() const {
  auto* copy = new MimeEntity();
  CloneInto(copy);
  return copy;
}

void MimeEntity::CloneInto(MimeEntity* copy) const {
  copy->CopyStateFrom(*this);
  copy->headers_.reset(headers_->Clone());
  copy->headers_->SetParent(copy);
  copy->body_.reset(body_->Clone());
  copy->body_->SetParent(copy);
}

}  // namespace stz::mime
