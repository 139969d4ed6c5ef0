// Records exchanged with the secure message engine, laid out byte for byte
// as its callers expect (64-bit pointers, little-endian). Callers zero-fill
// them before use; only the fields of an item's kind carry meaning. Texts
// are NUL-terminated windows-1251 unless a length is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zudovi/protection_flags.h"

// Kinds of MHD_ITEM.
constexpr uint32_t MHD_BEGIN_MAIN_MESSAGE = 0;
constexpr uint32_t MHD_END_MAIN_MESSAGE = 1;
constexpr uint32_t MHD_BEGIN_ATTACH_MESSAGE = 2;
constexpr uint32_t MHD_END_ATTACH_MESSAGE = 3;
constexpr uint32_t MHD_BODY = 4;
constexpr uint32_t MHD_ATTACHMENT = 5;
constexpr uint32_t MHD_FROM = 6;
constexpr uint32_t MHD_TO = 7;
constexpr uint32_t MHD_CC = 8;
constexpr uint32_t MHD_BCC = 9;
constexpr uint32_t MHD_DATE = 10;
constexpr uint32_t MHD_SUBJECT = 11;
constexpr uint32_t MHD_RESERVED_12 = 12;  // never sent, skipped when received
constexpr uint32_t MHD_HTML = 13;

// Address type, display name and address of MHD_FROM/TO/CC/BCC.
struct MHD_ADDRESS {
  const char* pszType;  // "EX", "NOTES" or "SMTP"
  const char* pszName;
  const char* pszAddr;
};

struct MHD_ITEM {
  uint32_t kind;
  uint32_t reserved0;
  const char* pText;  // MHD_BODY
  uint32_t cbText;
  uint32_t dwAttOne;  // MHD_ATTACHMENT: always 1
  uint32_t dwAttAll;  // MHD_ATTACHMENT: always 0xFFFFFFFF
  uint32_t reserved1;
  const char* pszFileName;  // MHD_ATTACHMENT
  uint64_t reserved2;
  const char* pContent;  // MHD_ATTACHMENT
  uint32_t cbContent;
  uint32_t reserved3;
  MHD_ADDRESS from;
  MHD_ADDRESS to;
  MHD_ADDRESS cc;
  MHD_ADDRESS bcc;
  uint64_t ftDate;  // MHD_DATE: FILETIME, UTC
  const char* pszSubject;
  uint64_t reserved4[2];
  const char* pHtml;  // MHD_HTML
  uint32_t cbHtml;
  uint32_t reserved5;
};

// Data in and out of the engine: a container, a report text, or the
// container to decode, with the message hash the engine gives back.
struct MHA_SMIME {
  const char* pData;
  uint32_t cbData;
  uint8_t reserved0[128];
  char szHash[128];  // upper-case hex, not terminated
  uint32_t cbHash;
};

// What the result handle of MHA_decode_init points to; the engine's own.
struct MHA_RESULT {
  uint8_t reserved[104];
  const char* pszResultText;  // windows-1251: who signed, when, the outcome
};

// Mode bits of MHA_encode_init, carried in the container.
constexpr uint32_t kModeEncrypt = stz::kFlagEncrypt;
constexpr uint32_t kModeSign = stz::kFlagSign;
constexpr uint32_t kModeOutputFlag4 = 0x4;
constexpr uint32_t kModeReport = stz::kFlagReport;
constexpr uint32_t kModeAll = 0xF;

// bFlags bits that MHA_decode_init and MHA_smime_info set.
constexpr uint32_t kDecodedEncrypted = stz::kFlagEncrypt;
constexpr uint32_t kDecodedSigned = stz::kFlagSign;
constexpr uint32_t kDecodedReport = stz::kFlagReport;

static_assert(sizeof(MHD_ITEM) == 208);
static_assert(offsetof(MHD_ITEM, kind) == 0);
static_assert(offsetof(MHD_ITEM, pText) == 8);
static_assert(offsetof(MHD_ITEM, cbText) == 16);
static_assert(offsetof(MHD_ITEM, dwAttOne) == 20);
static_assert(offsetof(MHD_ITEM, dwAttAll) == 24);
static_assert(offsetof(MHD_ITEM, pszFileName) == 32);
static_assert(offsetof(MHD_ITEM, pContent) == 48);
static_assert(offsetof(MHD_ITEM, cbContent) == 56);
static_assert(offsetof(MHD_ITEM, from) == 64);
static_assert(offsetof(MHD_ITEM, from.pszName) == 72);
static_assert(offsetof(MHD_ITEM, from.pszAddr) == 80);
static_assert(offsetof(MHD_ITEM, to) == 88);
static_assert(offsetof(MHD_ITEM, cc) == 112);
static_assert(offsetof(MHD_ITEM, bcc) == 136);
static_assert(offsetof(MHD_ITEM, bcc.pszAddr) == 152);
static_assert(offsetof(MHD_ITEM, ftDate) == 160);
static_assert(offsetof(MHD_ITEM, pszSubject) == 168);
static_assert(offsetof(MHD_ITEM, pHtml) == 192);
static_assert(offsetof(MHD_ITEM, cbHtml) == 200);

static_assert(offsetof(MHA_SMIME, pData) == 0);
static_assert(offsetof(MHA_SMIME, cbData) == 8);
static_assert(offsetof(MHA_SMIME, szHash) == 140);
static_assert(offsetof(MHA_SMIME, cbHash) == 268);

static_assert(offsetof(MHA_RESULT, pszResultText) == 104);
