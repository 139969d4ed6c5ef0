// Where a queue file of In goes once it was processed: Trash under a name
// that carries its message hash (the duplicate memory and the cleanup read
// those names), In/Bad under its own name, or nowhere (it stays in In for
// the next run). A file is never deleted, and never replaces another one.
// Runs on the incoming worker's thread.
#pragma once

#include <cstdint>
#include <string>

#include "stzudovi.h"

namespace stz::incoming {

enum class FilingPlace { kTrash, kBad, kStay };

// Not negative: Trash; kStatusStopped: stays; any other negative: In/Bad.
FilingPlace PlaceFor(int32_t status);

// The name in Trash of a queue file: found cut at its first '.', then
// ".<counter>" when counter is not 0, ".<hash>" when hash is a usable
// message hash, ".eml". "A.B.eml" with hash H: "A.H.eml", "A.1.H.eml", ...
std::string TrashName(const std::string& found, const char* hash, uint32_t counter);
// The name in In/Bad: found itself, or with ".<counter>" before ".eml".
std::string BadName(const std::string& found, uint32_t counter);

// Moves params.mail_in + found to its place under the first free name
// (durably: both folders reach the disk). A Trash move that fails for
// another reason is tried up to `attempts` times, kTrashRetrySeconds apart,
// ending early at a stop. 0, or the system error of the last attempt
// (reported with the target's path). Nothing is done for kStay.
constexpr uint32_t kTrashAttempts = 10;
constexpr uint32_t kTrashRetrySeconds = 6;
uint32_t FileQueueFile(const GwParams& params, const std::string& found, FilingPlace place, const char* hash,
                       uint32_t attempts);

}  // namespace stz::incoming
