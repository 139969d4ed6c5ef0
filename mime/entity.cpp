/*
 * Splits an entity's text into a header block and a body, parses the headers before the body, and
 * writes both back through a two-step assembly. SplitEntity walks line by line: a line that opens
 * with a blank or holds a colon counts as a header line. PlanAssembly assembles the headers, asks
 * the body for its plan and decides whether a CRLF goes between them. WriteAssembly then copies
 * into the shared buffer and points the text at the written range. blank_line_planned_ carries
 * that decision from one step to the next, so the two calls must pair up.
 */
#include "mime/entity.h"

#include <cstring>

#include "mime/body.h"
#include "mime/headers.h"

namespace stz::mime {

EntitySplit SplitEntity(const MimeString& text) {
  const char* d = text.Data();
  const size_t n = text.Length();
  // A text that opens with an empty line has no headers; the body starts right after that line
  // end.
  if (n >= 1 && d[0] == '\n') return {0, 1};
  if (n >= 2 && d[0] == '\r' && d[1] == '\n') return {0, 2};
  size_t pos = 0;
  while (pos < n) {
    // When no LF is found, the last line runs to the end of the text.
    const void* lf = std::memchr(d + pos, '\n', n - pos);
    const size_t line_end = lf ? static_cast<const char*>(lf) - d + 1 : n;
    const bool header_line = d[pos] == ' ' || d[pos] == '\t' ||
                             std::memchr(d + pos, ':', line_end - pos) != nullptr;
    if (!header_line) {
      // An empty line separates the blocks and belongs to neither; any
      // other line stays as the first line of the body.
      if (d[pos] == '\n') return {pos, pos + 1};
      if (d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') return {pos, pos + 2};
      // Example: "Subject: x\nHello" gives {11, 11}, because "Hello" has no colon and so becomes
      // the first body line. By contrast, "A: b\r\n\r\nbody" gives {6, 8}.
      return {pos, pos};
    }
    pos = line_end;
  }
  // Every line was a header line, so the body is empty.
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
  if (IsModified()) AssembleInOneBuffer(*this);
}

void MimeEntity::AssembleReusing(MimeString* storage) {
  if (IsModified()) AssembleInOneBuffer(*this, storage);
}

AssemblyPlan MimeEntity::PlanAssembly() {
  // When unmodified, the plan is the current text unchanged.
  if (!IsModified()) return {text_.Length(), OpensWithCrlf(text_.View(), {})};
  const AssemblyPlan body = body_->PlanAssembly();
  // The headers are assembled here, so WriteAssembly only has to copy their string.
  headers_->Assemble();
  const MimeString& head = headers_->AsString();
  // Example: headers of 40 bytes and a 100-byte body that does not open with CRLF plan 142 bytes.
  blank_line_planned_ = !body.opens_with_crlf;
  // Either way the body starts after a CRLF: the added one or its own.
  return {head.Length() + (blank_line_planned_ ? 2 : 0) + body.length, OpensWithCrlf(head.View(), "\r\n")};
}

char* MimeEntity::WriteAssembly(const MimeString& whole, char* at) {
  if (!IsModified()) {
    if (!text_.IsEmpty()) std::memcpy(at, text_.Data(), text_.Length());
    return at + text_.Length();
  }
  const MimeString& head = headers_->AsString();
  char* p = at;
  if (!head.IsEmpty()) std::memcpy(p, head.Data(), head.Length());
  p += head.Length();
  if (blank_line_planned_) {
    *p++ = '\r';
    *p++ = '\n';
  }
  p = body_->WriteAssembly(whole, p);
  // `at` must lie inside `whole`; the new text covers exactly the bytes written from `at` up to
  // `p`.
  text_ = whole.SubString(at - whole.Data(), p - at);
  ClearModified();
  return p;
}

MimeEntity* MimeEntity::Clone() const {
  auto* copy = new MimeEntity();
  CloneInto(copy);
  return copy;
}

void MimeEntity::CloneInto(MimeEntity* copy) const {
  copy->CopyStateFrom(*this);
  copy->headers_.reset(headers_->Clone());
  // The clones are reparented to the copy.
  copy->headers_->SetParent(copy);
  copy->body_.reset(body_->Clone());
  copy->body_->SetParent(copy);
}

}  // namespace stz::mime
