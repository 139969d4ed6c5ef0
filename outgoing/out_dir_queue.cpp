#include "outgoing/out_dir_queue.h"

#include <memory>

#include "outgoing/send_letter.h"
#include "pipeline/engine_context.h"
#include "pipeline/periodic_checks.h"
#include "pipeline/worker_start.h"
#include "platform/qncom/dlog.h"
#include "platform/store/store_api.h"
#include "zudovi/config.h"
#include "zudovi/files.h"
#include "zudovi/frame.h"
#include "zudovi/services.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {
namespace {

using pipeline::CloseEngineContext;
using pipeline::EngineContext;
using pipeline::OpenEngineContext;
using pipeline::PeriodicCrlUpdate;
using pipeline::StartWorker;

constexpr const char* kWorker = "OutDirQueue";
// A connector killed while saving leaves its temporary in Out, where
// nothing else would remove it.
constexpr int64_t kStaleTemporarySeconds = 3600;

void Passes(EngineContext* ctx) {
  while (ReadStop() == 0) {
    auto pm = std::make_unique<pmstruc>();
    pm->hEngine = ctx->engine;
    pm->pStore = &ctx->store;
    if (SGW_is_bd(&ctx->store) != 0 && ServiceIsAlive("SLNSPOOLSVC") != 0) SGW_output_life_signal(&ctx->store);
    const int32_t r = PrepareOutgoingMail(pm.get());
    if (r < 0) {
      ReportFailure(static_cast<uint32_t>(r), "ZUDOVI_PrepareOutgoingMail", kWorker);
      return;
    }
    PauseSeconds(GetTimeout("OutTimeCheck"));
  }
}

}  // namespace

int32_t PrepareOutgoingMail(pmstruc* pm) {
  int32_t result = 0;
  TraceScope trace("ZUDOVI_PrepareOutgoingMail", &result);
  pm->params = ConfigSnapshot();
  PeriodicCrlUpdate(pm->hEngine);
  // The reader gives the configuration's positive error code: sending with
  // unread policy flags could let a message out unprotected.
  if (int32_t st = ReadFlagsFromReg(pm); st != 0) return result = st < 0 ? st : kStatusFailed;
  int32_t r = 0;
  do {
    pm->szHash[0] = '\0';
    r = SendLetter(pm, pm->params.mail_out, pm->pStore);
  } while (r == 0 && ReadStop() == 0);
  if (r == kSendNothingWaits) SGW_free_get_files(pm->pStore);
  return result = 0;
}

void OutDirQueue() {
  dlog("Enter %s", kWorker);
  EngineContext ctx;
  OpenEngineContext(&ctx, kWorker);
  if (ctx.engine == 0) {
    dlog("%s: Init error", kWorker);
  } else {
    CountThreadStarted();
    Console("Entered %s\n", kWorker);
    try {
      RemoveStaleSaveTemporaries(ConfigSnapshot().mail_out, kStaleTemporarySeconds);
      Passes(&ctx);
    } catch (...) {
      // Each message catches its own failures; what is left is the pass's
      // bookkeeping running out of memory.
      ReportFailure(static_cast<uint32_t>(kStatusNoMemory), "ZUDOVI_PrepareOutgoingMail", kWorker);
    }
    RaiseStop();  // the end of this worker also ends the others
  }
  CloseEngineContext(&ctx);
  dlog("Exit %s", kWorker);
}

int32_t StartOutDir(uint32_t* thread) { return StartWorker(OutDirQueue, "ZUDOVI_StartOutDir", thread); }

}  // namespace stz::outgoing
