/*
 * Routes every SecureEngine operation through one macro. script_.Next, indexed by the EngineOp
 * value cast to size_t, decides first whether this call answers a scripted status; if so, that
 * status returns at once and inner_ is never reached. Otherwise the call goes to the inner engine,
 * or, with none, the `alone` statements run and 0 is returned. Fail and Calls only forward to
 * script_ with the same index, so a test scripts and counts each op in its own slot.
 */
#include "testing/scripted_engine.h"

namespace stz::engine {

void ScriptedEngine::Fail(EngineOp op, uint32_t status, int times, int pass) {
  script_.Fail(static_cast<size_t>(op), status, times, pass);
}

int ScriptedEngine::Calls(EngineOp op) const { return script_.Calls(static_cast<size_t>(op)); }

// Each operation: the scripted answer, else the inner engine, else `alone`.
#define STZ_SCRIPTED(op, alone, call)                                            \
  uint32_t status = 0;                                                           \
  if (script_.Next(static_cast<size_t>(EngineOp::op), &status)) return status; \
  if (inner_) return inner_->call;                                               \
  alone;                                                                         \
  return 0

// An empty `alone` argument: with no inner engine InitMinimal does nothing and answers 0.
uint32_t ScriptedEngine::InitMinimal() { STZ_SCRIPTED(kInitMinimal, , InitMinimal()); }
uint32_t ScriptedEngine::CreateContext(uint64_t* handle) {
  // With no inner engine, a non-null handle pointer gets 1, so callers see a nonzero handle. A
  // scripted failure returns before this and leaves *handle untouched.
  STZ_SCRIPTED(kCreateContext, if (handle) *handle = 1, CreateContext(handle));
}
uint32_t ScriptedEngine::VcertInit(uint64_t h) { STZ_SCRIPTED(kVcertInit, , VcertInit(h)); }
uint32_t ScriptedEngine::VcertFinal(uint64_t h) { STZ_SCRIPTED(kVcertFinal, , VcertFinal(h)); }
uint32_t ScriptedEngine::CloseContext(uint64_t h) { STZ_SCRIPTED(kCloseContext, , CloseContext(h)); }
uint32_t ScriptedEngine::VcertCrlRefresh(uint64_t h) { STZ_SCRIPTED(kVcertCrlRefresh, , VcertCrlRefresh(h)); }
uint32_t ScriptedEngine::CheckExpiringCertKey(uint64_t h) {
  STZ_SCRIPTED(kCheckExpiringCertKey, , CheckExpiringCertKey(h));
}
uint32_t ScriptedEngine::CheckRAUpdate(uint64_t h) { STZ_SCRIPTED(kCheckRAUpdate, , CheckRAUpdate(h)); }
uint32_t ScriptedEngine::EncodeInit(uint64_t h, uint32_t mode) { STZ_SCRIPTED(kEncodeInit, , EncodeInit(h, mode)); }
uint32_t ScriptedEngine::EncodeAdd(uint64_t h, const MHD_ITEM* item) {
  STZ_SCRIPTED(kEncodeAdd, , EncodeAdd(h, item));
}
uint32_t ScriptedEngine::EncodeFinal(uint64_t h, MHA_SMIME** result) {
  // With no inner engine, *result becomes nullptr, so the caller gets no record to free. The null
  // check lets callers pass no pointer.
  STZ_SCRIPTED(kEncodeFinal, if (result) *result = nullptr, EncodeFinal(h, result));
}
uint32_t ScriptedEngine::SmimeFree(uint64_t h, MHA_SMIME* record) {
  STZ_SCRIPTED(kSmimeFree, , SmimeFree(h, record));
}
uint32_t ScriptedEngine::DecodeInit(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result,
                                    MHA_SMIME** output) {
  // Two statements fit in one macro argument because neither holds a top-level comma; the macro
  // pastes `alone` as statements before `return 0`. flags is left untouched.
  STZ_SCRIPTED(kDecodeInit, if (result) *result = 0; if (output) *output = nullptr,
               DecodeInit(h, input, flags, result, output));
}
uint32_t ScriptedEngine::DecodeExtract(uint64_t h, MHD_ITEM** item) {
  // With no inner engine, a caller extracting items gets nullptr at once, i.e. no items.
  STZ_SCRIPTED(kDecodeExtract, if (item) *item = nullptr, DecodeExtract(h, item));
}
uint32_t ScriptedEngine::ObjectFree(uint64_t h, MHD_ITEM* item) { STZ_SCRIPTED(kObjectFree, , ObjectFree(h, item)); }
uint32_t ScriptedEngine::DecodeFinal(uint64_t h) { STZ_SCRIPTED(kDecodeFinal, , DecodeFinal(h)); }
uint32_t ScriptedEngine::ResultFree(uint64_t h, uint64_t result) {
  STZ_SCRIPTED(kResultFree, , ResultFree(h, result));
}
uint32_t ScriptedEngine::SmimeInfo(uint64_t h, const MHA_SMIME* input, uint32_t* flags) {
  STZ_SCRIPTED(kSmimeInfo, , SmimeInfo(h, input, flags));
}
uint32_t ScriptedEngine::InitText(uint64_t h) { STZ_SCRIPTED(kInitText, , InitText(h)); }
uint32_t ScriptedEngine::AddToText(uint64_t h, const MHD_ITEM* item) {
  STZ_SCRIPTED(kAddToText, , AddToText(h, item));
}
uint32_t ScriptedEngine::FinalText(uint64_t h, MHA_SMIME** text) {
  STZ_SCRIPTED(kFinalText, if (text) *text = nullptr, FinalText(h, text));
}

#undef STZ_SCRIPTED

}  // namespace stz::engine
