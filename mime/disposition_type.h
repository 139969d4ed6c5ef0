// MimeDispositionType: the body of a Content-Disposition field, the
// disposition ("inline", "attachment") and its parameters. Owned by its
// MimeField; one thread at a time.
#pragma once

#include "mime/field_body.h"
#include "mime/parameter.h"

namespace stz::mime {

enum MimeDisposition : int32_t {
  kMimeDispositionNull = 0,
  kMimeDispositionUnknown = 1,
  kMimeDispositionInline = 2,
  kMimeDispositionAttachment = 3,
};

class MimeDispositionType : public MimeFieldBody {
 public:
  MimeDispositionType();
  MimeDispositionType(const MimeString& text, MimeMessageComponent* parent);
  ~MimeDispositionType() override;

  void Parse() override;
  // Nothing when the disposition text is empty, else the text and the
  // parameters, each on its own continuation line.
  void Assemble() override;
  MimeDispositionType* Clone() const override;

  virtual MimeString EnumToText(int32_t disposition) const;
  // Looks at the first byte: 'a' tries "attachment", 'i' "inline"; any
  // other first byte (upper case included) leaves the enum as it is.
  virtual void TextToEnum(const MimeString& text);

  int32_t Disposition() const { return disposition_; }
  const MimeString& DispositionText() const { return disposition_text_; }
  void SetDisposition(int32_t disposition);
  void SetDispositionText(const MimeString& text);

  // The "filename" parameter, joined from RFC 2231 pieces when written so.
  const MimeString& FileName() const;
  // Sets "filename", or appends a parameter written "Filename".
  void SetFileName(const MimeString& name);

  size_t ParameterCount() const { return params_.Count(); }
  MimeParameter& ParameterAt(size_t index) const { return params_.At(index); }
  void AppendParameter(MimeParameter* parameter);  // takes ownership

 private:
  int32_t disposition_ = kMimeDispositionNull;
  MimeString disposition_text_;
  mutable MimeString file_name_;  // cache of the parameters
  MimeParameterList params_;
};

}  // namespace stz::mime
