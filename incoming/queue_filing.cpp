/*
 * Moves a processed queue file out of In by renaming it without ever replacing a file. PlaceFor
 * picks the place from the status, and TrashName or BadName gives the candidate name for each
 * counter. MoveUnderFreeName then tries counters from 0 until a rename does not collide. A move
 * whose source has vanished meanwhile counts as done.
 */
#include "incoming/queue_filing.h"

#include "incoming/delivery.h"
#include "pipeline/message_hash.h"
#include "platform/os/env.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using platform::env;
using platform::kErrAlreadyExists;

constexpr const char* kRoutine = "InDirQueue";
// Names tried in one folder before giving up: far beyond any real collision.
constexpr uint32_t kMaxCounter = 9999;

// Counter 0 adds nothing, so the first try is the plain name; counter 3 gives ".3".
std::string Counter(uint32_t counter) { return counter == 0 ? "" : "." + std::to_string(counter); }

// One rename under the first free name that name(counter) gives.
template <class NameOf>
uint32_t MoveUnderFreeName(const std::string& from, const char* folder, NameOf name_of, std::string* target) {
  uint32_t err = kErrAlreadyExists;
  // Stops at the first result that is not a name collision and returns it. After collisions on all
  // counters 0 to 9999, the collision error comes back and *target holds the last name tried.
  for (uint32_t counter = 0; counter <= kMaxCounter && err == kErrAlreadyExists; ++counter) {
    *target = folder + name_of(counter);
    err = env()->RenameNoReplace(from, *target);
  }
  return err;
}

void ReportMoveFailure(uint32_t err, const std::string& target) {
  SLN_LogEvent(1, err);
  ReportFailure(err, "MoveFile", kRoutine);
  ReportText(target.c_str());
}

}  // namespace

FilingPlace PlaceFor(int32_t status) {
  if (status >= 0) return FilingPlace::kTrash;
  return status == kStatusStopped ? FilingPlace::kStay : FilingPlace::kBad;
}

std::string TrashName(const std::string& found, const char* hash, uint32_t counter) {
  // "A.B.eml" with counter 2 and hash H becomes "A.2.H.eml"; a hash that AcceptableHash rejects is
  // left out, giving "A.2.eml".
  std::string name = found.substr(0, found.find('.')) + Counter(counter);
  if (hash && pipeline::AcceptableHash(hash)) name += std::string(".") + hash;
  return name + ".eml";
}

std::string BadName(const std::string& found, uint32_t counter) {
  if (counter == 0) return found;
  // The last four characters are taken as the extension without checking them: "X.eml" with
  // counter 1 becomes "X.1.eml". A name shorter than four characters gets the counter at its end.
  const size_t ext = found.size() >= 4 ? found.size() - 4 : found.size();  // ".eml" in the case it came in
  return found.substr(0, ext) + Counter(counter) + found.substr(ext);
}

uint32_t FileQueueFile(const GwParams& params, const std::string& found, FilingPlace place, const char* hash,
                       uint32_t attempts) {
  if (place == FilingPlace::kStay) return 0;
  const std::string from = params.mail_in + found;
  std::string target;
  uint32_t err = 0;
  if (place == FilingPlace::kBad) {
    err = MoveUnderFreeName(from, params.mail_in_bad, [&](uint32_t n) { return BadName(found, n); }, &target);
  } else {
    for (uint32_t attempt = 1; attempt <= attempts; ++attempt) {
      err = MoveUnderFreeName(from, params.mail_trash, [&](uint32_t n) { return TrashName(found, hash, n); },
                              &target);
      // Each attempt restarts at counter 0. Retries end on success, on the last attempt, once the
      // source is gone, or when the pause is cut short.
      if (err == 0 || attempt == attempts || !env()->FileExists(from) || !PauseSeconds(kTrashRetrySeconds)) break;
    }
  }
  if (err != 0 && !env()->FileExists(from)) {
    // Another worker on the same folder filed it meanwhile: nothing of it is
    // left here to file or to lose.
    dlog("%s was filed by someone else", from.c_str());
    return 0;
  }
  if (err != 0) {
    ReportMoveFailure(err, target);
    return err;
  }
  dlog("%s moved to %s", from.c_str(), target.c_str());
  return 0;
}

}  // namespace stz::incoming
