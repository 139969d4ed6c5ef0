// The engine of this gateway: containers of container.h over the item
// stream of item_stream.h, keys and certificates from the certificate
// stores. Handles live in a table under a lock; each handle's sessions
// belong to the one thread that uses it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/engine/engine_api.h"

namespace stz::engine {

struct EngineContext;

class LocalEngine : public SecureEngine {
 public:
  LocalEngine();
  ~LocalEngine() override;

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
  EngineContext* Find(uint64_t h);

  std::mutex mu_;
  uint64_t next_handle_ = 1;  // guarded by mu_
  std::map<uint64_t, std::unique_ptr<EngineContext>> contexts_;  // guarded by mu_
};

// Upper-case hex SHA-256 of data: the message hash.
std::string MessageHash(const std::string& data);

}  // namespace stz::engine
