// Exported look-up of a recipient's alternative address in a file.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "message/address_forms.h"
#include "message/alt_address.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"

using namespace stz::message;

extern "C" {

ZUDOVI_API char* ZUDOVI_GetRecipientAltAddress(const char* recipient, const char* file_name, char* out) {
  dlog("Enter %s", "ZUDOVI_GetRecipientAltAddress");
  dlog("recip addr: %s", recipient ? recipient : "(null)");
  char* result = nullptr;
  if (!recipient || !file_name || !out) {
    dlog("alt recip addr: %s", "(null)");
    dlog("Exit %s", "ZUDOVI_GetRecipientAltAddress");
    return nullptr;
  }
  char* data = nullptr;
  try {
    uint32_t size = 0;
    const int32_t status = stz::ReadFileEx(file_name, &size, &data);
    if (status < 0) {
      SLN_LogEvent(1, stz::kEventFailed, status, "ZUDOVI_ReadFile", "ZUDOVI_GetRecipientAltAddress");
      SLN_FlushEvents(0, 1);
    } else if (auto alt = FindAltAddress(std::string_view(data, size), recipient)) {
      const size_t n = std::min<size_t>(alt->size(), kDisplayNameSize - 1);
      std::memcpy(out, alt->data(), n);
      out[n] = '\0';
      result = out;
    }
  } catch (...) {
    result = nullptr;
  }
  std::free(data);
  dlog("alt recip addr: %s", result ? result : "(null)");
  dlog("Exit %s", "ZUDOVI_GetRecipientAltAddress");
  return result;
}

}  // extern "C"
