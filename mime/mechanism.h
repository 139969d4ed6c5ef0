// MimeMechanism: the body of a Content-Transfer-Encoding field. Owned by
// its MimeField; one thread at a time.
#pragma once

#include "mime/field_body.h"

namespace stz::mime {

enum MimeEncoding : int32_t {
  kMimeEncodingNull = 0,
  kMimeEncodingUnknown = 1,
  kMimeEncoding7bit = 2,
  kMimeEncoding8bit = 3,
  kMimeEncodingBinary = 4,
  kMimeEncodingQuotedPrintable = 5,
  kMimeEncodingBase64 = 6,
};

class MimeMechanism : public MimeFieldBody {
 public:
  MimeMechanism();
  MimeMechanism(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMechanism() override;

  void Parse() override;
  // The setters write the text at once; this only clears the flag.
  void Assemble() override;
  MimeMechanism* Clone() const override;

  int32_t Encoding() const { return encoding_; }
  MimeString EncodingText() const { return text_; }
  void SetEncoding(int32_t encoding);
  void SetEncodingText(const MimeString& text);

  static MimeString EnumToText(int32_t encoding);

 private:
  // Dispatches on the first byte; a text that starts like a known name but
  // is not one leaves the enum as it was.
  void TextToEnum(const MimeString& text);

  int32_t encoding_ = kMimeEncodingNull;
};

}  // namespace stz::mime
