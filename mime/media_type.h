// MimeMediaType: the body of a Content-Type field, "type/subtype" and its
// parameters, with the enums of the known types and subtypes. Owned by its
// MimeField; one thread at a time.
#pragma once

#include "mime/field_body.h"
#include "mime/parameter.h"

namespace stz::mime {

enum MimeType : int32_t {
  kMimeTypeNull = 0,
  kMimeTypeUnknown = 1,
  kMimeTypeText = 2,
  kMimeTypeMultipart = 3,
  kMimeTypeMessage = 4,
  kMimeTypeApplication = 5,
  kMimeTypeImage = 6,
  kMimeTypeAudio = 7,
  kMimeTypeVideo = 8,
  kMimeTypeModel = 9,
};

enum MimeSubtype : int32_t {
  kMimeSubtypeNull = 0,
  kMimeSubtypeUnknown = 1,
  kMimeSubtypePlain = 2,
  kMimeSubtypeRichtext = 3,
  kMimeSubtypeEnriched = 4,
  kMimeSubtypeHtml = 5,
  kMimeSubtypeMixed = 6,
  kMimeSubtypeAlternative = 7,
  kMimeSubtypeDigest = 8,
  kMimeSubtypeParallel = 9,
  kMimeSubtypeRfc822 = 10,
  kMimeSubtypePartial = 11,
  kMimeSubtypeExternalBody = 12,
  kMimeSubtypePostscript = 13,
  kMimeSubtypeOctetStream = 14,
  kMimeSubtypeMsTnef = 15,
  kMimeSubtypePkcs7Signature = 16,
  kMimeSubtypeXPkcs7Signature = 17,
  kMimeSubtypePkcs7Mime = 18,
  kMimeSubtypeXPkcs7Mime = 19,
  kMimeSubtypeJpeg = 20,
  kMimeSubtypeGif = 21,
  kMimeSubtypeBasic = 22,
  kMimeSubtypeMpeg = 23,
  kMimeSubtypeSigned = 24,
  kMimeSubtypeEncrypted = 25,
  kMimeSubtypeRfc822Headers = 26,
  kMimeSubtypeReport = 27,
  kMimeSubtypeDeliveryStatus = 28,
  kMimeSubtypeRelated = 29,
  kMimeSubtypeAppleDouble = 30,
  kMimeSubtypeAppleFile = 31,
  kMimeSubtypeCalendar = 32,
  kMimeSubtypeDispositionNotification = 33,
};

class MimeMediaType : public MimeFieldBody {
 public:
  MimeMediaType();
  MimeMediaType(const MimeString& text, MimeMessageComponent* parent);
  ~MimeMediaType() override;

  void Parse() override;
  // "type/subtype" and ";\r\n  attribute=\"value\"" per parameter; empty
  // unless both type and subtype are set.
  void Assemble() override;
  MimeMediaType* Clone() const override;

  // A new 45-character boundary for a multipart at this nesting level,
  // set as the "boundary" parameter.
  virtual void CreateBoundary(int level);
  virtual MimeString TypeEnumToText(int32_t type) const;
  virtual int32_t TypeTextToEnum(const MimeString& text) const;
  virtual MimeString SubtypeEnumToText(int32_t subtype) const;
  virtual int32_t SubtypeTextToEnum(const MimeString& text) const;

  int32_t Type() const { return type_; }
  const MimeString& TypeText() const { return type_text_; }
  void SetType(int32_t type);
  void SetTypeText(const MimeString& text);
  int32_t Subtype() const { return subtype_; }
  const MimeString& SubtypeText() const { return subtype_text_; }
  void SetSubtype(int32_t subtype);
  void SetSubtypeText(const MimeString& text);

  // The first "boundary" parameter's value, or empty.
  const MimeString& Boundary() const;
  void SetBoundary(const MimeString& boundary);
  // The "name" parameter, joined from RFC 2231 pieces when written so.
  const MimeString& Name() const;
  void SetName(const MimeString& name);

  size_t ParameterCount() const { return params_.Count(); }
  MimeParameter& ParameterAt(size_t index) const { return params_.At(index); }
  // Takes ownership.
  void AppendParameter(MimeParameter* parameter);

 private:
  int32_t type_ = kMimeTypeNull;
  int32_t subtype_ = kMimeSubtypeNull;
  MimeString type_text_;
  MimeString subtype_text_;
  mutable MimeString boundary_;  // caches of the parameters
  mutable MimeString name_;
  MimeParameterList params_;
};

}  // namespace stz::mime
