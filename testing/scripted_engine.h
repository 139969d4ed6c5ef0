// An engine double for tests: passes each operation to an inner engine (or
// answers it alone) and can be told to make any single operation fail.
// Install it with SecureEngine::SetForTesting. Thread-safe.
#pragma once

#include "platform/engine/engine_api.h"
#include "testing/call_script.h"

namespace stz::engine {

class ScriptedEngine : public SecureEngine {
 public:
  // inner: the engine that does the work; nullptr answers every operation
  // with 0, hands out handle 1, no records and no items.
  explicit ScriptedEngine(SecureEngine* inner = nullptr) : inner_(inner) {}

  // After `pass` more calls of op go through, the next `times` calls answer
  // `status` without reaching the inner engine; times < 0 means always.
  void Fail(EngineOp op, uint32_t status, int times = 1, int pass = 0);
  // Calls of op so far, failed ones included.
  int Calls(EngineOp op) const;

  uint32_t InitMinimal() override;
  uint32_t CreateContext(uint64_t* handle) override;
  uint32_t VcertInit(uint64_t h) override;
  uint32_t VcertFinal(uint64_t h) override;
  uint32_t CloseContext(uint64_t h) override;
  uint32_t VcertCrlRefresh(uint64_t h) override;
  uint32_t CheckExpiringCertKey(uint64_t h) override;
  uint32_t CheckRAUpdate(uint64_t h) override;
  uint32_t EncodeInit(uint64_t h, uint32_t mode) override;
  uint32_t EncodeAdd(uint64_t h, const MHD_ITEM* item) override;
  uint32_t EncodeFinal(uint64_t h, MHA_SMIME** result) override;
  uint32_t SmimeFree(uint64_t h, MHA_SMIME* record) override;
  uint32_t DecodeInit(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result,
                      MHA_SMIME** output) override;
  uint32_t DecodeExtract(uint64_t h, MHD_ITEM** item) override;
  uint32_t ObjectFree(uint64_t h, MHD_ITEM* item) override;
  uint32_t DecodeFinal(uint64_t h) override;
  uint32_t ResultFree(uint64_t h, uint64_t result) override;
  uint32_t SmimeInfo(uint64_t h, const MHA_SMIME* input, uint32_t* flags) override;
  uint32_t InitText(uint64_t h) override;
  uint32_t AddToText(uint64_t h, const MHD_ITEM* item) override;
  uint32_t FinalText(uint64_t h, MHA_SMIME** text) override;

 private:
  SecureEngine* inner_;
  store::CallScript<static_cast<size_t>(EngineOp::kCount)> script_;
};

}  // namespace stz::engine
