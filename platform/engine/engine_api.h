// The secure message engine as the library calls it: MHA_* operations over
// the records of engine_items.h. Each call goes to SecureEngine::Current(),
// the local engine unless a test installed another (see scripted_engine.h).
// Statuses are 32-bit, 0 success unless a comment says otherwise. A handle
// is used by one thread at a time; different handles are independent.
#pragma once

#include <cstdint>

#include "platform/engine/engine_items.h"

uint32_t MHA_init_minimal();
uint32_t MHA_create_context(uint64_t* handle);
// 0 when the gateway has a working certificate.
uint32_t MHA_vcert_init(uint64_t handle);
uint32_t MHA_vcert_final(uint64_t handle);
uint32_t MHA_close_context(uint64_t handle);
// Re-reads the revocation lists of the CRL stores.
uint32_t MHA_vcert_crl_refresh(uint64_t handle);
// Reports an event when the working certificate expires within 30 days.
uint32_t MHA_CheckExpiringCertKey(uint64_t handle, uint32_t reserved1, uint32_t reserved2);
uint32_t MHA_CheckRAUpdate(uint64_t handle);

// Encoding: init with the mode word (1 encrypt, 2 sign, 4, 8 report
// wanted), one add per item (copied), final hands out the container and
// the message hash in a record freed with MHA_smime_free.
uint32_t MHA_encode_init(uint64_t handle, uint32_t mode);
uint32_t MHA_encode_add(uint64_t handle, const MHD_ITEM* item);
uint32_t MHA_encode_final(uint64_t handle, MHA_SMIME** result);
uint32_t MHA_smime_free(uint64_t handle, MHA_SMIME* record);

// Decoding. Results: 0xE0030011 bad format, 1 invalid signature,
// 0xFFFFFFFF internal error (also: not enveloped for this gateway), else 0
// with the hash written into *input and the items ready. *flags keeps its
// other bits and gets 1 encrypted, 2 signed and verified, 8 report wanted.
// *result receives a MHA_RESULT* (freed with MHA_result_free) in every case
// but a missing argument; *output stays null.
uint32_t MHA_decode_init(uint64_t handle, MHA_SMIME* input, uint32_t* flags, uint64_t* result,
                         MHA_SMIME** output);
// 0 and the next item in *item, null at the end; nonzero when no decode is
// open or the previous item was not freed yet.
uint32_t MHA_decode_extract_slnfile(uint64_t handle, MHD_ITEM** item);
uint32_t MHA_object_free(uint64_t handle, MHD_ITEM* item);
uint32_t MHA_decode_final(uint64_t handle);
uint32_t MHA_result_free(uint64_t handle, uint64_t result);

// Recognition: 0 with *flags set (bits as for decode) for our containers;
// 0xE0030011 (negative) for anything else.
uint32_t MHA_smime_info(uint64_t handle, const MHA_SMIME* input, uint32_t* flags);

// Report text: lines for MHD_FROM, recipient, MHD_SUBJECT and MHD_DATE items.
uint32_t MHA_init_text(uint64_t handle);
uint32_t MHA_add_to_text(uint64_t handle, const MHD_ITEM* item);
uint32_t MHA_final_text(uint64_t handle, MHA_SMIME** text);

namespace stz::engine {

constexpr uint32_t kEngineBadFormat = 0xE0030011;
constexpr uint32_t kEngineBadSignature = 1;
constexpr uint32_t kEngineInternal = 0xFFFFFFFF;
constexpr uint32_t kEngineRefused = 0xE0030001;  // bad handle, item or call order

enum class EngineOp {
  kInitMinimal, kCreateContext, kVcertInit, kVcertFinal, kCloseContext, kVcertCrlRefresh,
  kCheckExpiringCertKey, kCheckRAUpdate, kEncodeInit, kEncodeAdd, kEncodeFinal, kSmimeFree,
  kDecodeInit, kDecodeExtract, kObjectFree, kDecodeFinal, kResultFree, kSmimeInfo,
  kInitText, kAddToText, kFinalText,
  kCount
};
const char* EngineOpName(EngineOp op);

// One implementation of the engine operations; thread-safe.
class SecureEngine {
 public:
  virtual ~SecureEngine() = default;
  // The engine in use. Never deleted.
  static SecureEngine* Current();
  // Replaces Current() until called again with nullptr. For tests only.
  static void SetForTesting(SecureEngine* engine);

  virtual uint32_t InitMinimal() = 0;
  virtual uint32_t CreateContext(uint64_t* handle) = 0;
  virtual uint32_t VcertInit(uint64_t h) = 0;
  virtual uint32_t VcertFinal(uint64_t h) = 0;
  virtual uint32_t CloseContext(uint64_t h) = 0;
  virtual uint32_t VcertCrlRefresh(uint64_t h) = 0;
  virtual uint32_t CheckExpiringCertKey(uint64_t h) = 0;
  virtual uint32_t CheckRAUpdate(uint64_t h) = 0;
  virtual uint32_t EncodeInit(uint64_t h, uint32_t mode) = 0;
  virtual uint32_t EncodeAdd(uint64_t h, const MHD_ITEM* item) = 0;
  virtual uint32_t EncodeFinal(uint64_t h, MHA_SMIME** result) = 0;
  virtual uint32_t SmimeFree(uint64_t h, MHA_SMIME* record) = 0;
  virtual uint32_t DecodeInit(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result,
                              MHA_SMIME** output) = 0;
  virtual uint32_t DecodeExtract(uint64_t h, MHD_ITEM** item) = 0;
  virtual uint32_t ObjectFree(uint64_t h, MHD_ITEM* item) = 0;
  virtual uint32_t DecodeFinal(uint64_t h) = 0;
  virtual uint32_t ResultFree(uint64_t h, uint64_t result) = 0;
  virtual uint32_t SmimeInfo(uint64_t h, const MHA_SMIME* input, uint32_t* flags) = 0;
  virtual uint32_t InitText(uint64_t h) = 0;
  virtual uint32_t AddToText(uint64_t h, const MHD_ITEM* item) = 0;
  virtual uint32_t FinalText(uint64_t h, MHA_SMIME** text) = 0;
};

}  // namespace stz::engine
