// Feeds any message text to the engine walk, over an engine that takes
// every item. Nothing may crash, and the walk must succeed: only a refusal
// may fail it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/message.h"
#include "mime/mime_string.h"
#include "pipeline/engine_walk.h"
#include "testing/scripted_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static stz::engine::ScriptedEngine* engine = [] {
    auto* e = new stz::engine::ScriptedEngine();
    stz::engine::SecureEngine::SetForTesting(e);
    return e;
  }();
  (void)engine;
  stz::mime::MimeMessage message(stz::mime::MimeString(reinterpret_cast<const char*>(data), size), nullptr);
  message.Parse();
  static const GwParams params{};
  if (stz::pipeline::ProcessSendMes(params, 1, message, 0) < 0) std::abort();
  return 0;
}
