/*
 * Holds a Content-Disposition body: the disposition word, its numeric code and its parameters.
 * Parse resets all three, takes the first non-comment token as the word and hands the rest of the
 * text to the parameter list. Setters keep the word and the code in step and mark the node
 * modified. Assemble then rebuilds the text from the word and the parameters.
 */
#include "mime/disposition_type.h"

#include "mime/tokenizer.h"

namespace stz::mime {

MimeDispositionType::MimeDispositionType() : MimeDispositionType(MimeString(), nullptr) {}

MimeDispositionType::MimeDispositionType(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeDispositionTypeClass, "MimeDispositionType") {}

MimeDispositionType::~MimeDispositionType() = default;

void MimeDispositionType::Parse() {
  ClearModified();
  disposition_ = kMimeDispositionNull;
  disposition_text_ = MimeString();
  params_.Clear();
  MimeTspecialTokenizer tok(text_);
  int32_t kind = tok.Next();
  while (kind == kTokenComment) kind = tok.Next();
  if (kind == kTokenToken) disposition_text_ = tok.Token();
  else tok.SetPosition(tok.TokenStart());
  params_.ParseFrom(text_, tok.Position(), this);
  // The code is derived last, from the word alone.
  TextToEnum(disposition_text_);
}

void MimeDispositionType::Assemble() {
  if (!IsModified()) return;
  MimeString out;
  // With no disposition word the text becomes empty and the parameters are not written.
  if (!disposition_text_.IsEmpty()) {
    out = disposition_text_;
    params_.AppendAssembled(&out);
  }
  text_ = out;
  ClearModified();
}

MimeDispositionType* MimeDispositionType::Clone() const {
  auto* copy = new MimeDispositionType(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->disposition_ = disposition_;
  copy->disposition_text_ = disposition_text_;
  copy->params_.CopyFrom(params_, copy);
  return copy;
}

MimeString MimeDispositionType::EnumToText(int32_t disposition) const {
  switch (disposition) {
    case kMimeDispositionNull: return MimeString();
    case kMimeDispositionInline: return "inline";
    case kMimeDispositionAttachment: return "attachment";
    default: return "unknown";
  }
}

void MimeDispositionType::TextToEnum(const MimeString& text) {
  // The first byte is compared case-sensitively; only after it matches is the whole word compared
  // without case.
  if (text[0] == 'a') {
    disposition_ = text.EqualsNoCase("attachment") ? kMimeDispositionAttachment : kMimeDispositionUnknown;
  } else if (text[0] == 'i') {
    disposition_ = text.EqualsNoCase("inline") ? kMimeDispositionInline : kMimeDispositionUnknown;
  }
}

void MimeDispositionType::SetDisposition(int32_t disposition) {
  disposition_ = disposition;
  disposition_text_ = EnumToText(disposition);
  SetModified();
}

void MimeDispositionType::SetDispositionText(const MimeString& text) {
  disposition_text_ = text;
  TextToEnum(text);
  SetModified();
}

const MimeString& MimeDispositionType::FileName() const {
  // Rejoined on every call into a mutable member, so the returned reference reflects the current
  // parameters until the next call.
  file_name_ = params_.JoinedValue("filename");
  return file_name_;
}

void MimeDispositionType::SetFileName(const MimeString& name) {
  file_name_ = name;
  params_.SetValue("filename", "Filename", name, this);
  SetModified();
}

void MimeDispositionType::AppendParameter(MimeParameter* parameter) {
  params_.Append(parameter, this);
  SetModified();
}

}  // namespace stz::mime
