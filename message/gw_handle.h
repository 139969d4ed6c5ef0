// What the exported message functions call a handle: the buffer that
// receives the message text, and the message itself. Owned by the caller
// between its init and close calls; one thread at a time.
#pragma once

#include "message/gw_message.h"
#include "mime/mime_string.h"

namespace stz::message {

struct GwHandle {
  mime::MimeString buffer;
  GwMessage message;
  bool refused = false;  // an assembly setter refused a value
};

inline GwHandle* AsHandle(void* h) { return static_cast<GwHandle*>(h); }

}  // namespace stz::message
