/*
 * Collects the mailbox addresses of the To, Cc and Bcc fields by parsing each field's text as an
 * address list.
 */
#include "smime/recipients.h"

#include "mime/address_list.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/mailbox.h"

namespace stz::smime {

std::vector<std::string> RecipientAddresses(const mime::MimeMessage& message) {
  std::vector<std::string> addresses;
  for (const char* name : {"to", "cc", "bcc"}) {
    const mime::MimeField* field = message.Headers().FindField(name);
    // Only the field that FindField returns for each name is read; a missing field is skipped.
    if (!field) continue;
    mime::MimeAddressList list(field->FieldBodyText(), nullptr);
    list.Parse();
    for (size_t i = 0; i < list.Count(); ++i) {
      auto* mailbox = dynamic_cast<const mime::MimeMailbox*>(&list.At(i));
      if (!mailbox) continue;  // a group
      // Display names are dropped; only the local part and the domain are joined.
      addresses.push_back(mailbox->LocalPart().ToStdString() + "@" + mailbox->Domain().ToStdString());
    }
  }
  return addresses;
}

}  // namespace stz::smime
