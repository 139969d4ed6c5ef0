/*
 * Splits one event-log line into its fields, and collects the last lines of the whole log that a
 * filter accepts. A deque serves as a sliding window, so at most count lines are held while the
 * file is scanned.
 */
#include "tools/zudovi/event_log.h"

#include <cstdio>
#include <deque>

#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"

namespace zudovi_tool {

bool ParseEventLine(const std::string& line, EventFields* out) {
  constexpr size_t kTimeLength = 19;
  if (line.size() <= kTimeLength) return false;
  unsigned pid = 0, cat = 0;
  unsigned long long tid = 0;
  char id[9] = {};
  int used = 0;
  // The scan must fill all four fields, and the ID must be exactly eight uppercase hex digits; %n
  // records where the ID ends, counted from the end of the time.
  if (std::sscanf(line.c_str() + kTimeLength, " pid %u tid %llu cat %u %8[0-9A-F]%n", &pid, &tid, &cat, id, &used) !=
          4 ||
      std::string(id).size() != 8)
    return false;
  out->time = line.substr(0, kTimeLength);
  out->pid = pid;
  out->id = id;
  size_t text = kTimeLength + static_cast<size_t>(used);
  // Only one separating space is dropped, so the text keeps any further leading blanks.
  if (text < line.size() && line[text] == ' ') ++text;
  out->text = line.substr(text);
  return true;
}

uint32_t LastEventLines(size_t count, const std::function<bool(const std::string&)>& keep,
                        std::vector<std::string>* out) {
  out->clear();
  std::string text;
  const uint32_t err = stz::qncom::ReadWholeFile(stz::qncom::HomeFile("logs/events.log"), &text);
  if (err == stz::platform::kErrNotFound || err == stz::platform::kErrPathNotFound) return 0;
  if (err) return err;
  std::deque<std::string> last;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (keep && !keep(line)) continue;
    last.push_back(std::move(line));
    // Drops the oldest line once more than count are held; with count 0, every line is dropped and
    // nothing is returned.
    if (last.size() > count) last.pop_front();
  }
  out->assign(last.begin(), last.end());
  return 0;
}

}  // namespace zudovi_tool
