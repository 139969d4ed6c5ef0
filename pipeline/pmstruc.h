// The working record of one message on its way through either pipeline.
// Owned by the worker that processes it; never shared between threads.
// Zero-fill it (pmstruc pm{};) before use.
#pragma once

#include <cstdint>

#include "message/gw_message.h"
#include "platform/store/store_records.h"
#include "stzudovi.h"
#include "zudovi/protection_flags.h"

namespace stz {

struct pmstruc {
  char szFromName[256];        // display name of the delivered message's sender
  char szFromAddr[4096];       // sender address in native form
  char szFromType[16];         // "EX", "NOTES" or "SMTP"
  char szSubject[1024];
  char szOrigName[256];        // originator as the engine reports it
  char szOrigAddr[4096];
  char szOrigType[16];
  char szLocalName[256];       // Exchange: the recipient that is the gateway's own mailbox
  char szLocalAddr[4096];
  char szLocalType[16];
  char szHash[128];            // message hash from the engine
  uint32_t dwMarks;            // 0x10: carries a delivery notification attachment
  uint32_t bFlags;             // protection requested (outgoing) or found (incoming)
  uint32_t dwContentType;      // S/MIME content code
  uint32_t dwOutputMessageFlags;
  uint32_t dwInputMessageFlags;
  uint32_t dwNotifyFlags;
  uint32_t dwArchiveFlags;
  message::GwMessage* pMessage;  // the message being delivered or reported
  uint64_t hDecodeResult;      // engine decode result, freed at the end
  uint64_t tSendDate;          // Date header as a file time
  uint64_t tReceiveDate;       // first Received stamp as a file time
  uint32_t cbAttNames;         // allocated length of pszAttNames
  char* pszAttNames;           // delivered attachment names joined by ';' (malloc)
  char szTicketHash[128];      // hash of an earlier sent message (delivery notification)
  char szResult[32];           // "OK", "Bad format", "Internal error", "Invalid signature"
  int32_t lDeliveryStatus;
  uint32_t dwStoreFlags;
  uint32_t bHasAttachments;
  GwParams params;             // configuration copy, refreshed per file
  uint64_t hEngine;            // the worker's engine context
  SGW_CONTEXT* pStore;         // the worker's store context
  uint32_t bDelivering;
  char szFileHash[128];        // copy of szHash for the trash name and duplicate test
  // What the store remembers the delivery by (the message hash, else a
  // hash of the queue file); empty: nothing is remembered.
  char szDeliveryKey[128];
};

// Outgoing bFlags bits.
constexpr uint32_t kOutEncrypt = kFlagEncrypt;
constexpr uint32_t kOutSign = kFlagSign;
constexpr uint32_t kOutLibrarySmime = kFlagLibrarySmime;
constexpr uint32_t kOutOpaque = kFlagOpaque;
// Incoming bFlags bits.
constexpr uint32_t kInEncrypted = kFlagEncrypt;
constexpr uint32_t kInSigned = kFlagSign;
constexpr uint32_t kInReportAsked = kFlagReport;
constexpr uint32_t kInBeforeDecode = 0x10;
// dwMarks bit: the message carries a delivery notification attachment.
constexpr uint32_t kMarkNotification = 0x10;

// Reads "OutputMessageFlags", "InputMessageFlags", "NotifyFlags" and
// "ArchiveFlags" into the record; the first that cannot be read ends it
// with an event and its status.
int32_t ReadFlagsFromReg(pmstruc* pm);

}  // namespace stz
