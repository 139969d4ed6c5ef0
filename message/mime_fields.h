// The address, subject, date and identifier fields the message object
// writes into a MIME message. One thread at a time, like the tree.
#pragma once

#include <string_view>
#include <vector>

#include "message/gw_records.h"

namespace stz::mime {
class MimeAddressList;
class MimeMailboxList;
class MimeMessage;
}  // namespace stz::mime

namespace stz::message {

// Appends a mailbox made from the address, with its display name: one
// Q-encoded word when the name has a charset other than US-ASCII, else the
// name in double quotes (a name that already begins with one is left out).
void AppendMailbox(mime::MimeMailboxList& list, const GwAddress& address);
void AppendMailbox(mime::MimeAddressList& list, const GwAddress& address);

// The Subject as plain text folded at white space.
void SetPlainSubject(mime::MimeMessage& msg, std::string_view text);
// The Subject as one encoded word per piece.
void SetEncodedWordSubject(mime::MimeMessage& msg, const std::vector<std::string_view>& pieces,
                           std::string_view charset, char encoding);
void SetDateField(mime::MimeMessage& msg, const GwDate& date);
void NewMessageId(mime::MimeMessage& msg);
void SetMimeVersion(mime::MimeMessage& msg);

}  // namespace stz::message

namespace stz::mime {
class MimeField;
class MimeHeaders;
class MimeString;
}  // namespace stz::mime

namespace stz::message {

// The first mailbox of the From field; false when there is none.
bool ReadFirstMailbox(const mime::MimeHeaders& headers, GwAddress* out);
// Appends the addresses of one address-list field: a mailbox as address,
// decoded name and its charset; a group as its name alone.
void ReadAddressField(const mime::MimeField& field, std::vector<GwAddress>& list);
// The decoded texts of a header text's encoded words, joined, with the
// charset of the first word whose charset is neither empty nor US-ASCII.
GwText ReadEncodedText(const mime::MimeString& text);
// The Subject field read the same way; empty text and charset without one.
GwText ReadSubject(const mime::MimeHeaders& headers);
// The Date field's calendar fields and zone; false when there is no Date.
bool ReadDateField(const mime::MimeHeaders& headers, GwDate* out);

}  // namespace stz::message
