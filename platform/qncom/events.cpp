// Events: SLN_LogEvent and the event modes of a unit of work.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/os/env.h"
#include "platform/os/thread_end.h"
#include "platform/qncom/event_sink.h"
#include "platform/qncom/message_table.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/secrets.h"
#include "platform/qncom/state_files.h"

namespace stz::qncom {
namespace {

using platform::env;

// Bounds a unit of work that reports in a loop: the buffer is written out
// early, and texts past the limit are not recorded.
constexpr size_t kMaxPending = 1000;
constexpr size_t kMaxTexts = 1000;

uint32_t WriteLines(const std::string& lines) {
  if (lines.empty()) return 0;
  uint32_t err = EnsureHomeDir("logs");
  if (!err) err = AppendToFile(HomeFile("logs/events.log"), lines);
  if (err) {
    // The event log cannot take them: standard error is the last place
    // where they are not lost.
    std::fprintf(stderr, "stzudovi: events.log not written (error %u):\n%s", err, lines.c_str());
  }
  return err;
}

std::string EventLine(uint32_t category, uint32_t id, const std::string& text) {
  char head[96];
  std::snprintf(head, sizeof head, " pid %u tid %llu cat %u %08X ", env()->ProcessId(),
                static_cast<unsigned long long>(env()->ThreadId()), category, id);
  return UtcTimestamp(env()->NowUnix()) + head + OneLine(text) + "\n";
}

struct ThreadEvents {
  bool open = false;
  bool buffering = false;          // between mode 3 and mode 2
  std::string pending;             // lines not yet written
  size_t pending_count = 0;
  size_t pending_texts = 0;        // recorded texts of the pending lines
  std::vector<std::string> texts;  // recorded since the last mode 3
  std::vector<std::string> handed_texts;
  std::vector<SLN_EVENT_TEXT> handed;

  void Flush() {
    WriteLines(pending);
    pending.clear();
    pending_count = 0;
    pending_texts = 0;
  }
  void Close() {
    Flush();
    if (open) LeaveProcessSession();
    open = false;
    buffering = false;
    texts.clear();
    handed.clear();
    handed_texts.clear();
  }
};

// Events never die with their thread.
void EndThreadEvents(void* events) {
  auto* t = static_cast<ThreadEvents*>(events);
  try {
    t->Close();
  } catch (...) {
  }
  delete t;
}

ThreadEvents& Mine() {
  static auto* slot = new platform::ThreadEndSlot(EndThreadEvents);
  auto* t = static_cast<ThreadEvents*>(slot->Get());
  if (!t) {
    auto owned = std::make_unique<ThreadEvents>();
    slot->Set(owned.get());
    t = owned.release();
  }
  return *t;
}

}  // namespace

void WriteEventNow(uint32_t category, uint32_t id, const std::vector<SlnInsertion>& ins) {
  WriteLines(EventLine(category, id, MaskSecrets(FormatEventText(id, ins))));
}

void OpenThreadSession(const char* profile) {
  ThreadEvents& t = Mine();
  if (!t.open) JoinProcessSession(profile);
  t.open = true;
}

void CloseThreadSession() { Mine().Close(); }

bool ThreadSessionOpen() { return Mine().open; }

void ResetEventsForTesting() {
  ThreadEvents& t = Mine();
  t.pending.clear();
  t.pending_count = t.pending_texts = 0;
  CloseThreadSession();
}

}  // namespace stz::qncom

using stz::qncom::Mine;

std::string SlnInsertion::Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}


void SLN_LogEventV(uint32_t category, uint32_t id, const std::vector<SlnInsertion>& ins) {
  try {
    using namespace stz::qncom;
    std::string text = MaskSecrets(FormatEventText(id, ins));
    std::string line = EventLine(category, id, text);
    ThreadEvents& t = Mine();
    if (!t.open) {
      WriteLines(line);
      return;
    }
    char tag[16];
    std::snprintf(tag, sizeof tag, "[%08X] ", id);
    bool recorded = t.texts.size() < kMaxTexts;
    if (recorded) t.texts.push_back(tag + OneLine(text) + "\r\n");
    if (!t.buffering) {
      WriteLines(line);
      return;
    }
    t.pending += line;
    ++t.pending_count;
    if (recorded) ++t.pending_texts;
    if (t.pending_count >= kMaxPending) t.Flush();
  } catch (...) {
    // Reporting must never fail the caller.
  }
}

void SLN_SetEventMode(uint32_t mode) {
  try {
    stz::qncom::ThreadEvents& t = Mine();
    switch (mode) {
      case 3:  // a unit of work begins: what earlier units recorded is no longer theirs
        t.Flush();
        t.texts.clear();
        t.buffering = true;
        break;
      case 2:  // the unit ends
        t.Flush();
        t.buffering = false;
        break;
      case 1:  // a failed attempt is retried: forget what it reported
        t.texts.resize(t.texts.size() - std::min(t.pending_texts, t.texts.size()));
        t.pending.clear();
        t.pending_count = 0;
        t.pending_texts = 0;
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void SLN_FlushEvents(uint32_t, uint32_t) {
  try {
    Mine().Flush();
  } catch (...) {
  }
}

uint32_t SLN_GetEventTexts(uint32_t kind, uint32_t, uint32_t, uint32_t* count,
                           SLN_EVENT_TEXT** entries) {
  if (!count || !entries || kind != 2) return stz::platform::kErrInvalidParameter;
  try {
    stz::qncom::ThreadEvents& t = Mine();
    t.handed_texts = t.texts;
    t.handed.clear();
    for (const std::string& s : t.handed_texts) t.handed.push_back(SLN_EVENT_TEXT{0, s.c_str()});
    *count = static_cast<uint32_t>(t.handed.size());
    *entries = t.handed.empty() ? nullptr : t.handed.data();
    return 0;
  } catch (...) {
    return stz::platform::kErrNotEnoughMemory;
  }
}
