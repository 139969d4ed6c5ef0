// Exported parse functions: a connector reads a message through a handle.
// Every pointer handed out points into the handle's own objects.
#include <cstring>
#include <memory>
#include <string_view>

#include "message/gw_handle.h"
#include "platform/qncom/dlog.h"
#include "stzudovi.h"
#include "zudovi/export_guard.h"

using namespace stz::message;
using stz::Guarded;
using stz::GuardedVoid;
using stz::mime::MimeString;

namespace {

// Returns a pointer released to the caller, or null when parsing fails; in that case the
// unique_ptr frees the half-built handle. The message is parsed from the handle's own copy of the
// text, not from the caller's bytes.
void* OpenParsed(const MimeString& text) {
  auto handle = std::make_unique<GwHandle>();
  handle->buffer = text;
  if (!handle->message.ParseFrom(handle->buffer)) return nullptr;
  return handle.release();
}

// Recipient `index` of To, then Cc, then Bcc; null past the end.
const GwAddress* RecipientAt(void* h, uint32_t index) {
  // Indexes run across the three lists in order. With 2 To, 1 Cc and 3 Bcc addresses, index 4
  // drops to 2 after To and to 1 after Cc, giving Bcc[1]; index 6 falls past all three and gives
  // null.
  const GwMessage& m = AsHandle(h)->message;
  for (const auto* list : {&m.to, &m.cc, &m.bcc}) {
    if (index < list->size()) return &(*list)[index];
    index -= static_cast<uint32_t>(list->size());
  }
  return nullptr;
}

const GwAttachment* AttachmentAt(void* h, uint32_t index) {
  const auto& list = AsHandle(h)->message.attachments;
  return index < list.size() ? &list[index] : nullptr;
}

const char* NullIfEmpty(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }

}  // namespace

extern "C" {

ZUDOVI_API void* ZUDOVI_ParseInit(const void* text, uint32_t length) {
  // A null pointer is accepted only with length 0, which parses an empty text.
  if (!text && length) return nullptr;
  return Guarded("ZUDOVI_ParseInit", static_cast<void*>(nullptr), [&] {
    return OpenParsed(MimeString(static_cast<const char*>(text), length));
  });
}

ZUDOVI_API void* ZUDOVI_ParseInitHeader(const char* text) {
  if (!text) return nullptr;
  return Guarded("ZUDOVI_ParseInitHeader", static_cast<void*>(nullptr), [&]() -> void* {
    const std::string_view all(text);
    // Only the header block is parsed, and the text is cut before the first blank line, so the
    // last header loses its CRLF. For "A: b\r\n\r\nbody" end is 4 and the parsed text is "A: b". A
    // text with no blank line gives null.
    const size_t end = all.find("\r\n\r\n");
    if (end == std::string_view::npos) return nullptr;
    return OpenParsed(MimeString(text, end));
  });
}

ZUDOVI_API void* ZUDOVI_ParseEmbedInit(void* h, uint32_t index) {
  if (!h) return nullptr;
  return Guarded("ZUDOVI_ParseEmbedInit", static_cast<void*>(nullptr), [&]() -> void* {
    const auto& embedded = AsHandle(h)->message.embedded;
    // An index past the embedded messages gives null. A valid one opens a separate handle of its
    // own, built from the serialised text.
    if (index >= embedded.size()) return nullptr;
    // Serialising leaves the message as it is: no copy of it is needed.
    MimeString text;
    embedded[index].SerializeTo(text);
    return OpenParsed(text);
  });
}

ZUDOVI_API const char* ZUDOVI_GetSender(void* h) {
  // The sender's address and name give null when they are blank. Recipients, subject and memo text
  // always give a string for a valid handle, even an empty one.
  return h ? NullIfEmpty(AsHandle(h)->message.sender.address) : nullptr;
}

ZUDOVI_API const char* ZUDOVI_GetSenderName(void* h) {
  return h ? NullIfEmpty(AsHandle(h)->message.sender.name) : nullptr;
}

ZUDOVI_API uint32_t ZUDOVI_GetRecipientsNum(void* h) {
  if (!h) return 0;
  const GwMessage& m = AsHandle(h)->message;
  // The sum matches the index range that RecipientAt accepts, so 0..count-1 reaches every To, Cc
  // and Bcc address.
  return static_cast<uint32_t>(m.to.size() + m.cc.size() + m.bcc.size());
}

ZUDOVI_API const char* ZUDOVI_GetRecipient(void* h, uint32_t index) {
  const GwAddress* a = h ? RecipientAt(h, index) : nullptr;
  return a ? a->address.c_str() : nullptr;
}

ZUDOVI_API const char* ZUDOVI_GetRecipientName(void* h, uint32_t index) {
  const GwAddress* a = h ? RecipientAt(h, index) : nullptr;
  return a ? a->name.c_str() : nullptr;
}

ZUDOVI_API const char* ZUDOVI_GetSubject(void* h) { return h ? AsHandle(h)->message.subject.text.c_str() : nullptr; }

ZUDOVI_API const char* ZUDOVI_GetMemoText(void* h) { return h ? AsHandle(h)->message.memo.text.c_str() : nullptr; }

ZUDOVI_API int32_t ZUDOVI_GetDate(void* h) {
  // A null handle and a date whose ToUnix value is 0 give the same 0.
  return h ? static_cast<int32_t>(AsHandle(h)->message.date.ToUnix()) : 0;
}

ZUDOVI_API uint32_t ZUDOVI_GetAttNum(void* h) {
  return h ? static_cast<uint32_t>(AsHandle(h)->message.attachments.size()) : 0;
}

ZUDOVI_API const char* ZUDOVI_GetAttName(void* h, uint32_t index) {
  const GwAttachment* a = h ? AttachmentAt(h, index) : nullptr;
  if (!a) return nullptr;
  // Each name that is read is also logged.
  dlog("att name: %s", a->file_name.c_str());
  return a->file_name.c_str();
}

ZUDOVI_API const void* ZUDOVI_GetAttContent(void* h, uint32_t index) {
  const GwAttachment* a = h ? AttachmentAt(h, index) : nullptr;
  // Content and size are queried separately. A null handle or an out-of-range index gives null
  // here and 0 from ZUDOVI_GetAttSize.
  return a ? a->content.Data() : nullptr;
}

ZUDOVI_API uint32_t ZUDOVI_GetAttSize(void* h, uint32_t index) {
  const GwAttachment* a = h ? AttachmentAt(h, index) : nullptr;
  if (!a) return 0;
  dlog("att size: %ld", static_cast<long>(a->content.size()));
  // The size is cast to 32 bits.
  return static_cast<uint32_t>(a->content.size());
}

ZUDOVI_API uint32_t ZUDOVI_GetEmbedNum(void* h) {
  return h ? static_cast<uint32_t>(AsHandle(h)->message.embedded.size()) : 0;
}

}  // extern "C"
