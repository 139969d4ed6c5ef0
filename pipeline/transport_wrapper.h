// The RFC 822 message in which the engine's transport container travels to
// the other gateway. One thread at a time, like the MIME trees.
#pragma once

#include <cstdint>
#include <string_view>

#include "mime/message.h"
#include "mime/mime_string.h"
#include "platform/engine/container_in_message.h"

namespace stz::pipeline {

using engine::kContainerFileName;  // "sln$vlzh.qnt"
// "OutputMessageFlags" bit: attachments travel unencoded; here the message
// itself is the container.
inline constexpr uint32_t kOutputBinaryAttachments = 0x10000;

// The message text that carries `container` as the attachment
// kContainerFileName. From the source it takes the first mailbox of From,
// every mailbox of To, Cc and Bcc (groups left out), the Message-Id and the
// Subject as written; nothing else, not the Date. Without
// kOutputBinaryAttachments: MIME-Version 1.0, multipart/mixed of an empty
// base64 text/plain part (windows-1251) and the container in base64. With
// it: the message is the container, application/octet-stream, its bytes as
// they are (a container that begins with CR LF would lose them there, so
// such bytes take the multipart form). Throws only MIME library exceptions
// and std::bad_alloc.
mime::MimeString msg_from_p7m(const mime::MimeMessage& source, std::string_view container,
                              uint32_t output_message_flags);

}  // namespace stz::pipeline
