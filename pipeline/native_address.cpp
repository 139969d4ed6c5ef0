#include "pipeline/native_address.h"

#include "message/address_forms.h"

namespace stz::pipeline {

NativeAddress NativeFormOf(const std::string& address) {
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

}  // namespace stz::pipeline
