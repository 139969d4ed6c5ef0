/*
 * Opens and closes the engine context of one worker thread. OpenEngineContext resets the record
 * and starts the service thread. Under the library lock it then brings up, in order, the library,
 * an engine context, its certificate layer and the store's fetch state. If a later step fails, the
 * steps already done are undone and the stop counter is raised. CloseEngineContext undoes the same
 * steps in reverse, and only when an engine handle was recorded.
 */
#include "pipeline/engine_context.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/engine/engine_api.h"
#include "platform/qncom/dlog.h"
#include "platform/store/store_api.h"
#include "zudovi/frame.h"

namespace stz::pipeline {

void OpenEngineContext(EngineContext* ctx, const char* name) {
  Console("Entered %s initialization\n", name);
  dlog("Entered %s initialization", name);
  // snprintf cuts a name longer than 63 characters and always ends it with a terminator.
  std::snprintf(ctx->name, sizeof ctx->name, "%s", name);
  ctx->engine = 0;
  std::memset(&ctx->store, 0, sizeof ctx->store);
  ctx->store_ready = 0;
  BeginServiceThread();

  std::lock_guard<std::recursive_mutex> lock(LibraryLock());
  // When a stop is already raised, the context stays with engine 0 and nothing is opened or
  // reported.
  if (ReadStop() != 0) return;
  uint64_t handle = 0;
  const char* failed = nullptr;
  if (MHA_init_minimal() != 0) {
    failed = "MHA_init_minimal";
  } else {
    dlog("Enter MHA_create_context");
    if (MHA_create_context(&handle) != 0) {
      failed = "MHA_create_context";
    } else {
      dlog("Enter MHA_vcert_init");
      if (MHA_vcert_init(handle) != 0) {
        failed = "MHA_vcert_init";
        // The engine context already exists at this point, so it is closed here. Setting failed
        // sends the case on to the common report below.
        MHA_close_context(handle);
      } else {
        dlog("Enter SGW_init_get_files");
        if (SGW_init_get_files(&ctx->store) != 0) {
          // A store failure reports the store's own status and logs an event. It then closes the
          // certificate layer and the context in the reverse of their opening. It returns directly
          // rather than through the generic report below.
          ReportFailure(static_cast<uint32_t>(InitStatus()), "SGW_init_get_files", ctx->name);
          SLN_LogEvent(1, 0xE0020009u);
          MHA_vcert_final(handle);
          MHA_close_context(handle);
          RaiseStop();
          return;
        }
      }
    }
  }
  if (failed) {
    ReportFailure(0xFFFFFFFFu, failed, ctx->name);
    RaiseStop();
    return;
  }
  // The handle is recorded only after every step has succeeded, so the engine != 0 test in
  // CloseEngineContext means the engine was fully opened.
  ctx->engine = handle;
  ctx->store_ready = 1;
  dlog("Exit %s initialization", name);
}

void CloseEngineContext(EngineContext* ctx) {
  EndServiceThread();
  // After a failed or stopped open the engine is 0: nothing is closed, and the thread is not
  // counted as ended.
  if (ctx->engine != 0) {
    std::lock_guard<std::recursive_mutex> lock(LibraryLock());
    if (ctx->store_ready == 1) {
      dlog("SGW_deinit_get_files");
      SGW_deinit_get_files(&ctx->store);
    }
    dlog("MHA_vcert_final");
    MHA_vcert_final(ctx->engine);
    dlog("MHA_close_context");
    MHA_close_context(ctx->engine);
    CountThreadEnded();
  }
  Console("Exiting %s\n", ctx->name);
}

}  // namespace stz::pipeline
