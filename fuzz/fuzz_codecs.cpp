// Runs every decoder over any bytes, and every encoder followed by its
// decoder, which must give the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/codec_strings.h"
#include "mime/uudecode.h"

using namespace stz::mime;

namespace {

// Aborts, which the fuzzer records as a crash, if the encoder fails, the decoder fails, or the
// decoded bytes differ from the input in any way.
void RoundTrip(int (*encode)(const MimeString&, MimeString*), int (*decode)(const MimeString&, MimeString*),
               const MimeString& in) {
  MimeString coded, back;
  if (encode(in, &coded) != 0) abort();
  if (decode(coded, &back) != 0 || !(back == in)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString in = MimeString::Borrow(reinterpret_cast<const char*>(data), size);
  // One output string is reused by every decoder. Their results are ignored, so this part checks
  // only that arbitrary bytes are survived.
  MimeString out;
  DecodeBase64(in, &out);
  DecodeQuotedPrintable(in, &out);
  DecodeQ(in, &out);
  ConvertToCrlf(in, &out);
  MimeUudecoder uu;
  uu.Decode(in);
  // Whatever name the uudecoder reads must stay within its kMaxFileName bound.
  if (uu.FileName().Length() > MimeUudecoder::kMaxFileName) abort();

  RoundTrip(EncodeBase64, DecodeBase64, in);
  // Both Base64 encodings, with and without line breaks, must decode through the same
  // DecodeBase64.
  RoundTrip(EncodeBase64NoBreaks, DecodeBase64, in);
  RoundTrip(EncodeQuotedPrintable, DecodeQuotedPrintable, in);
  RoundTrip(EncodeQ, DecodeQ, in);
  return 0;
}
