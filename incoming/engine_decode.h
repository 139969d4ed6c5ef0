// Messages that the secure message engine protected: the decode, the
// rebuild of the engine's items into a message, the duplicate test on the
// message hash, the ticket of a returning notification, and the envelope
// addresses copied into an unwrapped message. Run on the incoming worker's
// thread, over its own record and engine handle.
#pragma once

#include <cstdint>
#include <string_view>

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"

namespace stz::mime {
class MimeEntity;
class MimeString;
}  // namespace stz::mime

namespace stz::incoming {

constexpr int32_t kStatusDuplicate = static_cast<int32_t>(0xE0020049);
constexpr int32_t kStatusBadFormat = static_cast<int32_t>(0xE0030011);
constexpr int32_t kStatusMainInAttached = static_cast<int32_t>(0x80000057);

// Decodes the content that MHA_smime_info accepted (p7m, else raw), tests
// it for a duplicate, rebuilds and delivers it (DeliverMessage, whose
// kDeliveredBefore and kStatusStopped it passes on). Leaves hDecodeResult
// for the caller to free.
int32_t Decode(pmstruc* pm, const mime::MimeString& raw, const mime::MimeEntity& outer, const mime::MimeString* p7m);

// Turns the engine's items into msg: main 1 for the message itself, 0 for
// an attached message. Attached messages nest at most
// GwMessage::kMaxEmbeddedDepth deep.
int32_t RebuildMessage(pmstruc* pm, message::GwMessage* msg, uint32_t main);

// 1 when Trash holds a file of this message's hash ("*.<hash>.eml"), else 0.
int32_t IsDuplicate(pmstruc* pm);

// Takes the hash of an earlier sent message out of a notification text and
// confirms that message's ticket in the store (szTicketHash).
void PassHashDown(pmstruc* pm, uint32_t length, const char* text);

// Copies what msg lacks from the outer message: the sender, each of the To,
// Cc and Bcc lists that is empty (all of its mailboxes, into the list of
// the same name), the subject, and the date when msg_has_date is false.
// Always 0.
int32_t SetAddresses(const mime::MimeEntity& outer, message::GwMessage* msg, bool msg_has_date);

// A notification attachment: a name that begins with "SLNNOTIF.TXT" or
// with the windows-1251 result file name, in any case.
bool IsNotificationName(std::string_view name);

}  // namespace stz::incoming
