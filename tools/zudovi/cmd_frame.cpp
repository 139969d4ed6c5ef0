// zudovi version; zudovi config show [--profile P]
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/os/codepage.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/state_files.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"

namespace zudovi_tool {
namespace {

constexpr const char* kVersion = "1.0.0";

// Takes no arguments; any argument gives the usage error.
int Version(const std::vector<std::string>& args) {
  if (!args.empty()) return kBadUsage;
  std::printf("zudovi %s (libstzudovi)\n", kVersion);
  return 0;
}

void Show(const char* field, const char* value) {
  std::printf("%s: %s\n", field, stz::platform::Cp1251ToUtf8(value).c_str());
}
void Show(const char* field, uint32_t value) { std::printf("%s: %u\n", field, value); }
// Prints asterisks for a set value and nothing for an empty one, never the value itself.
void ShowSecret(const char* field, const char* value) { std::printf("%s: %s\n", field, *value ? "********" : ""); }

void ShowSmtp(const ZUDOVI_SP_SERVER& sp, bool queue) {
  Show("conn_info.sp_server.timeout", sp.timeout);
  Show("conn_info.sp_server.cert_name", sp.cert_name);
  Show("conn_info.sp_server.smtp_server", sp.smtp_server);
  Show("conn_info.sp_server.orig_count", sp.orig_count);
  // Prints at most ten entries, however large orig_count is.
  for (uint32_t i = 0; i < sp.orig_count && i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "conn_info.sp_server.orig_addr[%u]", i);
    Show(name, sp.orig_addr[i].addr);
  }
  Show("conn_info.sp_server.smtp_port", sp.smtp_port);
  Show("conn_info.sp_server.smtp_use_tls", sp.smtp_use_tls);
  Show("conn_info.sp_server.smtp_auth", sp.smtp_auth);
  // For a subtype beginning with "WSMQ", the POP3 server and mailbox fields are shown as the queue
  // manager and the queue.
  Show(queue ? "conn_info.sp_server.queue_manager" : "conn_info.sp_server.pop3_server", sp.pop3_server);
  Show("conn_info.sp_server.pop3_port", sp.pop3_port);
  Show("conn_info.sp_server.pop3_use_tls", sp.pop3_use_tls);
  Show(queue ? "conn_info.sp_server.queue" : "conn_info.sp_server.pop3_mailbox", sp.pop3_mailbox);
  Show("conn_info.sp_server.pop3_dn", sp.pop3_dn);
  ShowSecret("conn_info.sp_server.pop3_password", sp.pop3_password);
}

void ShowExchange(const ZUDOVI_EX_SERVER& ex) {
  ShowSecret("conn_info.ex_server.password", ex.password);
  Show("conn_info.ex_server.ex_dn", ex.ex_dn);
  Show("conn_info.ex_server.ex_addr", ex.ex_addr);
  Show("conn_info.ex_server.rfc822_count", ex.rfc822_count);
  for (uint32_t i = 0; i < ex.rfc822_count && i < 10; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "conn_info.ex_server.rfc822addr[%u].addr", i);
    Show(name, ex.rfc822addr[i].addr);
  }
}

void ShowNotes(const ZUDOVI_LN_SERVER& ln) {
  Show("conn_info.ln_server.ln_dn", ln.ln_dn);
  Show("conn_info.ln_server.ln_addr", ln.ln_addr);
  Show("conn_info.ln_server.rfc822_addr", ln.rfc822_addr);
}

// Accepts only "--profile P"; a repeated option keeps the last value, and any other word gives the
// usage error. Only an initialisation result of -6 stops the command; other results go on to the
// load, whose status sets the exit code.
int ConfigShow(const std::vector<std::string>& args) {
  std::string profile;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--profile" && i + 1 < args.size()) {
      profile = args[++i];
    } else {
      return kBadUsage;
    }
  }
  int32_t init = ZUDOVI_Initialize(0, profile.empty() ? nullptr : profile.c_str());
  if (init == -6) {
    std::fprintf(stderr, "zudovi: the configuration service could not be initialised\n");
    return 1;
  }
  // Collecting the events keeps the load's reports for the listing at the end.
  SLN_SetEventMode(3);  // collect what the load reports
  char program[] = "zudovi";
  int32_t status = ZUDOVI_ConfigLoadParams(program);
  auto params = std::make_unique<GwParams>();
  ZUDOVI_ConfigGetParams(params.get());
  const GwParams& p = *params;

  std::printf("status: 0x%X\n", static_cast<uint32_t>(status));
  for (const std::string& warning : stz::qncom::StatePrivacyWarnings())
    std::printf("warning: %s\n", stz::platform::Cp1251ToUtf8(warning).c_str());
  Show("msg_size_limit", p.msg_size_limit);
  Show("cluster_mode", p.cluster_mode);
  Show("delay_on_send", p.delay_on_send);
  Show("odbc_flags", p.odbc_flags);
  Show("queue_output_flags", p.queue_output_flags);
  Show("ext_addr_file", p.ext_addr_file);
  Show("mail_root", p.mail_root);
  Show("mail_in", p.mail_in);
  Show("mail_in_bad", p.mail_in_bad);
  Show("mail_out", p.mail_out);
  Show("mail_out_bad", p.mail_out_bad);
  Show("mail_trash", p.mail_trash);
  Show("mail_sent", p.mail_sent);
  const ZUDOVI_CONN_INFO& ci = p.conn_info;
  Show("conn_info.conn_type", ci.conn_type);
  Show("conn_info.connflags", ci.connflags);
  Show("conn_info.type", ci.type);
  Show("conn_info.subtype", ci.subtype);
  Show("conn_info.name", ci.name);
  // The subtype picks the server part to show: "EX" the Exchange fields with the return fields,
  // "NOTES" the Notes fields, any other non-empty subtype the SMTP or queue fields, and an empty
  // subtype none of them.
  if (std::strcmp(ci.subtype, "EX") == 0) {
    Show("conn_info.return_type", ci.return_type);
    Show("conn_info.return_email", ci.return_email);
    Show("conn_info.return_dn", ci.return_dn);
    ShowExchange(ci.server.ex_server);
  } else if (std::strcmp(ci.subtype, "NOTES") == 0) {
    ShowNotes(ci.server.ln_server);
  } else if (ci.subtype[0]) {
    ShowSmtp(ci.server.sp_server, std::strncmp(ci.subtype, "WSMQ", 4) == 0);
  }

  uint32_t count = 0;
  SLN_EVENT_TEXT* entries = nullptr;
  if (SLN_GetEventTexts(2, 0, 0, &count, &entries) == 0 && count) {
    std::printf("events:\n");
    for (uint32_t i = 0; i < count; ++i) {
      // A null text is shown as empty; trailing CR and LF are cut because the line gets its own
      // line end.
      std::string text = stz::platform::Cp1251ToUtf8(entries[i].text ? entries[i].text : "");
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::printf("  %s\n", text.c_str());
    }
  }
  // Flushes the collected events, returns to event mode 2 and uninitialises; the exit code is 0
  // only when the load gave 0.
  SLN_FlushEvents(0, 1);
  SLN_SetEventMode(2);
  ZUDOVI_UnInitialize();
  return status == 0 ? 0 : 1;
}

const ZudoviCommand kVersionCmd("version", "", Version);
const ZudoviCommand kConfigShowCmd("config show", "[--profile P]", ConfigShow);

}  // namespace
}  // namespace zudovi_tool
