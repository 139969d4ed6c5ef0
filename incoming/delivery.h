// Delivery of a received message to the gateway store: as records between
// SGW_store_bd_init and SGW_store_bd_flush (database mode), or as one
// SGW_FILE_EXT per attachment (file mode). Fills the record fields that the
// received-mail log, the store and the report read. Runs on the incoming
// worker's thread, over its own record and message.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "pipeline/pmstruc.h"

namespace stz::incoming {

constexpr int32_t kStatusStoreBusy = static_cast<int32_t>(0xE0020045);  // store could not take it now
constexpr int32_t kStatusAllocation = static_cast<int32_t>(0xE0020008);
// The stop counter rose while the store was waited for: nothing delivered,
// the queue file stays in In for the next run.
constexpr int32_t kStatusStopped = static_cast<int32_t>(0x800703E3);
// Not negative: the store already holds this delivery (an earlier run was
// interrupted before the queue file reached Trash); nothing was delivered
// again, and no report is due.
constexpr int32_t kDeliveredBefore = 1;

// Attempts of a delivery that the store could not take, and the wait
// between two of them.
constexpr int kStoreAttempts = 10;
constexpr uint32_t kStoreRetrySeconds = 30;

// Sender name, type and native address, and subject (KOI8-R converted).
void FillMainPmstrucFields(pmstruc* pm, const message::GwMessage* msg);

// One database-mode delivery, init to flush. kStatusStoreBusy when opening
// or committing failed (worth another attempt); a refused record gives
// 0xE0030001 and nothing is committed.
int32_t Mes2Bd(pmstruc* pm, const message::GwMessage* msg);
// The message-level records: flags, recipients, sender, subject, dates,
// hash, body.
int32_t MainMes2Bd(pmstruc* pm, const message::GwMessage* msg);
// One GGG_RECIPIENT per recipient, To, then Cc, then Bcc.
int32_t SGW_GetRecipients(pmstruc* pm, const message::GwMessage* msg, GGG_RECORD* record);
// The attachments of msg and of its embedded messages, in either mode.
int32_t Mes2Files(pmstruc* pm, const message::GwMessage* msg, uint32_t level);
// One attachment, listed in pszAttNames and stored in either mode.
int32_t SaveAtt2File(pmstruc* pm, const message::GwAttachment* att, uint32_t level);

// Delivers msg (pm->pMessage) in the store's mode, remembered under
// pm->szDeliveryKey when that is set: kDeliveredBefore without delivering
// when the store already knows the key (in file mode the files that an
// interrupted delivery of the key left are removed first). A store that cannot take it is
// tried kStoreAttempts times, kStoreRetrySeconds apart (kStatusStopped when
// the stop counter rises meanwhile). A negative lDeliveryStatus becomes the
// status.
int32_t DeliverMessage(pmstruc* pm, message::GwMessage* msg);

// The delivery key of a queue file whose message has no hash of its own:
// the SHA-256 of its bytes, used for nothing else.
void SetFileDeliveryKey(pmstruc* pm, const void* data, uint32_t size);

// Frees pszAttNames and clears it and cbAttNames.
void ResetAttNames(pmstruc* pm);

}  // namespace stz::incoming
