#include "incoming/in_dir_queue.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "incoming/delivery.h"
#include "incoming/inbox_entry.h"
#include "incoming/queue_filing.h"
#include "pipeline/caught_exception.h"
#include "pipeline/engine_context.h"
#include "pipeline/periodic_checks.h"
#include "pipeline/worker_start.h"
#include "platform/os/env.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "platform/store/store_api.h"
#include "zudovi/config.h"
#include "zudovi/export_guard.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/services.h"

namespace stz::incoming {
namespace {

using pipeline::EngineContext;
using platform::env;

constexpr const char* kWorker = "InDirQueue";
constexpr const char* kSpoolService = "SLNSPOOLSVC";
constexpr uint32_t kEventSpoolRestarted = 0x60020042;
// Reads of a file that keeps growing after the folder was listed.
constexpr int kReadRounds = 3;

// A queue file whose move failed. It is not processed again (that is
// done, a delivery included): only the move is tried again, once per pass
// that finds In otherwise empty, until it succeeds or the file is gone.
struct Unfiled {
  FilingPlace place;
  std::string hash;
};
using UnfiledFiles = std::map<std::string, Unfiled>;

struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
using ReadBuffer = std::unique_ptr<char, FreeDeleter>;

// A queue file's name, as the Windows search for "*.eml" takes it: without
// regard to case.
bool IsQueueFileName(std::string_view name) {
  constexpr std::string_view kExtension = ".eml";
  return name.size() >= kExtension.size() && EqualsNoCase(name.substr(name.size() - kExtension.size()), kExtension);
}

// The first queue file of folder that is not waiting for its move.
bool FindQueueFile(const char* folder, const UnfiledFiles& unfiled, platform::DirEntry* found) {
  std::vector<std::string> names;
  if (env()->ListNames(folder, "*", &names) != 0) return false;
  const std::string base = folder;
  for (const std::string& name : names) {
    if (!IsQueueFileName(name) || unfiled.count(name) != 0) continue;
    if (env()->Stat(base + name, found) != 0 || found->is_dir) continue;  // gone meanwhile, or a folder
    return true;
  }
  return false;
}

// Reads the whole file; a file that grew since it was listed is read again
// with the size the reader reports. Failures are reported.
int32_t ReadQueueFile(const std::string& path, uint32_t listed_size, ReadBuffer* buffer, uint32_t* size) {
  uint32_t capacity = listed_size;
  int32_t status = kStatusNoMemory;
  for (int round = 0; round < kReadRounds; ++round) {
    buffer->reset(static_cast<char*>(std::malloc(capacity != 0 ? capacity : 1)));
    if (!*buffer) {
      ReportFailure(static_cast<uint32_t>(kStatusNoMemory), "malloc", kWorker);
      return kStatusNoMemory;
    }
    dlog("Before ZUDOVI_ReadFile (file size: %ld)", static_cast<long>(capacity));
    *size = capacity;
    status = ReadFile(path.c_str(), size, buffer->get());
    dlog("After ZUDOVI_ReadFile");
    if (status != kStatusNoMemory || *size <= capacity) break;
    capacity = *size;
  }
  if (status != 0) ReportFailure(static_cast<uint32_t>(status), "ZUDOVI_ReadFile", kWorker);
  return status;
}

// Read and process one queue file; the status that decides its place.
int32_t ProcessQueueFile(pmstruc* pm, const std::string& path, uint32_t listed_size) {
  int32_t status = 0;
  try {
    ReadBuffer buffer;
    uint32_t size = 0;
    status = ReadQueueFile(path, listed_size, &buffer, &size);
    if (status != 0) return status;
    status = ProcessInboxEntry(pm, buffer.get(), size);
  } catch (...) {
    // The entry catches its own; what is left failed around it (the read).
    char what[512];
    status = pipeline::CaughtStatus(what, sizeof what);
    ReportText(what);
    SLN_FlushEvents(0, 1);
  }
  if (status < 0 && status != kStatusStopped) {
    ReportFailure(static_cast<uint32_t>(status), "ZUDOVI_ProcessInboxEntry", kWorker);
    ReportText(path.c_str());
  }
  return status;
}

void RetryUnfiled(const GwParams& params, UnfiledFiles* unfiled) {
  for (auto it = unfiled->begin(); it != unfiled->end();) {
    const bool gone = !env()->FileExists(params.mail_in + it->first);
    if (gone || FileQueueFile(params, it->first, it->second.place, it->second.hash.c_str(), 1) == 0)
      it = unfiled->erase(it);
    else
      ++it;
  }
}

// The connection tests stay unanswered: the transport is given a fresh start.
void RestartSpoolService() {
  StopService(kSpoolService);
  StartService(kSpoolService);
  SLN_LogEvent(1, kEventSpoolRestarted);
  SLN_FlushEvents(0, 1);
  LowerUnansweredTests();
}

void Idle() {
  const uint32_t wait = GetTimeout("InTimeCheck");
  if (pipeline::CheckIdleTimeLimit() != 0) RestartSpoolService();
  PauseSeconds(wait);
}

void Pass(EngineContext* ctx, UnfiledFiles* unfiled) {
  auto pm = std::make_unique<pmstruc>();
  pm->hEngine = ctx->engine;
  pm->pStore = &ctx->store;
  if (SGW_is_bd(&ctx->store) != 0 && ServiceIsAlive(kSpoolService) != 0) SGW_input_life_signal(&ctx->store);
  pm->params = ConfigSnapshot();
  pipeline::PeriodicCrlUpdate(pm->hEngine);

  platform::DirEntry found;
  if (!FindQueueFile(pm->params.mail_in, *unfiled, &found)) {
    RetryUnfiled(pm->params, unfiled);
    Idle();
    return;
  }
  ClearUnansweredTests();
  const std::string path = pm->params.mail_in + found.name;
  const uint32_t size = static_cast<uint32_t>(found.size);
  ConsoleFileAction("Found file", (path + ",Size:" + std::to_string(static_cast<int32_t>(size))).c_str());

  const int32_t status = ProcessQueueFile(pm.get(), path, size);
  const FilingPlace place = PlaceFor(status);
  if (FileQueueFile(pm->params, found.name, place, pm->szFileHash, kTrashAttempts) != 0)
    (*unfiled)[found.name] = Unfiled{place, pm->szFileHash};
  SLN_SetEventMode(2);
  SLN_FlushEvents(0, 1);
}

}  // namespace

void InDirQueue() {
  dlog("%s: Enter", kWorker);
  EngineContext ctx;
  pipeline::OpenEngineContext(&ctx, kWorker);
  if (ctx.engine == 0) {
    dlog("%s: Init error", kWorker);
  } else {
    CountThreadStarted();
    Console("Entered %s\n", kWorker);
    UnfiledFiles unfiled;
    while (ReadStop() == 0) {
      // What escapes a pass is its bookkeeping running out of memory: the
      // next pass, a second later, tries again.
      if (Guarded(kWorker, 0, [&] { Pass(&ctx, &unfiled); return 1; }) == 0) PauseSeconds(1);
    }
    RaiseStop();  // the end of this worker also ends the others
    dlog("%s: Exit", kWorker);
  }
  pipeline::CloseEngineContext(&ctx);
}

int32_t StartInDir(uint32_t* thread) { return pipeline::StartWorker(InDirQueue, "ZUDOVI_StartInDir", thread); }

}  // namespace stz::incoming
