/*
 * Gives an address's type and, for EX and NOTES, the native form produced by the SMTP2EX and
 * SMTP2LN converters. ForEngine adds the display name, converted from its charset and trimmed.
 */
#include "pipeline/native_address.h"

#include "message/address_forms.h"
#include "message/text_fixups.h"
#include "mime/mime_string.h"

namespace stz::pipeline {

NativeAddress NativeFormOf(const std::string& address) {
  // addr starts as the address itself and is kept as it is for every type other than EX and NOTES.
  NativeAddress n{message::AddressType(address.c_str()), address};
  char native[message::kEncapsulatedSize] = {};
  if (n.type == "EX") {
    message::SMTP2EXAddr(address.c_str(), native, sizeof native);
    n.addr = native;
  } else if (n.type == "NOTES") {
    message::SMTP2LNAddr(address.c_str(), native, sizeof native);
    n.addr = native;
  }
  return n;
}

EngineAddress ForEngine(const message::GwAddress& a) {
  NativeAddress native = NativeFormOf(a.address);
  mime::MimeString name(a.name);
  message::Cyrillic(name, name, a.charset);
  message::Trim(name, name);
  return EngineAddress{std::move(native.type), name.ToStdString(), std::move(native.addr)};
}

}  // namespace stz::pipeline
