// Exported assembly functions: a connector fills a message field by field.
// Every text given is copied; names, subjects and texts are windows-1251.
// Values that would add header lines are refused (event, status
// 0x80070057), and the handle then gives no message.
#include <cstring>
#include <optional>
#include <string>

#include "message/address_forms.h"
#include "message/gw_handle.h"
#include "message/header_values.h"
#include "platform/os/last_error.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"
#include "zudovi/frame.h"

using namespace stz::message;
using stz::Guarded;
using stz::GuardedVoid;

namespace {

constexpr const char* kWin1251 = "windows-1251";

// A refused value leaves the message as it was and marks the handle, so
// that ZUDOVI_GetBuf hands out no message that lacks it.
void Refuse(void* h, const char* what, const char* routine) {
  stz::ReportFailure(static_cast<uint32_t>(stz::kStatusBadArg), what, routine);
  stz::platform::SetLastError(static_cast<uint32_t>(stz::kStatusBadArg));
  AsHandle(h)->refused = true;
}

// Turns an Exchange or Notes address into its encapsulated form; the derived
// display name stands in for a missing one. nullopt, with the refusal
// reported, for an address that would add header lines or addresses.
std::optional<GwAddress> MakeAddress(void* h, const char* routine, const char* address, const char* name,
                                     const char* type) {
  GwAddress out{address ? address : "", name ? name : "", kWin1251};
  if (HasLineBreak(out.address)) {
    Refuse(h, "Line break check of an address", routine);
    return std::nullopt;
  }
  std::string display;
  if (EncapsulateForHeader(type, address, &out.address, &display)) {
    if (out.name.empty()) out.name = display;
  } else if (!IsSingleAddress(out.address)) {
    Refuse(h, "Single address check", routine);
    return std::nullopt;
  }
  return out;
}

// A header text (subject, file name) with a line break is refused.
bool AcceptHeaderText(void* h, const char* text, const char* routine) {
  if (!text || !HasLineBreak(text)) return true;
  Refuse(h, "Line break check of a header text", routine);
  return false;
}

}  // namespace

extern "C" {

ZUDOVI_API void* ZUDOVI_AssembleInit(void) {
  return Guarded("ZUDOVI_AssembleInit", static_cast<void*>(nullptr), [] { return static_cast<void*>(new GwHandle); });
}

ZUDOVI_API void ZUDOVI_SetSender(void* h, const char* name, const char* address, const char* type) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetSender", [&] {
    if (auto sender = MakeAddress(h, "ZUDOVI_SetSender", address, name, type)) AsHandle(h)->message.sender = *sender;
  });
}

ZUDOVI_API void ZUDOVI_SetRecipient(void* h, const char* address, const char* name, const char* type,
                                    uint32_t kind) {
  if (!h || !type) return;
  GuardedVoid("ZUDOVI_SetRecipient", [&] {
    GwMessage& m = AsHandle(h)->message;
    std::vector<GwAddress>* list = kind == 1 ? &m.to : kind == 2 ? &m.cc : kind == 3 ? &m.bcc : nullptr;
    if (!list) return;
    if (auto recipient = MakeAddress(h, "ZUDOVI_SetRecipient", address, name, type)) list->push_back(*recipient);
  });
}

ZUDOVI_API void ZUDOVI_SetSubject(void* h, const char* text) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetSubject", [&] {
    if (AcceptHeaderText(h, text, "ZUDOVI_SetSubject")) AsHandle(h)->message.subject = GwText{text ? text : "", kWin1251};
  });
}

ZUDOVI_API void ZUDOVI_SetMemoText(void* h, const char* text) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetMemoText", [&] { AsHandle(h)->message.memo = GwText{text ? text : "", kWin1251}; });
}

ZUDOVI_API void ZUDOVI_SetDate(void* h, int64_t unix_time) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetDate", [&] { AsHandle(h)->message.date = GwDate::FromUnix(unix_time, 0); });
}

ZUDOVI_API void ZUDOVI_AddAtt(void* h, const char* name, const void* data, uint32_t size) {
  if (!h) return;
  GuardedVoid("ZUDOVI_AddAtt", [&] {
    if (!AcceptHeaderText(h, name, "ZUDOVI_AddAtt")) return;
    GwAttachment att;
    att.type = "application";
    att.subtype = "octet-stream";
    if (name) att.file_name = name;
    if (data && size) att.content.Assign(static_cast<const char*>(data), size);
    AsHandle(h)->message.attachments.push_back(std::move(att));
  });
}

ZUDOVI_API void ZUDOVI_AddEmbedMes(void* h, void* other) {
  if (!h || !other) return;
  GuardedVoid("ZUDOVI_AddEmbedMes", [&] {
    if (AsHandle(other)->refused) {
      Refuse(h, "Embedding of a message with a refused value", "ZUDOVI_AddEmbedMes");
      return;
    }
    GwMessage copy = AsHandle(other)->message;  // copy first: h and other may be the same
    AsHandle(h)->message.embedded.push_back(std::move(copy));
  });
}

ZUDOVI_API uint32_t ZUDOVI_GetBuf(void* h, char** text, uint32_t* size) {
  if (text) *text = nullptr;
  if (size) *size = 0;
  if (!h) return 0;
  return Guarded("ZUDOVI_GetBuf", 0u, [&] {
    GwHandle* handle = AsHandle(h);
    if (handle->refused) {
      Refuse(h, "Assembly of a message with a refused value", "ZUDOVI_GetBuf");
      return 0u;
    }
    handle->message.SerializeTo(handle->buffer);
    const auto n = static_cast<uint32_t>(handle->buffer.Length());
    // A private, NUL-terminated buffer: the caller may treat it as text.
    if (text) *text = handle->buffer.MutableData();
    if (size) *size = n;
    return n;
  });
}

ZUDOVI_API void ZUDOVI_ParseClose(void* h) {
  GuardedVoid("ZUDOVI_ParseClose", [&] { delete AsHandle(h); });
}

ZUDOVI_API void ZUDOVI_AssembleClose(void* h) {
  GuardedVoid("ZUDOVI_AssembleClose", [&] { delete AsHandle(h); });
}

}  // extern "C"
