// Readable windows-1251 texts the engine writes: the header lines of a
// delivery report and the outcome of a decode. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/item_stream.h"

namespace stz::engine {

// Starts the line of a report text that names the message hash; the hash
// follows directly, up to the line end.
constexpr char kHashMarker[] =
    "\xD5\xFD\xF8-\xF4\xF3\xED\xEA\xF6\xE8\xFF \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xFF:";  // Хэш-функция сообщения:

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
  std::string hash;         // the message hash, once the container was opened
};

// The result text: who signed, the message date, the outcome, and the hash
// on a line of its own, which lets a report that carries this text confirm
// the sender's ticket.
std::string DecodeResultText(const DecodeFacts& facts);

}  // namespace stz::engine
