// Queue files as a peer gateway's outgoing worker sends them through the
// engine, for the incoming tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "mime/message.h"
#include "pipeline/crypto_process.h"
#include "pipeline/transport_wrapper.h"

namespace stz::incoming {

// text's container, made in the engine's mode (encrypt 0x1, sign 0x2,
// report wanted 0x8), wrapped into a transport message.
inline std::string EngineWrapped(uint64_t engine, const GwParams& params, const std::string& text, uint32_t mode) {
  mime::MimeMessage mime(mime::MimeString(text), nullptr);
  mime.Parse();
  pipeline::EngineResult out(engine);
  EXPECT_EQ(pipeline::EncodeWithEngine(engine, mode, params, mime, &out), 0);
  if (!out.get()) return {};
  return pipeline::msg_from_p7m(mime, std::string_view(out.get()->pData, out.get()->cbData), 0).ToStdString();
}

}  // namespace stz::incoming
