// Exported look-up of a recipient's alternative address in a file.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "message/address_forms.h"
#include "message/alt_address.h"
#include "platform/qncom/dlog.h"
#include "platform/qncom/qncom.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

using namespace stz::message;

extern "C" {

// Copies the alternative address of recipient found in file_name into out and returns out; returns
// NULL when any argument is NULL, the file cannot be read, no line names the recipient, or the
// guarded body fails.
ZUDOVI_API char* ZUDOVI_GetRecipientAltAddress(const char* recipient, const char* file_name, char* out) {
  stz::TraceScope trace("ZUDOVI_GetRecipientAltAddress");
  dlog("recip addr: %s", recipient ? recipient : "(null)");
  char* result = nullptr;
  if (recipient && file_name && out) {
    result = stz::Guarded("ZUDOVI_GetRecipientAltAddress", static_cast<char*>(nullptr), [&]() -> char* {
      uint32_t size = 0;
      char* data = nullptr;
      const int32_t status = stz::ReadFileEx(file_name, &size, &data);
      // The buffer from ReadFileEx is released with free on every way out of the lambda, the early
      // returns included.
      std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
      if (status < 0) {
        SLN_LogEvent(1, stz::kEventFailed, status, "ZUDOVI_ReadFile", "ZUDOVI_GetRecipientAltAddress");
        SLN_FlushEvents(0, 1);
        return nullptr;
      }
      auto alt = FindAltAddress(std::string_view(data, size), recipient);
      if (!alt) return nullptr;
      // out must hold kDisplayNameSize bytes, since a longer alternative is cut to 259 characters
      // plus the NUL.
      const size_t n = std::min<size_t>(alt->size(), kDisplayNameSize - 1);
      std::memcpy(out, alt->data(), n);
      out[n] = '\0';
      return out;
    });
  }
  dlog("alt recip addr: %s", result ? result : "(null)");
  return result;
}

}  // extern "C"
