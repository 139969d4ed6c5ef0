// zudovi store enqueue|list|show: queue a message as a connector does, and
// look into the gateway store.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/crypto/digest.h"
#include "platform/os/codepage.h"
#include "platform/os/no_case.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_database.h"
#include "platform/store/store_records.h"
#include "platform/store/store_settings.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"

namespace zudovi_tool {
namespace {

using stz::platform::Cp1251ToUtf8;
using stz::platform::Utf8ToCp1251;
using namespace stz::store;

// The configuration session the store's settings are read through.
class ConfigSession {
 public:
  // Holds the configuration session for the scope of one command; each command creates it only
  // after its arguments have been checked.
  ConfigSession() { QN_Initialize("stelvin-gw", 0x30001); }
  ~ConfigSession() { QN_Uninitialize(); }
};

// Only '/' separates folders here: a/b/c.txt gives c.txt, and a path without a slash is returned
// whole.
std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when text is well-formed UTF-8 (plain ASCII included).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx none, 110xxxxx one, 1110xxxx
    // two, 11110xxx three. Any other byte, including a stray continuation byte, gets 9 and fails.
    size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : 9;
    // A sequence cut off by the end fails: for a final byte C3, i+1 equals the size.
    if (n == 9 || i + n >= text.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2) return false;
    // For C3 A9, n is 1, A9 begins with bits 10, and i moves on by two.
    i += n + 1;
  }
  return true;
}

// "addr" or "addr:TYPE" with TYPE one of EX, NOTES, SMTP.
StoreAddress ParseRecipient(const std::string& arg) {
  // The last colon splits off the type, matched without case, so a@b:ex gives EX. With an unknown
  // type or no colon, the whole argument, colon included, is an SMTP address.
  size_t colon = arg.rfind(':');
  if (colon != std::string::npos) {
    std::string type = arg.substr(colon + 1);
    for (const char* known : {"EX", "NOTES", "SMTP"})
      if (stz::EqualsNoCase(type, known)) return {known, Utf8ToCp1251(arg.substr(0, colon))};
  }
  return {"SMTP", Utf8ToCp1251(arg)};
}

// Formats seconds since the epoch as UTC; when gmtime_r fails the text is "?".
std::string TimeText(int64_t t) {
  time_t tt = static_cast<time_t>(t);
  struct tm tm_utc;
  char buf[32] = "?";
  if (gmtime_r(&tt, &tm_utc)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm_utc);
  return buf;
}

std::unique_ptr<StoreDatabase> OpenStore() {
  std::string error;
  auto db = StoreDatabase::Open(StoreDatabasePath(), &error);
  // Returns null after printing the path and the error, so callers only need to return 1.
  if (!db) std::fprintf(stderr, "zudovi: cannot open the store %s: %s\n", StoreDatabasePath().c_str(), error.c_str());
  return db;
}

constexpr const char* kEnqueueUsage =
    "--from ADDR [--from-type T] --to ADDR[:TYPE] ... [--subject S] [--body-file F] [--attach F ...] "
    "[--sign] [--encrypt] [--smime] [--opaque]";

// Usage errors give kBadUsage, failures to read a file or to queue give 1, and success prints the
// new id.
int Enqueue(const std::vector<std::string>& args) {
  OutgoingMessage m;
  // The sender type is SMTP unless --from-type is given.
  m.from.type = "SMTP";
  bool have_from = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option's value is never empty nor another option: "--to --sign"
    // must not queue a message for "--sign".
    const bool has_value = i + 1 < args.size() && !args[i + 1].empty() && args[i + 1].rfind("--", 0) != 0;
    if (a == "--from" && has_value) {
      m.from.addr = Utf8ToCp1251(args[++i]);
      have_from = true;
    } else if (a == "--from-type" && has_value) {
      m.from.type = args[++i];
    } else if (a == "--to" && has_value) {
      m.recipients.push_back(ParseRecipient(args[++i]));
    } else if (a == "--subject" && has_value) {
      m.subject = Utf8ToCp1251(args[++i]);
    } else if (a == "--body-file" && has_value) {
      if (!ReadWholeFile(args[++i], &m.body)) return 1;
      // A text written on this system is UTF-8; one already in windows-1251 is kept.
      if (IsUtf8(m.body)) m.body = Utf8ToCp1251(m.body);
    } else if (a == "--attach" && has_value) {
      StoreAttachment att;
      // The attachment keeps only the file's base name; the full path is used to read it.
      att.name = Utf8ToCp1251(BaseName(args[++i]));
      if (!ReadWholeFile(args[i], &att.content)) return 1;
      m.attachments.push_back(std::move(att));
    } else if (a == "--sign") {
      // Flags accumulate, so repeating one changes nothing.
      m.flags |= kSgwSign;
    } else if (a == "--encrypt") {
      m.flags |= kSgwEncrypt;
    } else if (a == "--smime") {
      m.flags |= kSgwLibrarySmime;
    } else if (a == "--opaque") {
      m.flags |= kSgwOpaque;
    } else {
      return kBadUsage;
    }
  }
  // A sender and at least one recipient are needed. "--to :EX" leaves an empty address and is
  // refused just below.
  if (!have_from || m.recipients.empty()) return kBadUsage;
  for (const StoreAddress& r : m.recipients) {
    if (r.addr.empty()) {
      std::fprintf(stderr, "zudovi: a recipient without an address\n");
      return kBadUsage;
    }
  }
  ConfigSession session;
  auto db = OpenStore();
  if (!db) return 1;
  int64_t id = 0;
  if (!db->Enqueue(m, &id)) {
    std::fprintf(stderr, "zudovi: the message was not queued: %s\n", db->LastError().c_str());
    return 1;
  }
  std::printf("queued %lld\n", static_cast<long long>(id));
  return 0;
}

int List(const std::vector<std::string>& args) {
  // With no word the outbox is listed. Received ids print with an R in front, the form that Show
  // accepts.
  StoreTable table = StoreTable::kOutbox;
  const char* prefix = "";
  if (args.size() > 1 || (args.size() == 1 && args[0] != "outbox" && args[0] != "sent" && args[0] != "received"))
    return kBadUsage;
  if (!args.empty() && args[0] == "sent") table = StoreTable::kSent;
  if (!args.empty() && args[0] == "received") {
    table = StoreTable::kReceived;
    prefix = "R";
  }
  ConfigSession session;
  auto db = OpenStore();
  if (!db) return 1;
  std::vector<EntrySummary> entries;
  if (!db->List(table, &entries)) {
    std::fprintf(stderr, "zudovi: %s\n", db->LastError().c_str());
    return 1;
  }
  for (const EntrySummary& e : entries)
    std::printf("%s%lld  %s UTC  %-14s  %s  %s\n", prefix, static_cast<long long>(e.id), TimeText(e.time).c_str(),
                e.state.c_str(), Cp1251ToUtf8(e.from).c_str(), Cp1251ToUtf8(e.subject).c_str());
  return 0;
}

void PrintAddress(const char* label, const StoreAddress& a) {
  std::printf("%s: %s (%s)\n", label, Cp1251ToUtf8(a.addr).c_str(), a.type.c_str());
}

// The digest lets a caller compare the stored bytes with what was sent. A
// delivery report's text is what the peer verified, so it is shown whole.
void PrintAttachments(const std::vector<StoreAttachment>& atts) {
  for (const StoreAttachment& a : atts) {
    std::printf("Attachment: %s, %zu bytes, flags 0x%X, SHA-256 %s\n", Cp1251ToUtf8(a.name).c_str(), a.content.size(),
                a.flags, stz::crypto::Sha256Hex(a.content).c_str());
    // A delivery report's text is printed with carriage returns removed and a final newline added
    // when it is missing.
    if (a.flags & kGggNotification) {
      std::string text = Cp1251ToUtf8(a.content);
      std::erase(text, '\r');
      std::printf("%s%s", text.c_str(), text.empty() || text.back() == '\n' ? "" : "\n");
    }
  }
}

int Show(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) return kBadUsage;
  // A leading R or r selects the received table. The rest must be a positive decimal with nothing
  // after it, so "R", "0", "-5" or "12x" give exit code 2.
  bool received = args[0][0] == 'R' || args[0][0] == 'r';
  char* end = nullptr;
  long long id = std::strtoll(args[0].c_str() + (received ? 1 : 0), &end, 10);
  if (!end || *end != '\0' || id <= 0) {
    std::fprintf(stderr, "zudovi: not an entry id: %s\n", args[0].c_str());
    return 2;
  }
  ConfigSession session;
  auto db = OpenStore();
  if (!db) return 1;
  if (received) {
    ReceivedMessage m;
    if (!db->LoadReceived(id, &m)) {
      std::fprintf(stderr, "zudovi: no received message R%lld\n", id);
      return 1;
    }
    std::printf("Flags: 0x%X\nHash: %s\n", m.flags, m.hash.c_str());
    PrintAddress("From", m.from);
    for (const StoreAddress& r : m.recipients) PrintAddress("To", r);
    std::printf("Subject: %s\n", m.subject ? Cp1251ToUtf8(*m.subject).c_str() : "(none)");
    // Both dates are printed as raw hexadecimal values.
    std::printf("Send date: 0x%llX\nReceive date: 0x%llX\n", static_cast<unsigned long long>(m.send_date),
                static_cast<unsigned long long>(m.receive_date));
    PrintAttachments(m.attachments);
    std::printf("\n%s\n", m.body ? Cp1251ToUtf8(*m.body).c_str() : "");
    return 0;
  }
  OutgoingMessage m;
  SentState state;
  if (!db->LoadOutgoing(id, &m, &state)) {
    std::fprintf(stderr, "zudovi: no message %lld\n", id);
    return 1;
  }
  if (state.sent) {
    static const char* const kOutcomes[] = {"sent", "refused or failed", "engine failure"};
    // The outcome indexes kOutcomes; a value of 3 or more prints "unknown".
    std::printf("State: %s at %s UTC\nHash: %s\n", state.outcome < 3 ? kOutcomes[state.outcome] : "unknown",
                TimeText(state.sent_at).c_str(), state.hash.c_str());
    // A ticket time of zero prints no ticket line.
    if (state.ticket_at) std::printf("Ticket: %s UTC\n", TimeText(state.ticket_at).c_str());
  } else {
    std::printf("State: waiting in the outbox\n");
  }
  std::printf("Flags: 0x%X\n", m.flags);
  PrintAddress("From", m.from);
  for (const StoreAddress& r : m.recipients) PrintAddress("To", r);
  std::printf("Subject: %s\n", m.subject ? Cp1251ToUtf8(*m.subject).c_str() : "(none)");
  PrintAttachments(m.attachments);
  // The body of an outgoing message is always printed, while its subject shows "(none)" when
  // absent.
  std::printf("\n%s\n", Cp1251ToUtf8(m.body).c_str());
  return 0;
}

// The three store subcommands are registered under two-word names.
const ZudoviCommand kEnqueue("store enqueue", kEnqueueUsage, Enqueue);
const ZudoviCommand kList("store list", "[outbox|sent|received]", List);
const ZudoviCommand kShow("store show", "ID|R<ID>", Show);

}  // namespace
}  // namespace zudovi_tool
