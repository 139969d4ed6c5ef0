// Exported address classification and unwrapping. Nothing escapes them:
// any failure inside gives the neutral result.
#include <cstring>

#include "message/address_forms.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"

using namespace stz::message;

extern "C" {

ZUDOVI_API char* ZUDOVI_GetType(const char* address) {
  return AddressType(address);
}

ZUDOVI_API void ZUDOVI_GetActualAddress(const char* address, char* native) {
  if (!address || !native) return;
  const bool done = stz::Guarded("ZUDOVI_GetActualAddress", false, [&] {
    // The native form is never longer than the address it came from.
    const size_t size = std::strlen(address) + 1;
    char* type = AddressType(address);
    if (type == AddressTypeEx()) {
      SMTP2EXAddr(address, native, size);
    } else if (type == AddressTypeNotes()) {
      SMTP2LNAddr(address, native, size);
    } else {
      std::memmove(native, address, size);
    }
    return true;
  });
  if (!done) native[0] = '\0';
}

}  // extern "C"
