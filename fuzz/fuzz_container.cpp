// Decodes any bytes as a transport container, or as a message carrying
// one, with a gateway that has keys, and reads every item out; also reads
// the bytes as a bare item stream, which only a valid signature would
// otherwise let through. Nothing may crash, leak or read out of bounds, and
// what decodes must also be recognised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/engine/engine_api.h"
#include "platform/engine/item_stream.h"
#include "platform/qncom/qncom.h"
#include "testing/test_pki.h"

namespace {
uint64_t g_handle = 0;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/stz-fuzz-container-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  setenv("STZUDOVI_HOME", tmpl, 1);
  if (stz::crypto::MakeTestPki(tmpl) != 0) std::abort();
  QN_Initialize("stelvin-gw", 0x30001);
  if (MHA_create_context(&g_handle) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  MHA_SMIME in{};
  in.pData = bytes;
  in.cbData = static_cast<uint32_t>(size);

  uint32_t info = 0;
  const uint32_t recognised = MHA_smime_info(g_handle, &in, &info);

  uint32_t flags = 0;
  uint64_t result = 0;
  MHA_SMIME* out = nullptr;
  if (MHA_decode_init(g_handle, &in, &flags, &result, &out) == 0) {
    if (recognised != 0) std::abort();
    MHD_ITEM* item = nullptr;
    while (MHA_decode_extract_slnfile(g_handle, &item) == 0 && item) MHA_object_free(g_handle, item);
    MHA_decode_final(g_handle);
  }
  if (result) MHA_result_free(g_handle, result);

  uint32_t mode = 0;
  std::vector<stz::engine::StreamItem> items;
  stz::engine::ParseItemStream(std::string_view(bytes, size), &mode, &items);
  return 0;
}
