// Records exchanged with the gateway store. Plain data, laid out byte for
// byte as the store's callers expect (64-bit pointers, little-endian);
// callers zero-fill them before use. Texts are NUL-terminated windows-1251.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zudovi/protection_flags.h"

// Fetch state of one worker; the caller zero-fills it and never reads it.
struct SGW_CONTEXT {
  alignas(8) uint8_t opaque[320];
};

// One attachment of a queued message.
struct SGW_ATTACH {
  const char* pContent;
  uint32_t cbContent;
  uint32_t reserved0;
  const char* pszFileName;
  uint8_t reserved1[24];
};

// One recipient: address type ("EX", "NOTES", "SMTP") and address.
struct SGW_RECIPIENT {
  const char* pszType;
  const char* pszAddr;
};

// Outgoing message flags.
constexpr uint32_t kSgwEncrypt = stz::kFlagEncrypt;
constexpr uint32_t kSgwSign = stz::kFlagSign;
constexpr uint32_t kSgwLibrarySmime = stz::kFlagLibrarySmime;
constexpr uint32_t kSgwOpaque = stz::kFlagOpaque;

// A queued message as SGW_get_files hands it out. Everything it points to
// belongs to the store until SGW_free_files; only pszSubject may be edited
// in place (same length or shorter).
struct SGW_FILES {
  SGW_ATTACH* pAttachments;
  uint32_t cAttachments;
  uint32_t reserved0;
  SGW_RECIPIENT* pRecipients;
  uint32_t cRecipients;
  uint32_t reserved1;
  char* pszSubject;  // may be null
  const char* pBody;
  uint32_t cbBody;
  uint32_t reserved2;
  uint32_t dwFlags;
  uint32_t reserved3;
  const char* pszFromType;
  const char* pszFromAddr;
  // The store's own tail: the entry id and the block that owns the data.
  uint64_t qwStoreId;
  void* pStoreBlock;
  uint8_t reserved4[16];
};

// Kinds of GGG_RECORD.
constexpr uint32_t GGG_FLAG = 1;
constexpr uint32_t GGG_SUBJECT = 2;
constexpr uint32_t GGG_BODY = 3;
constexpr uint32_t GGG_FROM = 4;
constexpr uint32_t GGG_HASH = 5;
constexpr uint32_t GGG_SEND_DATE = 6;
constexpr uint32_t GGG_RECEIVE_DATE = 7;
constexpr uint32_t GGG_RECIPIENT = 8;
constexpr uint32_t GGG_ATTACHMENT = 9;
// The key (pszHash, cbHash) under which the store remembers that this
// message was delivered, committed with it; at most one per message.
constexpr uint32_t GGG_DELIVERY_KEY = 10;

// Flag word of GGG_FLAG / GGG_ATTACHMENT and flags of SGW_FILE_EXT.
constexpr uint32_t kGggEncrypted = stz::kFlagEncrypt;
constexpr uint32_t kGggSigned = stz::kFlagSign;
constexpr uint32_t kGggNotification = stz::kFlagNotification;
constexpr uint32_t kGggProtectedContent = 0x8;  // SGW_FILE_EXT only

// One record of a received message; only the fields of its kind count.
struct GGG_RECORD {
  uint32_t kind;
  uint32_t dwFlags;
  const char* pszSubject;
  const char* pData;
  uint32_t cbData;
  uint32_t reserved0;
  union {
    const char* pszFromType;
    const char* pszFileName;  // GGG_ATTACHMENT
  };
  const char* pszFromAddr;
  const char* pszHash;  // GGG_HASH, GGG_DELIVERY_KEY
  uint32_t cbHash;
  uint32_t reserved1;
  uint64_t tSendDate;
  uint64_t tReceiveDate;
  const char* pszRcptType;
  const char* pszRcptAddr;
  uint8_t reserved2[48];
};

// One attachment of a received message in file mode.
struct SGW_FILE_EXT {
  const char* pContent;
  uint32_t cbContent;
  uint32_t reserved0;
  const char* pszFileName;
  // The message's delivery key (see SGW_store_file_begin), or null.
  const char* pszDeliveryKey;
  uint8_t reserved1[16];
  const char* pszFromType;
  const char* pszFromAddr;
  uint32_t dwFlags;
  uint32_t reserved2;
  SGW_RECIPIENT* pRecipients;
  uint32_t cRecipients;
  uint32_t reserved3;
};

static_assert(sizeof(SGW_CONTEXT) == 320);

static_assert(sizeof(SGW_ATTACH) == 48);
static_assert(offsetof(SGW_ATTACH, pContent) == 0);
static_assert(offsetof(SGW_ATTACH, cbContent) == 8);
static_assert(offsetof(SGW_ATTACH, pszFileName) == 16);

static_assert(sizeof(SGW_RECIPIENT) == 16);
static_assert(offsetof(SGW_RECIPIENT, pszType) == 0);
static_assert(offsetof(SGW_RECIPIENT, pszAddr) == 8);

static_assert(sizeof(SGW_FILES) == 112);
static_assert(offsetof(SGW_FILES, pAttachments) == 0);
static_assert(offsetof(SGW_FILES, cAttachments) == 8);
static_assert(offsetof(SGW_FILES, pRecipients) == 16);
static_assert(offsetof(SGW_FILES, cRecipients) == 24);
static_assert(offsetof(SGW_FILES, pszSubject) == 32);
static_assert(offsetof(SGW_FILES, pBody) == 40);
static_assert(offsetof(SGW_FILES, cbBody) == 48);
static_assert(offsetof(SGW_FILES, dwFlags) == 56);
static_assert(offsetof(SGW_FILES, pszFromType) == 64);
static_assert(offsetof(SGW_FILES, pszFromAddr) == 72);

static_assert(sizeof(GGG_RECORD) == 144);
static_assert(offsetof(GGG_RECORD, kind) == 0);
static_assert(offsetof(GGG_RECORD, dwFlags) == 4);
static_assert(offsetof(GGG_RECORD, pszSubject) == 8);
static_assert(offsetof(GGG_RECORD, pData) == 16);
static_assert(offsetof(GGG_RECORD, cbData) == 24);
static_assert(offsetof(GGG_RECORD, pszFromType) == 32);
static_assert(offsetof(GGG_RECORD, pszFileName) == 32);
static_assert(offsetof(GGG_RECORD, pszFromAddr) == 40);
static_assert(offsetof(GGG_RECORD, pszHash) == 48);
static_assert(offsetof(GGG_RECORD, cbHash) == 56);
static_assert(offsetof(GGG_RECORD, tSendDate) == 64);
static_assert(offsetof(GGG_RECORD, tReceiveDate) == 72);
static_assert(offsetof(GGG_RECORD, pszRcptType) == 80);
static_assert(offsetof(GGG_RECORD, pszRcptAddr) == 88);

static_assert(sizeof(SGW_FILE_EXT) == 88);
static_assert(offsetof(SGW_FILE_EXT, pContent) == 0);
static_assert(offsetof(SGW_FILE_EXT, cbContent) == 8);
static_assert(offsetof(SGW_FILE_EXT, pszFileName) == 16);
static_assert(offsetof(SGW_FILE_EXT, pszDeliveryKey) == 24);
static_assert(offsetof(SGW_FILE_EXT, pszFromType) == 48);
static_assert(offsetof(SGW_FILE_EXT, pszFromAddr) == 56);
static_assert(offsetof(SGW_FILE_EXT, dwFlags) == 64);
static_assert(offsetof(SGW_FILE_EXT, pRecipients) == 72);
static_assert(offsetof(SGW_FILE_EXT, cRecipients) == 80);
