// The engine context of a queue worker's thread: its session with the
// configuration service, its secure message engine handle and the store's
// fetch state. On the worker's stack; one thread.
#pragma once

#include <cstdint>

#include "platform/store/store_records.h"

namespace stz::pipeline {

struct EngineContext {
  char name[64];          // "OutDirQueue" or "InDirQueue", for events and traces
  uint64_t engine;        // 0 = not open
  SGW_CONTEXT store;
  uint32_t store_ready;   // 1 once SGW_init_get_files succeeded
};

// Opens the thread's configuration session, the engine and the store under
// the library lock. On failure (reported) the engine handle stays 0 and the
// stop counter is raised: a worker that cannot start stops the library.
void OpenEngineContext(EngineContext* ctx, const char* name);
// Ends the session; when the engine was open, closes store and engine and
// counts the worker's thread as ended.
void CloseEngineContext(EngineContext* ctx);

}  // namespace stz::pipeline
