// Exported assembly functions: a connector fills a message field by field.
// Every text given is copied; names, subjects and texts are windows-1251.
#include <cstring>
#include <string>

#include "message/address_forms.h"
#include "message/export_guard.h"
#include "message/gw_handle.h"
#include "message/no_case.h"
#include "stzudovi.h"

using namespace stz::message;

namespace {

constexpr const char* kWin1251 = "windows-1251";

// Turns an Exchange or Notes address into its encapsulated form; the derived
// display name stands in for a missing one.
GwAddress MakeAddress(const char* address, const char* name, const char* type) {
  GwAddress out{address ? address : "", name ? name : "", kWin1251};
  const bool ex = type && EqualsNoCase(type, "EX");
  const bool notes = type && EqualsNoCase(type, "NOTES");
  if (!ex && !notes) return out;
  char smtp[kEncapsulatedSize], display[kDisplayNameSize];
  if (ex) {
    EX2SMTPAddr(address, smtp, sizeof smtp, display, sizeof display);
  } else {
    LN2SMTPAddr(address, smtp, sizeof smtp, display, sizeof display);
  }
  out.address = smtp;
  if (out.name.empty()) out.name = display;
  return out;
}

}  // namespace

extern "C" {

ZUDOVI_API void* ZUDOVI_AssembleInit(void) {
  return Guarded("ZUDOVI_AssembleInit", static_cast<void*>(nullptr), [] { return static_cast<void*>(new GwHandle); });
}

ZUDOVI_API void ZUDOVI_SetSender(void* h, const char* name, const char* address, const char* type) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetSender", [&] { AsHandle(h)->message.sender = MakeAddress(address, name, type); });
}

ZUDOVI_API void ZUDOVI_SetRecipient(void* h, const char* address, const char* name, const char* type,
                                    uint32_t kind) {
  if (!h || !type) return;
  GuardedVoid("ZUDOVI_SetRecipient", [&] {
    GwMessage& m = AsHandle(h)->message;
    std::vector<GwAddress>* list = kind == 1 ? &m.to : kind == 2 ? &m.cc : kind == 3 ? &m.bcc : nullptr;
    if (list) list->push_back(MakeAddress(address, name, type));
  });
}

ZUDOVI_API void ZUDOVI_SetSubject(void* h, const char* text) {
  if (!h) return;
  GuardedVoid("ZUDOVI_SetSubject", [&] { AsHandle(h)->message.subject = GwText{text ? text : "", kWin1251}; });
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

ZUDOVI_API void ZUDOVI_AssembleClose(void* h) { ZUDOVI_ParseClose(h); }

}  // extern "C"
