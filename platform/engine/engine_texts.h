// Readable windows-1251 texts the engine writes: the header lines of a
// delivery report and the outcome of a decode. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/item_stream.h"

namespace stz::engine {

// "dd.mm.yyyy hh:mm:ss" of a FILETIME; "?" when it is out of range.
std::string FormatFileTime(uint64_t filetime);

// One report line for a From, To, Cc, Bcc, Subject or Date item, CR LF
// ended; empty for other kinds.
std::string ReportLine(const StreamItem& item);

enum class DecodeOutcome { kVerified, kUnsigned, kBadSignature, kUntrustedSigner, kBadFormat, kNotForUs, kInternal };

struct DecodeFacts {
  DecodeOutcome outcome = DecodeOutcome::kInternal;
  bool encrypted = false;
  std::string signer;       // subject and e-mail of the signer, windows-1251
  uint64_t date = 0;        // MHD_DATE of the main message, 0 when unknown
};

// The result text: who signed, the message date, the outcome.
std::string DecodeResultText(const DecodeFacts& facts);

}  // namespace stz::engine
