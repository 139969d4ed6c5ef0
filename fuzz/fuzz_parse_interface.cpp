// Any bytes through the parse interface as a connector uses it: open, read
// every getter, open every embedded message the same way, take the message
// text anew with ZUDOVI_GetBuf, close. That text is ours: it must open again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stzudovi.h"

namespace {

volatile size_t g_sink;

size_t Len(const char* s) { return s ? std::strlen(s) : 0; }

void ReadAll(void* h, int depth) {
  size_t sum = Len(ZUDOVI_GetSender(h)) + Len(ZUDOVI_GetSenderName(h)) + Len(ZUDOVI_GetSubject(h)) +
               Len(ZUDOVI_GetMemoText(h)) + static_cast<size_t>(ZUDOVI_GetDate(h));
  for (uint32_t i = 0, n = ZUDOVI_GetRecipientsNum(h); i <= n; ++i)  // one past the end too
    sum += Len(ZUDOVI_GetRecipient(h, i)) + Len(ZUDOVI_GetRecipientName(h, i));
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i <= n; ++i) {
    const uint32_t size = ZUDOVI_GetAttSize(h, i);
    const auto* content = static_cast<const unsigned char*>(ZUDOVI_GetAttContent(h, i));
    if (i < n && size > 0 && content == nullptr) std::abort();
    if (size > 0 && content) sum += content[0] + content[size - 1];
    sum += Len(ZUDOVI_GetAttName(h, i));
  }
  if (depth < 4) {
    for (uint32_t i = 0, n = ZUDOVI_GetEmbedNum(h); i <= n; ++i) {
      void* inner = ZUDOVI_ParseEmbedInit(h, i);
      if (inner) ReadAll(inner, depth + 1);
      ZUDOVI_ParseClose(inner);
    }
  }
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  void* h = ZUDOVI_ParseInit(data, static_cast<uint32_t>(size));
  if (!h) return 0;
  ReadAll(h, 0);
  char* text = nullptr;
  uint32_t length = 0;
  if (ZUDOVI_GetBuf(h, &text, &length) != length || (length > 0 && text == nullptr)) std::abort();
  void* again = ZUDOVI_ParseInit(text, length);
  if (!again) std::abort();
  ReadAll(again, 0);
  ZUDOVI_ParseClose(again);
  ZUDOVI_GetBuf(h, &text, &length);  // a second time, over the first text's buffer
  ZUDOVI_ParseClose(h);
  return 0;
}
