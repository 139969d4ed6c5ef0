/*
 * Turns an event id and its insertions into one text. Ids without the customer bit are treated as
 * system error codes and described by SystemErrorText. Ids with it are looked up in a fixed table
 * and their template filled. Customer ids missing from the table get a generic line of the hex id
 * and the joined insertions.
 */
#include "platform/qncom/message_table.h"

#include <cstdio>
#include <cstdlib>

#include "platform/os/env.h"

namespace stz::qncom {
namespace {

struct MessageText {
  uint32_t id;
  const char* text;  // %1..%9 stand for the insertions
};

// Searched in order, and the first matching id wins.
constexpr MessageText kMessages[] = {
    {0xE0020003, "The message was refused: it does not meet the protection policy."},
    {0xE0020004, "%2 failed in %3 with error %1."},
    {0xE0020006, "The received message could not be delivered."},
    {0xE0020009, "The gateway system could not be initialised."},
    {0xE002000C, "The configuration value %1 could not be read."},
    {0xE0020011, "%1"},
    {0xE0020015, "The message lacks the required encryption or signature (protection bits %1)."},
    {0xE0020017, "Malformed address: %1"},
    {0xE002001E, "The received message has no header fields."},
    {0xE0020045, "The gateway store could not take the message (status %1); it will be offered again."},
    {0xE0020046, "The address type is not allowed for this connection type."},
    {0xE0020049, "Duplicate message: one with hash %1 was already received."},
    {0x60020010, "%1"},
    {0x60020012, "The message came from %1 <%2>, subject \"%3\"."},
    {0x60020042, "The spool service was restarted."},
};

// Set in the table's ids and clear in system error codes; FormatEventText tests it first.
constexpr uint32_t kCustomerBit = 0x20000000;

// Uppercase, zero-padded to eight digits: 0x2 gives "00000002".
std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string JoinInsertions(const std::vector<SlnInsertion>& ins) {
  std::string out;
  // Three insertions give "a; b; c".
  for (size_t i = 0; i < ins.size(); ++i) out += (i ? "; " : "") + ins[i].text;
  return out;
}

// Fills %1..%9 of a template; a missing insertion shows as "(none)".
std::string Fill(const char* tmpl, const std::vector<SlnInsertion>& ins) {
  std::string out;
  for (const char* p = tmpl; *p; ++p) {
    // Only one digit is read, so "%10" is insertion 1 followed by "0", and a '%' before anything
    // else is copied as is. With "%2 failed in %3 with error %1." and insertions "0x2", "Open",
    // "Load", the result is "Open failed in Load with error 0x2.".
    if (*p == '%' && p[1] >= '1' && p[1] <= '9') {
      size_t n = static_cast<size_t>(p[1] - '1');
      out += n < ins.size() ? ins[n].text : std::string("(none)");
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// The system text of an error value given as an insertion ("0x2").
std::string ErrorValueText(const std::string& insertion) {
  char* end = nullptr;
  // Base 16 accepts an optional "0x" prefix, and the whole string must be consumed: "0x2zz" stops
  // at 'z' and gives "".
  unsigned long v = std::strtoul(insertion.c_str(), &end, 16);
  // Zero and empty input also give "", so nothing is appended.
  if (insertion.empty() || !end || *end || v == 0) return "";
  return platform::SystemErrorText(static_cast<uint32_t>(v));
}

}  // namespace

std::string FormatEventText(uint32_t id, const std::vector<SlnInsertion>& ins) {
  // Id 5 gives "System error 5 (0x00000005)", then ": " and the system text, or "." when there is
  // none.
  if (!(id & kCustomerBit)) {
    std::string text = platform::SystemErrorText(id);
    std::string out = "System error " + std::to_string(id) + " (0x" + Hex8(id) + ")";
    out += text.empty() ? "." : ": " + text;
    if (!ins.empty()) out += " " + JoinInsertions(ins);
    return out;
  }
  for (const MessageText& m : kMessages) {
    if (m.id != id) continue;
    std::string out = Fill(m.text, ins);
    // Only this id appends the system text for its first insertion.
    if (id == 0xE0020004 && !ins.empty()) {
      std::string sys = ErrorValueText(ins[0].text);
      if (!sys.empty()) out += " " + sys;
    }
    return out;
  }
  // Both top bits set gives "Error event ": 0xE0020099 gives "Error event E0020099", while
  // 0x60020099 gives "Event 60020099".
  std::string out = ((id & 0xC0000000) == 0xC0000000 ? "Error event " : "Event ") + Hex8(id);
  if (!ins.empty()) out += ": " + JoinInsertions(ins);
  return out;
}

}  // namespace stz::qncom
