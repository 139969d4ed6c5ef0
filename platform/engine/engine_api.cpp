/*
 * Routes each exported MHA_* function to the engine that SecureEngine::Current returns: a
 * LocalEngine that lives for the process, unless one has been stored through SetForTesting. The
 * wrappers only dispatch, so statuses and record ownership come straight from the engine.
 * EngineOpName gives the exported name of each EngineOp.
 */
#include "platform/engine/engine_api.h"

#include <atomic>

#include "platform/engine/local_engine.h"

namespace stz::engine {
namespace {
// Read with acquire and written with release, so an engine installed on one thread is seen fully
// constructed by callers on another.
std::atomic<SecureEngine*> g_test_engine{nullptr};
}  // namespace

SecureEngine* SecureEngine::Current() {
  // An installed engine takes precedence whenever set; storing nullptr falls back to the local
  // engine.
  if (SecureEngine* e = g_test_engine.load(std::memory_order_acquire)) return e;
  // A function-local static is initialized once even under concurrent first calls, and it is never
  // deleted, so the returned pointer stays valid until the process ends.
  static LocalEngine* engine = new LocalEngine();  // lives for the process
  return engine;
}

void SecureEngine::SetForTesting(SecureEngine* engine) { g_test_engine.store(engine, std::memory_order_release); }

const char* EngineOpName(EngineOp op) {
  // Entries must follow EngineOp order exactly: index 8, kEncodeInit, maps to "MHA_encode_init".
  static const char* const kNames[] = {
      "MHA_init_minimal", "MHA_create_context", "MHA_vcert_init", "MHA_vcert_final", "MHA_close_context",
      "MHA_vcert_crl_refresh", "MHA_CheckExpiringCertKey", "MHA_CheckRAUpdate", "MHA_encode_init",
      "MHA_encode_add", "MHA_encode_final", "MHA_smime_free", "MHA_decode_init",
      "MHA_decode_extract_slnfile", "MHA_object_free", "MHA_decode_final", "MHA_result_free",
      "MHA_smime_info", "MHA_init_text", "MHA_add_to_text", "MHA_final_text"};
  // Catches a count mismatch at compile time, but not a reordering.
  static_assert(sizeof(kNames) / sizeof(kNames[0]) == static_cast<size_t>(EngineOp::kCount));
  return kNames[static_cast<size_t>(op)];
}

}  // namespace stz::engine

using stz::engine::SecureEngine;

uint32_t MHA_init_minimal() { return SecureEngine::Current()->InitMinimal(); }
uint32_t MHA_create_context(uint64_t* handle) { return SecureEngine::Current()->CreateContext(handle); }
uint32_t MHA_vcert_init(uint64_t h) { return SecureEngine::Current()->VcertInit(h); }
uint32_t MHA_vcert_final(uint64_t h) { return SecureEngine::Current()->VcertFinal(h); }
uint32_t MHA_close_context(uint64_t h) { return SecureEngine::Current()->CloseContext(h); }
uint32_t MHA_vcert_crl_refresh(uint64_t h) { return SecureEngine::Current()->VcertCrlRefresh(h); }
// The two reserved arguments are accepted and dropped; the engine sees only the handle.
uint32_t MHA_CheckExpiringCertKey(uint64_t h, uint32_t, uint32_t) {
  return SecureEngine::Current()->CheckExpiringCertKey(h);
}
uint32_t MHA_CheckRAUpdate(uint64_t h) { return SecureEngine::Current()->CheckRAUpdate(h); }
uint32_t MHA_encode_init(uint64_t h, uint32_t mode) { return SecureEngine::Current()->EncodeInit(h, mode); }
uint32_t MHA_encode_add(uint64_t h, const MHD_ITEM* item) { return SecureEngine::Current()->EncodeAdd(h, item); }
uint32_t MHA_encode_final(uint64_t h, MHA_SMIME** result) {
  return SecureEngine::Current()->EncodeFinal(h, result);
}
uint32_t MHA_smime_free(uint64_t h, MHA_SMIME* record) { return SecureEngine::Current()->SmimeFree(h, record); }
uint32_t MHA_decode_init(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result, MHA_SMIME** output) {
  return SecureEngine::Current()->DecodeInit(h, input, flags, result, output);
}
uint32_t MHA_decode_extract_slnfile(uint64_t h, MHD_ITEM** item) {
  return SecureEngine::Current()->DecodeExtract(h, item);
}
uint32_t MHA_object_free(uint64_t h, MHD_ITEM* item) { return SecureEngine::Current()->ObjectFree(h, item); }
uint32_t MHA_decode_final(uint64_t h) { return SecureEngine::Current()->DecodeFinal(h); }
uint32_t MHA_result_free(uint64_t h, uint64_t result) { return SecureEngine::Current()->ResultFree(h, result); }
uint32_t MHA_smime_info(uint64_t h, const MHA_SMIME* input, uint32_t* flags) {
  return SecureEngine::Current()->SmimeInfo(h, input, flags);
}
uint32_t MHA_init_text(uint64_t h) { return SecureEngine::Current()->InitText(h); }
uint32_t MHA_add_to_text(uint64_t h, const MHD_ITEM* item) { return SecureEngine::Current()->AddToText(h, item); }
uint32_t MHA_final_text(uint64_t h, MHA_SMIME** text) { return SecureEngine::Current()->FinalText(h, text); }
