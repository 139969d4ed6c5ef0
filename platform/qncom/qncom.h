// The configuration and event-log service the library talks to. Here it is
// a substitute of our own: configuration in a REGEDIT4 text file under the
// state folder, events and mail logs as text files under logs/.
// All functions may be called from any thread. Status: 0 success, else a
// Windows error code (2 a value or key that does not exist, 13 a value of
// another type, 234 a buffer too small, 87 a bad argument, 6 a bad handle).
// A read that fails leaves its output untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct QnConfig;  // the application's configuration; one per process

constexpr uint32_t kHiveMachine = 0;
constexpr uint32_t kHiveUser = 1;

uint32_t QN_Initialize(const char* app, uint32_t flags);
uint32_t QN_InitializeWithProfileMT(const char* app, const char* profile, uint32_t flags);
uint32_t QN_Uninitialize();
void QN_Trace(const char* line);

// Fills buf (at least 260 bytes) with the registry path of the configuration
// root: "Software\QUENTARA\stelvin-gw-M" or, with a profile, that and "\<profile>".
uint32_t SLN_ConfGetRootPath(char* buf);
QnConfig* SLN_GetConfig(int reserved);
uint32_t CloseConfig(QnConfig* cfg);

uint32_t SLN_ConfReadDWORD(QnConfig* cfg, const char* name, uint32_t* out);
uint32_t SLN_ConfWriteDWORD(QnConfig* cfg, const char* name, uint32_t value);
uint32_t SLN_ConfReadString(QnConfig* cfg, const char* name, char* out, uint32_t size);
void SLN_ConfReadStringDefault(QnConfig* cfg, const char* name, char* out, uint32_t size,
                               const char* def);
uint32_t SLN_ConfWriteString(QnConfig* cfg, const char* name, const char* value);
uint32_t SLN_ConfReadPassword(QnConfig* cfg, const char* name, char* out, uint32_t size);

uint32_t SLN_ConfGetDWORD(const char* key, const char* name, uint32_t* out, uint32_t hive);
uint32_t SLN_ConfSetDWORD(const char* key, const char* name, uint32_t value, uint32_t hive);
uint32_t SLN_ConfGetString(const char* key, const char* name, char* out, uint32_t size,
                           uint32_t hive);
uint32_t SLN_ConfSetString(const char* key, const char* name, const char* value, uint32_t hive);

// --- events ---
// One insertion of an event: numbers print as 0x%lX, texts as they are.
struct SlnInsertion {
  SlnInsertion(uint32_t v) : text(Hex(v)) {}            // NOLINT: implicit by design
  SlnInsertion(int32_t v) : text(Hex(static_cast<uint32_t>(v))) {}  // NOLINT
  SlnInsertion(const char* s) : text(s ? s : "") {}     // NOLINT
  SlnInsertion(const std::string& s) : text(s) {}       // NOLINT
  std::string text;
  static std::string Hex(uint32_t v);
};

void SLN_LogEventV(uint32_t category, uint32_t id, const std::vector<SlnInsertion>& ins);

// Reports one event: a message id 0xE002xxxx / 0x6002xxxx with its
// insertions, or a plain Windows error code (its system text is logged).
template <class... A>
void SLN_LogEvent(uint32_t category, uint32_t id, const A&... ins) {
  SLN_LogEventV(category, id, std::vector<SlnInsertion>{SlnInsertion(ins)...});
}

// Entry handed out by SLN_GetEventTexts: the text pointer in the second 8 bytes.
struct SLN_EVENT_TEXT {
  uint64_t reserved;
  const char* text;
};
static_assert(sizeof(SLN_EVENT_TEXT) == 16);

// Hands out the texts of the events the calling thread reported since its
// last mode 3. *entries stays valid until the thread's next call to this
// function, SLN_SetEventMode(3) or QN_Uninitialize.
uint32_t SLN_GetEventTexts(uint32_t kind, uint32_t a, uint32_t b, uint32_t* count,
                           SLN_EVENT_TEXT** entries);
// 3: a unit of work begins (recorded texts are cleared); 2: it ends;
// 1: drop what the failed attempt has recorded and not yet flushed.
void SLN_SetEventMode(uint32_t mode);
// Writes out the events the calling thread has reported.
void SLN_FlushEvents(uint32_t a, uint32_t b);

// --- mail logs "slnsent" / "slnrecv" ---
struct SlnLog;
SlnLog* SLN_CreateLog(const char* name);
void SLN_CloseLog(SlnLog* log);
// Appends one line: UTC time, the status in hex, the formatted text.
// The format takes the sizes of the Windows callers: %ld and %lX are 32-bit.
uint32_t SLN_LogEvent2(const char* log, const char* log2, uint32_t kind, uint32_t status,
                       const char* format, ...);

void SLN_ConvertUnixTime(uint32_t unix_time, uint64_t* out);

// --- for the substitute's own users (tools, tests) ---
namespace stz::qncom {
// The state folder: the one given to UseHomeDir, else $STZUDOVI_HOME, else
// ~/.stzudovi; created owner-only.
std::string HomeDir();
// The state folder of this process from now on. For a service, which the
// service manager starts without the environment of whoever registered it.
void UseHomeDir(const std::string& dir);
// Path of a file or folder below the state folder, e.g. HomeFile("logs").
std::string HomeFile(const std::string& rel);
// Drops cached configuration and thread state; for tests that switch homes.
// Also forgets the process profile, the calling thread's session and its
// unwritten events, remembered secrets and the trace settings.
void ResetForTesting();
// Value names that hold secrets: never traced, printed or logged.
bool IsSecretValueName(const char* name);
}  // namespace stz::qncom
