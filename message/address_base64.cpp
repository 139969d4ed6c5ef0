#include "message/address_base64.h"

#include "mime/base64.h"

namespace stz::message {

std::string AddressBase64Encode(std::string_view bytes) {
  std::string out(mime::Base64EncodedSize(bytes.size()), '\0');
  size_t written = 0;
  mime::EncodeBase64(bytes.data(), bytes.size(), out.data(), out.size(), &written);
  out.resize(written);
  return out;
}

std::string AddressBase64Decode(std::string_view text) {
  std::string out(mime::Base64DecodedMaxSize(text.size()), '\0');
  size_t written = 0;
  // Characters outside the alphabet are left out; what decodes is kept.
  mime::DecodeBase64(text.data(), text.size(), out.data(), out.size(), &written);
  out.resize(written);
  return out;
}

}  // namespace stz::message
