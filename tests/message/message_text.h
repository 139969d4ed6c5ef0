// Parse and serialise a GwMessage in one call, for the message tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "message/gw_message.h"
#include "mime/mime_string.h"

namespace stz::message {

inline GwMessage Parsed(const std::string& text) {
  GwMessage m;
  EXPECT_TRUE(m.ParseFrom(mime::MimeString(text)));
  return m;
}

inline std::string Serialized(const GwMessage& m) {
  mime::MimeString out;
  m.SerializeTo(out);
  return out.ToStdString();
}

}  // namespace stz::message
