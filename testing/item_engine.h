// An engine double whose decode hands out a given list of items, holding
// each until it is freed as the engine does (an extraction while one is
// held is refused), with a given hash and protection flags. Other
// operations as ScriptedEngine without an inner engine. One thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/item_stream.h"
#include "testing/scripted_engine.h"

namespace stz::engine {

class ItemEngine : public ScriptedEngine {
 public:
  uint32_t DecodeInit(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result, MHA_SMIME** output) override {
    uint32_t status = ScriptedEngine::DecodeInit(h, input, flags, result, output);
    *output = nullptr;
    *result = 0x5E5;  // a result is handed out in every case
    if (status == 0 || status == 117) {
      input->cbHash = static_cast<uint32_t>(hash.size());
      hash.copy(input->szHash, sizeof input->szHash);
      *flags |= decoded_flags;
      next = 0;
    }
    seen_input.assign(input->pData ? input->pData : "", input->cbData);
    return status;
  }
  uint32_t DecodeExtract(uint64_t h, MHD_ITEM** item) override {
    *item = nullptr;
    if (uint32_t status = ScriptedEngine::DecodeExtract(h, item)) return status;
    if (held) return kEngineRefused;
    if (next >= items.size()) return 0;
    held = std::make_unique<MHD_ITEM>();
    RecordFromItem(items[next++], held.get());
    *item = held.get();
    return 0;
  }
  uint32_t ObjectFree(uint64_t h, MHD_ITEM* item) override {
    ScriptedEngine::ObjectFree(h, item);
    if (item && item == held.get()) held.reset();
    return 0;
  }

  std::vector<StreamItem> items;
  std::string hash = "0A1B2C";
  uint32_t decoded_flags = kFlagEncrypt | kFlagSign;
  std::string seen_input;
  size_t next = 0;
  std::unique_ptr<MHD_ITEM> held;
};

inline StreamItem Item(uint32_t kind, std::string a = "", std::string b = "", std::string c = "",
                               uint64_t date = 0) {
  return StreamItem{kind, std::move(a), std::move(b), std::move(c), date};
}

}  // namespace stz::engine
