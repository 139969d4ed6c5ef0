// Loading the gateway's settings into the process-wide GwParams, creating
// the queue folders, writing connector identities back, and the per-message
// flag sets.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/env.h"
#include "platform/os/no_case.h"
#include "platform/os/path.h"
#include "platform/qncom/dlog.h"
#include "stzudovi.h"
#include "zudovi/config.h"
#include "zudovi/export_guard.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz {
namespace {

// Not yet loaded means all zero: empty strings, null pointers and zero counts.
GwParams g_params;  // zero at load; guarded by the library lock

// The name under which load failures are reported and the exit line is logged.
constexpr const char* kLoad = "ZUDOVI_ConfigLoadParams";
// Caps the additional addresses read from smtp_total at 9, so orig_addr holds at most 10 entries.
constexpr uint32_t kMaxOrigAddrs = 10;     // "my_email" + 9 additional
// Loading cuts EXrfc822AddrNum down to this many addresses.
constexpr uint32_t kMaxRfc822Addrs = 10;

// Both helpers read from the application's configuration handle, which is the fallback in
// ReadUserThenApp.
uint32_t ReadDword(const char* name, uint32_t* out) { return SLN_ConfReadDWORD(Config(), name, out); }

uint32_t ReadString(const char* name, char* out, uint32_t size) {
  return SLN_ConfReadString(Config(), name, out, size);
}

// Reads a DWORD with a default; prints the console line when the default is used.
uint32_t ReadDwordDefault(const char* name, uint32_t def, const char* console_line) {
  uint32_t value = def;
  // On failure, value is set back to def, whatever the failed read left in it; the console line
  // gets def as its one argument.
  if (ReadDword(name, &value) != 0) {
    value = def;
    if (console_line) Console(console_line, def);
  }
  return value;
}

// The registry path of the configuration root, with its fallback.
std::string RootPath() {
  char root[260] = {};
  // A failed read or an empty root both fall back to kDefaultRootPath.
  if (SLN_ConfGetRootPath(root) != 0 || !root[0]) {
    Console("Error getting configuration root string.\n");
    return kDefaultRootPath;
  }
  return root;
}

// Reads a string first from the current user's part, then from the
// application's configuration.
uint32_t ReadUserThenApp(const std::string& root, const char* name, char* out, uint32_t size) {
  // The user's value wins; the application's value is read only when that read fails, and its
  // status is returned.
  if (SLN_ConfGetString(root.c_str(), name, out, size, kHiveUser) == 0) return 0;
  return ReadString(name, out, size);
}

uint32_t ReadUserThenAppDword(const std::string& root, const char* name, uint32_t* out) {
  if (SLN_ConfGetDWORD(root.c_str(), name, out, kHiveUser) == 0) return 0;
  return ReadDword(name, out);
}

// Fails a required value: event with the text, load ends with a failure.
int32_t Required(uint32_t status, const char* text) {
  ReportText(text);
  // A zero status still fails the load: it becomes kStatusWords, so a required value never yields
  // 0 here.
  return status ? static_cast<int32_t>(status) : kStatusWords;
}

// Creates dir (one level) unless it exists; 0 or the error.
uint32_t EnsureDir(const std::string& dir) {
  if (platform::env()->DirExists(dir)) return 0;
  // Only the last level is made, with mode 0700; already-exists, as when another process creates
  // it first, counts as success.
  uint32_t err = platform::env()->CreateDir(dir, 0700);
  return err == platform::kErrAlreadyExists ? 0 : err;
}

bool EndsWithSlash(const char* s) {
  size_t n = std::strlen(s);
  // An empty string gives false.
  return n && platform::IsPathSeparator(s[n - 1]);
}

// Forms base + name + '/', creates it and stores it in dst.
int32_t MakeQueueFolder(char (&dst)[260], const char* base, const char* name, const char* label) {
  std::string path = std::string(base) + name;
  // A 258-byte path passes and becomes 259 bytes with the separator, plus its terminator; a
  // 259-byte path fails with kErrFilenameTooLong before anything is made.
  uint32_t err = path.size() + 1 < sizeof dst ? EnsureDir(path) : platform::kErrFilenameTooLong;
  if (err != 0) {
    ReportFailure(err, label, kLoad);
    return kStatusFailed;
  }
  path += platform::kPathSeparator;
  CopyText(dst, path.c_str());
  // The label without its "CreateDirectory:" prefix is logged, e.g. "in" for "CreateDirectory:in",
  // so every label passed must start with that prefix.
  dlog("%s: %s", label + std::strlen("CreateDirectory:"), dst);
  return 0;
}

int32_t LoadSmtp(ZUDOVI_SP_SERVER& sp, const std::string& root) {
  // INITtimeout defaults to 15 seconds, the SMTP port to 25 and, below, the POP3 port to 110.
  sp.timeout = ReadDwordDefault("INITtimeout", 15, "Using default timeout %d sec.\n");
  dlog("conn_info.sp_server.timeout: %u", sp.timeout);
  // A missing certificate is only noted, and the load goes on.
  if (ReadString("INITcert_name", sp.cert_name, sizeof sp.cert_name) != 0)
    Console("No client certificate configured.\n");
  uint32_t st = ReadString("SMTPserver", sp.smtp_server, sizeof sp.smtp_server);
  if (st != 0) return Required(st, "Can't get smtp server ip or fqdn");
  dlog("conn_info.sp_server.smtp_server: %s", sp.smtp_server);
  sp.smtp_port = ReadDwordDefault("SMTPport", 25, "Using default SMTP port %d.\n");
  sp.smtp_use_tls = ReadDwordDefault("SMTPusetls", 0, "Using default SMTP TLS setting %d.\n");
  sp.smtp_auth = ReadDwordDefault("SMTPauth", 0, "Using default SMTP auth setting %d.\n");
  dlog("conn_info.sp_server.smtp_port: %d", sp.smtp_port);
  st = ReadString("my_email", sp.orig_addr[0].addr, sizeof sp.orig_addr[0].addr);
  if (st != 0) return Required(st, "Can't get smtp return address");
  dlog("conn_info.sp_server.orig_addr[0]: %s", sp.orig_addr[0].addr);

  // Additional originator addresses: <root>\smtp_ holds the count, its
  // subkeys 0, 1, ... one address each. None configured is normal.
  std::string key = root + "\\smtp_";
  uint32_t total = 0;
  // smtp_total is read from the machine hive; when it is absent, my_email is the only originator.
  if (SLN_ConfGetDWORD(key.c_str(), "smtp_total", &total, kHiveMachine) != 0) {
    sp.orig_count = 1;
    Console("No additional smtp addresses configured.\n");
  } else {
    // Example: smtp_total 12 is cut to 9, which gives orig_count 10, with addresses 1 to 9 taken
    // from subkeys 0 to 8.
    if (total > kMaxOrigAddrs - 1) {
      dlog("smtp_total %u cut to %u", total, kMaxOrigAddrs - 1);
      total = kMaxOrigAddrs - 1;
    }
    sp.orig_count = total + 1;
    for (uint32_t i = 0; i < total; ++i) {
      std::string sub = key + "\\" + std::to_string(i);
      char* dst = sp.orig_addr[i + 1].addr;
      // Subkey i fills orig_addr[i + 1], because slot 0 holds my_email; any unreadable subkey
      // fails the whole load.
      st = SLN_ConfGetString(sub.c_str(), "smtp_", dst, sizeof sp.orig_addr[0].addr, kHiveMachine);
      if (st != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Can't get additional originator address #%u", i);
        return Required(st, text);
      }
      dlog("conn_info.sp_server.orig_addr[%u]: %s", i + 1, dst);
    }
  }

  st = ReadString("POP3server", sp.pop3_server, sizeof sp.pop3_server);
  if (st != 0) return Required(st, "Can't get pop3 server ip or fqdn");
  sp.pop3_port = ReadDwordDefault("POP3port", 110, "Using default POP3 port %d.\n");
  sp.pop3_use_tls = ReadDwordDefault("POP3usetls", 0, "Using default POP3 TLS setting %d.\n");
  st = ReadString("POP3mailbox", sp.pop3_mailbox, sizeof sp.pop3_mailbox);
  if (st != 0) return Required(st, "Can't get username (mailbox name)");
  // Without POP3dn, the display name is the mailbox up to its '@', so "user@host" gives "user".
  if (ReadString("POP3dn", sp.pop3_dn, sizeof sp.pop3_dn) != 0) {
    Console("Getting display name from mailbox name.\n");
    CopyText(sp.pop3_dn, sp.pop3_mailbox);
    if (char* at = std::strchr(sp.pop3_dn, '@')) *at = '\0';
  }
  dlog("conn_info.sp_server.pop3_server: %s; mailbox: %s; dn: %s", sp.pop3_server, sp.pop3_mailbox,
       sp.pop3_dn);
  // The password has its own read call rather than ReadString.
  st = SLN_ConfReadPassword(Config(), "POP3password", sp.pop3_password, sizeof sp.pop3_password);
  if (st != 0) return Required(st, "Can't get password for mailbox access");
  return 0;
}

int32_t LoadExchange(GwParams& p, const std::string& root, const char* program) {
  ZUDOVI_EX_SERVER& ex = p.conn_info.server.ex_server;
  // Running as spoolsvc relaxes this loader: failed reads of the address count or of single
  // addresses are logged but leave the status at 0.
  bool spoolsvc = program && EqualsNoCase(program, "spoolsvc");
  // A missing password leaves the field empty instead of failing the load.
  if (ReadString("Password", ex.password, sizeof ex.password) != 0) ex.password[0] = '\0';
  // conn_name points into the same GwParams record, at its own connection name.
  ex.conn_name = p.conn_info.name;
  if (ReadUserThenApp(root, "EXDN", ex.ex_dn, sizeof ex.ex_dn) != 0)
    Console("Can't get display name (Exchange).\n");
  dlog("ex_server.ex_dn: %s", ex.ex_dn);
  if (ReadUserThenApp(root, "EXAddr", ex.ex_addr, sizeof ex.ex_addr) != 0) {
    // The hint about running spoolsvc -debug is left out when the program is spoolsvc itself.
    const char* hint = spoolsvc ? "" : " Run 'spoolsvc -debug' first!";
    dlog("Can't get exchange email.%s", hint);
    // With echo on, the message goes to the console; otherwise, outside spoolsvc, only the hint is
    // logged as an info event.
    if (EchoOn())
      ConsolePrint("Can't get exchange email.%s\n", hint);
    else if (!spoolsvc)
      SLN_LogEvent(1, kEventInfoWords, hint);
  }
  dlog("ex_server.ex_addr: %s", ex.ex_addr);
  int32_t status = 0;
  // Starts from the count already in the record, so a failed read keeps it, and the addresses
  // below are still read up to that count.
  uint32_t count = ex.rfc822_count;
  uint32_t st = ReadUserThenAppDword(root, "EXrfc822AddrNum", &count);
  if (st != 0) {
    Console("Can't get total number of rfc822 addresses\n");
    if (!spoolsvc) status = static_cast<int32_t>(st);
  } else {
    if (count > kMaxRfc822Addrs) {
      dlog("EXrfc822AddrNum %u cut to %u", count, kMaxRfc822Addrs);
      count = kMaxRfc822Addrs;
    }
    ex.rfc822_count = count;
  }
  // The second bound keeps the loop inside rfc822addr even when a kept count exceeds 10.
  for (uint32_t i = 0; i < ex.rfc822_count && i < kMaxRfc822Addrs; ++i) {
    char name[64];
    // The names run EXrfc822Addr_0, EXrfc822Addr_1, and so on.
    std::snprintf(name, sizeof name, "%s_%u", "EXrfc822Addr", i);
    st = ReadUserThenApp(root, name, ex.rfc822addr[i].addr, sizeof ex.rfc822addr[i].addr);
    if (st != 0) {
      Console("Can't get rfc822 address #%u\n", i);
      dlog("Can't get rfc822 address #%u", i);
      // A later failure overwrites the status of an earlier one, while a success leaves the status
      // unchanged.
      if (!spoolsvc) status = static_cast<int32_t>(st);
    } else {
      dlog("ex_server.rfc822addr[%u].addr: %s", i, ex.rfc822addr[i].addr);
    }
  }
  return status;
}

int32_t LoadNotes(GwParams& p, const std::string& root) {
  ZUDOVI_LN_SERVER& ln = p.conn_info.server.ln_server;
  // location_name points into the record's connection name, which ZUDOVI_ConfigFindLocation
  // compares against.
  ln.location_name = p.conn_info.name;
  // The connector writes its identity into the current user's part; the
  // machine's configuration serves when it has none there.
  if (ReadUserThenApp(root, "LNDN", ln.ln_dn, sizeof ln.ln_dn) != 0)
    Console("Can't get display name (Lotus)\n");
  if (ReadUserThenApp(root, "LNAddr", ln.ln_addr, sizeof ln.ln_addr) != 0) Console("Can't get lotus email\n");
  uint32_t st = ReadUserThenApp(root, "LNrfc822Addr", ln.rfc822_addr, sizeof ln.rfc822_addr);
  if (st != 0) Console("Can't get rfc 822 email\n");
  dlog("ln_server.ln_dn: %s; ln_addr: %s; rfc822_addr: %s", ln.ln_dn, ln.ln_addr, ln.rfc822_addr);
  // Only the LNrfc822Addr status is returned; the display name and the Lotus address are optional.
  return static_cast<int32_t>(st);
}

int32_t LoadQueue(GwParams& p) {
  ZUDOVI_SP_SERVER& sp = p.conn_info.server.sp_server;
  // A queue connection reuses the POP3 fields: dn holds WSMQdn, mailbox holds the queue and server
  // holds the manager.
  uint32_t st = ReadString("WSMQdn", sp.pop3_dn, sizeof sp.pop3_dn);
  if (st != 0) return Required(st, "Can't get local queue manager name");
  st = ReadString("WSMQqueue", sp.pop3_mailbox, sizeof sp.pop3_mailbox);
  if (st != 0) return Required(st, "Can't get local queue name");
  st = ReadString("WSMQmanager", sp.pop3_server, sizeof sp.pop3_server);
  if (st != 0) return Required(st, "Can't get local queue manager name");
  sp.orig_count = 1;
  // Builds the originator as queue@manager, e.g. "Q1@QM1"; a longer result is cut to the field's
  // size and the cut is only logged.
  const int written = std::snprintf(sp.orig_addr[0].addr, sizeof sp.orig_addr[0].addr, "%s@%s", sp.pop3_mailbox,
                                    sp.pop3_server);
  if (written >= static_cast<int>(sizeof sp.orig_addr[0].addr)) dlog("conn_info.sp_server.orig_addr[0] cut to its size");
  dlog("conn_info.sp_server.orig_addr[0]: %s", sp.orig_addr[0].addr);
  uint32_t flags = 0;
  st = ReadDword("OutputMessageFlags", &flags);
  if (st != 0) flags = 0;
  // Only bit 0x40000 of the flags is kept; when it is set, an extended address file is required.
  p.queue_output_flags = flags & 0x40000;
  if (st != 0) return static_cast<int32_t>(st);
  if (!(p.queue_output_flags & 0x40000)) return 0;
  char path[260] = {};
  // 259 leaves the last byte of path for the terminator.
  st = ReadString("ExtendedAddressFilePath", path, 259);
  if (st != 0 || !path[0]) return Required(st, "Can't get extaddr filepath");
  // The path must name an existing file; the zero status becomes kStatusWords in Required.
  if (!platform::env()->FileExists(path)) return Required(0, "Invalid extaddr filepath");
  CopyText(p.ext_addr_file, path);
  return 0;
}

int32_t LoadParams(const char* program) {
  GwParams& p = g_params;
  InitDebugLog(program);

  uint32_t limit = ReadDwordDefault("INITmsg_size_limit", 20, "Using default message size limit %d Mb.\n");
  // Converts megabytes to bytes: the default 20 gives 20971520.
  p.msg_size_limit = limit * 1048576u;
  dlog("msg_size_limit: %d", p.msg_size_limit);
  uint32_t delay = 0;
  if (ReadDword("DelayOnSend", &delay) == 0)
    Console("delay_on_send is set to %d sec.\n", delay);
  else
    delay = 0;
  p.delay_on_send = delay;
  p.odbc_flags = ReadDwordDefault("GWODBCFlags", 0, nullptr);
  Console("odbc_flags = %d.\n", p.odbc_flags);
  uint32_t main_flags = ReadDwordDefault("MainFlags", 0, "Using default cluster mode setting %d.\n");
  // Only bit 0 of MainFlags selects cluster mode.
  p.cluster_mode = main_flags & 1;
  dlog("cluster_mode: %d", p.cluster_mode);

  // Mail root: the configured folder, else the user's home folder.
  char root[260] = {};
  // 250 leaves room for the separator that is appended below.
  if (ReadString("INITmail_root", root, 250) != 0 || !root[0]) {
    std::string home;
    if (!platform::env()->GetEnv(platform::kHomeVariable, &home) || home.empty()) {
      ReportText("Can't get root folder for local mailbox");
      return kStatusWords;
    }
    // The home folder is cut to 259 bytes so that it fits in root.
    std::snprintf(root, 259, "%s", home.c_str());
  }
  Console("Using %s as the root folder.\n", root);
  const std::string root_dir = platform::WithoutSeparator(root);
  if (uint32_t err = EnsureDir(root_dir); err != 0) {
    // In cluster mode, a root that cannot be made ends the load with success, before the queue
    // folders and the connection are read.
    if (p.cluster_mode) return 0;  // the root may live on another node's disk
    ReportFailure(err, "CreateDirectory: mail root", kLoad);
    ReportText(root);
    return kStatusFailed;
  }
  // Appends the separator so that folder names join directly, e.g. "/srv/mail" becomes
  // "/srv/mail/" where '/' is the separator.
  if (!EndsWithSlash(root)) {
    size_t n = std::strlen(root);
    // n + 1 must stay below the size of mail_root so that the added separator and the terminator
    // both fit.
    if (n + 1 >= sizeof p.mail_root) {
      ReportFailure(platform::kErrFilenameTooLong, "CreateDirectory: mail root", kLoad);
      return kStatusFailed;
    }
    root[n] = platform::kPathSeparator;
    root[n + 1] = '\0';
  }
  CopyText(p.mail_root, root);
  dlog("mail_root: %s", p.mail_root);

  int32_t st;
  // Order matters: In/Bad and Out/Bad are built from mail_in and mail_out, which must be set
  // first; the first failure stops the load.
  if ((st = MakeQueueFolder(p.mail_in, p.mail_root, "In", "CreateDirectory:in")) != 0) return st;
  if ((st = MakeQueueFolder(p.mail_in_bad, p.mail_in, "Bad", "CreateDirectory:in_bad")) != 0) return st;
  if ((st = MakeQueueFolder(p.mail_out, p.mail_root, "Out", "CreateDirectory:out")) != 0) return st;
  if ((st = MakeQueueFolder(p.mail_out_bad, p.mail_out, "Bad", "CreateDirectory:out_bad")) != 0) return st;
  if ((st = MakeQueueFolder(p.mail_trash, p.mail_root, "Trash", "CreateDirectory:trash")) != 0) return st;
  if ((st = MakeQueueFolder(p.mail_sent, p.mail_root, "Sent", "CreateDirectory:sent")) != 0) return st;

  ZUDOVI_CONN_INFO& ci = p.conn_info;
  uint32_t type = 0;
  // ConnType indexes the two tables below, so any value above 4 is refused.
  if (ReadDword("ConnType", &type) != 0 || type > 4) {
    ReportText("Can't get connection type");
    return kStatusWords;
  }
  // Types 3 and 4 are queue connections whose type is still SMTP; the subtype chooses the loader.
  // Example: type 4 gives type SMTP and subtype WSMQC, which LoadQueue loads.
  static const char* const kTypes[] = {"SMTP", "EX", "NOTES", "SMTP", "SMTP"};
  static const char* const kSubtypes[] = {"SMTP", "EX", "NOTES", "WSMQS", "WSMQC"};
  ci.conn_type = type;
  CopyText(ci.type, kTypes[type]);
  CopyText(ci.subtype, kSubtypes[type]);
  dlog("conn_info.type: %s", ci.type);
  dlog("conn_info.subtype: %s", ci.subtype);
  // The return identity is read only for type 1 (EX), and each missing part is only noted.
  if (type == 1) {
    if (ReadString("ReturnDN", ci.return_dn, sizeof ci.return_dn) != 0) Console("Can't get return display name.\n");
    if (ReadDword("ReturnAddrType", &ci.return_type) != 0) Console("Can't get return address type.\n");
    if (ReadString("ReturnAddr", ci.return_email, sizeof ci.return_email) != 0) Console("Can't get return email.\n");
  }
  // ConnName is required, because the Exchange and Notes loaders point into it.
  uint32_t rs = ReadString("ConnName", ci.name, sizeof ci.name);
  if (rs != 0) return Required(rs, "Can't get connection name");
  dlog("conn_info.name: %s", ci.name);
  ci.connflags = ReadDwordDefault("GwConnFlags", 0, "Using default connection flags setting %d.\n");

  // The subtype, not the type, chooses the loader, and the loader's status becomes the status of
  // the whole load.
  std::string root_path = RootPath();
  if (std::strcmp(ci.subtype, "SMTP") == 0) return LoadSmtp(ci.server.sp_server, root_path);
  if (std::strcmp(ci.subtype, "EX") == 0) return LoadExchange(p, root_path, program);
  if (std::strcmp(ci.subtype, "NOTES") == 0) return LoadNotes(p, root_path);
  if (std::strncmp(ci.subtype, "WSMQ", 4) == 0) return LoadQueue(p);
  ReportText(ci.type);
  ReportText("Unknown address type");
  return kStatusWords;
}

// Writes one string value into the current user's part, then into the
// application's configuration.
void WriteIdentity(const std::string& root, const char* name, const char* value, uint32_t* user_err,
                   uint32_t* app_err) {
  *user_err = SLN_ConfSetString(root.c_str(), name, value, kHiveUser);
  *app_err = SLN_ConfWriteString(Config(), name, value);
}

}  // namespace

GwParams ConfigSnapshot() {
  // The lock is recursive, so this can be called while the same thread already holds it.
  std::lock_guard<std::recursive_mutex> lock(LibraryLock());
  return g_params;
}

// Returns the live record without taking the lock; the caller must handle any locking itself.
GwParams& ParamsForTesting() { return g_params; }

void ForgetParams() {
  std::lock_guard<std::recursive_mutex> lock(LibraryLock());
  // Zeroing also empties the subtype and nulls the pointers, so ZUDOVI_ConfigFindLocation then
  // returns 0.
  std::memset(&g_params, 0, sizeof g_params);
}

}  // namespace stz

using stz::g_params;

extern "C" {

int32_t ZUDOVI_ConfigLoadParams(char* program) {
  // Guarded is given kLoad and kStatusFailed; the exit line is logged whatever status comes back.
  const int32_t status = stz::Guarded(stz::kLoad, stz::kStatusFailed, [&] {
    std::lock_guard<std::recursive_mutex> lock(stz::LibraryLock());
    return stz::LoadParams(program);
  });
  dlog("%s: Exit", stz::kLoad);
  return status;
}

void ZUDOVI_ConfigGetParams(GwParams* out) {
  // A null out is ignored.
  if (!out) return;
  *out = stz::ConfigSnapshot();
}

void ZUDOVI_ConfigSetExconn(const GwParams* params) {
  if (!params) return;
  // Writes the caller's Exchange identity, not the loaded one, into both the user part and the
  // application configuration; g_params is left unchanged.
  stz::GuardedVoid("ZUDOVI_ConfigSetExconn", [&] {
    std::lock_guard<std::recursive_mutex> lock(stz::LibraryLock());
    std::string root = stz::RootPath();
    const ZUDOVI_EX_SERVER& ex = params->conn_info.server.ex_server;
    uint32_t user_err, app_err;
    stz::WriteIdentity(root, "EXDN", ex.ex_dn, &user_err, &app_err);
    // A failure in the user part is only logged, while a failure in the application configuration
    // also goes to the console.
    if (user_err) dlog("Can't set exchange DN in CURRENT_USER. Error: %d", user_err);
    if (app_err) {
      dlog("Can't set display name %s in LOCAL_MACHINE; Error: 0x%X", ex.ex_dn, app_err);
      stz::Console("Can't set display name %s in LOCAL_MACHINE; Error: 0x%X\n", ex.ex_dn, app_err);
    }
    stz::WriteIdentity(root, "EXAddr", ex.ex_addr, &user_err, &app_err);
    if (user_err) dlog("Can't set exchange email in CURRENT_USER. Error: %d", user_err);
    if (app_err) {
      dlog("Can't set exchange email in LOCAL_MACHINE");
      stz::Console("Can't set exchange email in LOCAL_MACHINE\n");
    }
    // The count written is capped at 10, the same limit the load applies, and only that many
    // addresses are written.
    uint32_t count = ex.rfc822_count > 10 ? 10 : ex.rfc822_count;
    if (SLN_ConfSetDWORD(root.c_str(), "EXrfc822AddrNum", count, kHiveUser) != 0)
      dlog("Can't set total number of rfc822 addresses in CURRENT_USER.");
    if (SLN_ConfWriteDWORD(stz::Config(), "EXrfc822AddrNum", count) != 0) {
      dlog("Can't set total number of rfc822 addresses in LOCAL_MACHINE");
      stz::Console("Can't set total number of rfc822 addresses in LOCAL_MACHINE\n");
    }
    for (uint32_t i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s_%u", "EXrfc822Addr", i);
      char addr[260];
      // %.259s bounds the copy, so addr always ends in a terminator even if the source field does
      // not.
      std::snprintf(addr, sizeof addr, "%.259s", ex.rfc822addr[i].addr);
      stz::WriteIdentity(root, name, addr, &user_err, &app_err);
      if (user_err) dlog("Can't set rfc822 address #%u (%s) in CURRENT_USER", i, addr);
      if (app_err) {
        dlog("Can't set rfc822 address #%u (%s) in LOCAL_MACHINE", i, addr);
        stz::Console("Can't set rfc822 address #%u (%s) in LOCAL_MACHINE\n", i, addr);
      }
    }
  });
}

void ZUDOVI_ConfigSetLnconn(const ZUDOVI_LOTUS_BLOCK* block) {
  if (!block) return;
  stz::GuardedVoid("ZUDOVI_ConfigSetLnconn", [&] {
    std::lock_guard<std::recursive_mutex> lock(stz::LibraryLock());
    ZUDOVI_LN_SERVER& ln = g_params.conn_info.server.ln_server;
    // The caller's block is copied byte for byte over the record's Notes layout, taking the size
    // of that layout.
    std::memcpy(&ln, block, sizeof ln);
    // The location name always points into our own record, never into the caller's.
    ln.location_name = g_params.conn_info.name;
    // Makes each copied string end within its field before it is written out.
    ln.ln_dn[sizeof ln.ln_dn - 1] = ln.ln_addr[sizeof ln.ln_addr - 1] = ln.rfc822_addr[sizeof ln.rfc822_addr - 1] = 0;
    std::string root = stz::RootPath();
    // Only the user part is written here, and LoadNotes reads that part first.
    if (uint32_t rc = SLN_ConfSetString(root.c_str(), "LNDN", ln.ln_dn, kHiveUser); rc != 0)
      stz::Console("Can't set display name %s; Error: 0x%X\n", ln.ln_dn, rc);
    if (SLN_ConfSetString(root.c_str(), "LNAddr", ln.ln_addr, kHiveUser) != 0) stz::Console("Can't set lotus email\n");
    if (SLN_ConfSetString(root.c_str(), "LNrfc822Addr", ln.rfc822_addr, kHiveUser) != 0)
      stz::Console("Can't set rfc 822 email\n");
  });
}

int32_t ZUDOVI_ConfigFindLocation(const char* location, ZUDOVI_LOTUS_BLOCK* out) {
  // Null arguments count as not found.
  if (!location || !out) return 0;
  std::lock_guard<std::recursive_mutex> lock(stz::LibraryLock());
  // Only a Notes connection has a location; other layouts hold no pointer there.
  if (std::strcmp(g_params.conn_info.subtype, "NOTES") != 0) return 0;
  const ZUDOVI_LN_SERVER& ln = g_params.conn_info.server.ln_server;
  // The match ignores case; a null location_name, as after ForgetParams, never matches.
  if (!ln.location_name || !stz::EqualsNoCase(location, ln.location_name)) return 0;
  // The copy's location_name still points into the record's connection name.
  std::memcpy(out, &ln, sizeof *out);
  // Returns 1 when found and 0 otherwise.
  return 1;
}

}  // extern "C"
