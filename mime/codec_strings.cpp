#include "mime/codec_strings.h"

#include "mime/base64.h"
#include "mime/hex.h"
#include "mime/line_ends.h"
#include "mime/q_encoding.h"
#include "mime/quoted_printable.h"

namespace stz::mime {
namespace {

using RangeCodec = int (*)(const void*, size_t, char*, size_t, size_t*);

// Runs a range codec into a buffer of the codec's worst-case size, then
// trims it to what was written.
// The output string's own buffer is reused when it is large enough; a
// string sharing its buffer with the input is copied on write first.
int Run(RangeCodec codec, size_t max_size, const MimeString& in, MimeString* out) {
  if (!out) return -1;
  if (out == &in) {
    MimeString result;
    int rc = Run(codec, max_size, in, &result);
    *out = std::move(result);
    return rc;
  }
  out->ResizeForOverwrite(max_size);
  size_t written = 0;
  int rc = codec(in.Data(), in.Length(), out->MutableData(), max_size, &written);
  out->Resize(written);
  return rc;
}

}  // namespace

int EncodeBase64(const MimeString& in, MimeString* out) {
  return Run(EncodeBase64, Base64EncodedSize(in.Length()), in, out);
}
int EncodeBase64NoBreaks(const MimeString& in, MimeString* out) {
  return Run(EncodeBase64NoBreaks, Base64EncodedSizeNoBreaks(in.Length()), in, out);
}
int DecodeBase64(const MimeString& in, MimeString* out) {
  return Run(DecodeBase64, Base64DecodedMaxSize(in.Length()), in, out);
}
int EncodeQuotedPrintable(const MimeString& in, MimeString* out) {
  return Run(EncodeQuotedPrintable, QuotedPrintableEncodedMaxSize(in.Length()), in, out);
}
int DecodeQuotedPrintable(const MimeString& in, MimeString* out) {
  return Run(DecodeQuotedPrintable, QuotedPrintableDecodedMaxSize(in.Length()), in, out);
}
int EncodeQ(const MimeString& in, MimeString* out) {
  return Run(EncodeQ, QEncodedMaxSize(in.Length()), in, out);
}
int EncodeQKeepSpaces(const MimeString& in, MimeString* out) {
  return Run(EncodeQKeepSpaces, QEncodedMaxSize(in.Length()), in, out);
}
int DecodeQ(const MimeString& in, MimeString* out) {
  return Run(DecodeQ, in.Length(), in, out);
}
int ConvertToCrlf(const MimeString& in, MimeString* out) {
  return Run(ConvertToCrlf, CrlfMaxSize(in.Length()), in, out);
}
int HexOfBytes(const MimeString& in, MimeString* out) {
  return Run(HexOfBytes, 2 * in.Length(), in, out);
}

MimeString Base64Of(const MimeString& in) {
  MimeString out;
  EncodeBase64NoBreaks(in, &out);
  return out;
}
MimeString QEncodedOf(const MimeString& in) {
  MimeString out;
  EncodeQ(in, &out);
  return out;
}
MimeString HexOf(const MimeString& in) {
  MimeString out;
  HexOfBytes(in, &out);
  return out;
}

}  // namespace stz::mime
