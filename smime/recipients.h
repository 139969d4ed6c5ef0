// The recipients an outgoing message is encrypted for.
#pragma once

#include <string>
#include <vector>

#include "mime/message.h"

namespace stz::smime {

// "local@domain" of each mailbox of the To, then Cc, then Bcc field, in
// list order; groups are left out.
std::vector<std::string> RecipientAddresses(const mime::MimeMessage& message);

}  // namespace stz::smime
