/*
 * Builds the parts of a delivery report that depend on the outcome and the configuration: the
 * subject, the outcome line, and the gateway's own addresses. ReportSubject picks a prefix by the
 * sign of status and by pm.bHasAttachments, then appends the received subject. OwnReportAddresses
 * switches on the connection type to EX, NOTES or SMTP; each branch sets the sender and appends
 * one line per address through AddLine. An unknown type leaves has_sender false and no lines.
 * Nothing is shared between calls.
 */
#include "incoming/report_text.h"

#include <cstring>
#include <string_view>

#include "message/address_forms.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"

namespace stz::incoming {
namespace {

using message::GwAddress;

constexpr char kCharset[] = "windows-1251";

constexpr char kPrefixRefused[] = "\xCE\xF8\xE8\xE1\xEA\xE0 \xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE8: ";  // Ошибка проверки:
constexpr char kPrefixChecked[] = "\xCF\xF0\xEE\xE2\xE5\xF0\xE5\xED\xEE: ";                    // Проверено:
// В сообщении не было вложений ! Проверено:
constexpr char kPrefixNoAttachments[] =
    "\xC2 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE8 \xED\xE5 \xE1\xFB\xEB\xEE \xE2\xEB\xEE\xE6\xE5\xED\xE8\xE9 ! "
    "\xCF\xF0\xEE\xE2\xE5\xF0\xE5\xED\xEE: ";
// Ваше сообщение не было открыто!
constexpr char kOutcomeRefused[] =
    "\xC2\xE0\xF8\xE5 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 \xED\xE5 \xE1\xFB\xEB\xEE \xEE\xF2\xEA\xF0\xFB\xF2\xEE!\r\n";
// Ваше сообщение успешно проверено и открыто
constexpr char kOutcomeOpened[] =
    "\xC2\xE0\xF8\xE5 \xF1\xEE\xEE\xE1\xF9\xE5\xED\xE8\xE5 \xF3\xF1\xEF\xE5\xF8\xED\xEE "
    "\xEF\xF0\xEE\xE2\xE5\xF0\xE5\xED\xEE \xE8 \xEE\xF2\xEA\xF0\xFB\xF2\xEE\r\n";
// Адрес отправителя(EX): / (SMTP): / (Notes):
constexpr char kLineEx[] = "\xC0\xE4\xF0\xE5\xF1 \xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFF(EX): ";
constexpr char kLineSmtp[] = "\xC0\xE4\xF0\xE5\xF1 \xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFF(SMTP): ";
constexpr char kLineNotes[] = "\xC0\xE4\xF0\xE5\xF1 \xEE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFF(Notes): ";

// Configured counts come from the registry: never past the array.
template <size_t N>
uint32_t Bounded(uint32_t count, const ZUDOVI_ADDR (&)[N]) {
  // Clamps a configured count to the array length, e.g. N 4 and count 10 give 4.
  return count < N ? count : static_cast<uint32_t>(N);
}

// Appends label, address and CR LF; both strings must be zero-terminated.
void AddLine(std::string* lines, const char* label, const char* address) {
  *lines += label;
  *lines += address;
  *lines += "\r\n";
}

// The encapsulated form of an Exchange or Notes name, as a header carries it.
GwAddress Encapsulated(const char* type, const char* native, const char* name) {
  // The name derived by EncapsulateForHeader is kept unless a non-empty name is given.
  GwAddress a{{}, {}, kCharset};
  message::EncapsulateForHeader(type, native, &a.address, &a.name);
  if (name && *name) a.name = name;
  return a;
}

void ExchangeAddresses(const pmstruc& pm, OwnAddresses* out) {
  const ZUDOVI_CONN_INFO& ci = pm.params.conn_info;
  const ZUDOVI_EX_SERVER& ex = ci.server.ex_server;
  out->has_sender = true;
  // Preference order: a local SMTP address, then the return address when no Exchange address is
  // configured, else the encapsulated Exchange name.
  if (pm.szLocalAddr[0] && EqualsNoCase(pm.szLocalType, "SMTP")) {
    out->sender = GwAddress{pm.szLocalAddr, pm.szLocalName, kCharset};
    dlog("this_email: %s; this_dname: %s", pm.szLocalAddr, pm.szLocalName);
    Console("this_email: %s; this_dname: %s\n", pm.szLocalAddr, pm.szLocalName);
  } else if (!ex.ex_addr[0]) {
    out->sender = GwAddress{ci.return_email, ci.return_dn, kCharset};
    dlog("return addr: %s", ci.return_email);
    Console("return addr: %s\n", ci.return_email);
  } else {
    out->sender = Encapsulated("EX", ex.ex_addr, ex.ex_dn);
    dlog("exaddr: %s", out->sender.address.c_str());
    Console("exaddr: %s\n", out->sender.address.c_str());
  }
  // The EX line is added whichever sender was chosen, even when ex_addr is empty.
  AddLine(&out->lines, kLineEx, ex.ex_addr);
  for (uint32_t i = 0; i < Bounded(ex.rfc822_count, ex.rfc822addr); ++i)
    AddLine(&out->lines, kLineSmtp, ex.rfc822addr[i].addr);
}

}  // namespace

std::string ReportSubject(int32_t status, const pmstruc& pm) {
  std::string subject = status < 0            ? kPrefixRefused
                        : pm.bHasAttachments ? kPrefixChecked
                                             : kPrefixNoAttachments;
  // strnlen stops at the array's end, so an unterminated szSubject is cut there.
  subject += std::string_view(pm.szSubject, strnlen(pm.szSubject, sizeof pm.szSubject));
  // A 1200-byte subject becomes 1099 bytes; windows-1251 is single-byte, so no character is split.
  if (subject.size() > kReportSubjectSize - 1) subject.resize(kReportSubjectSize - 1);
  return subject;
}

// Returns static text, which the caller must not free.
const char* OutcomeLine(int32_t status) { return status < 0 ? kOutcomeRefused : kOutcomeOpened; }

OwnAddresses OwnReportAddresses(const pmstruc& pm) {
  const ZUDOVI_CONN_INFO& ci = pm.params.conn_info;
  OwnAddresses out;
  dlog("conn_info.type: %s", ci.type);
  if (EqualsNoCase(ci.type, "EX")) {
    ExchangeAddresses(pm, &out);
  } else if (EqualsNoCase(ci.type, "NOTES")) {
    const ZUDOVI_LN_SERVER& ln = ci.server.ln_server;
    out.has_sender = true;
    out.sender = Encapsulated("NOTES", ln.ln_addr, ln.ln_dn);
    AddLine(&out.lines, kLineNotes, ln.ln_addr);
    AddLine(&out.lines, kLineSmtp, ln.rfc822_addr);
  } else if (EqualsNoCase(ci.type, "SMTP")) {
    const ZUDOVI_SP_SERVER& sp = ci.server.sp_server;
    out.has_sender = true;
    // The sender is always orig_addr[0]; only the lines loop honours the bounded count.
    out.sender = GwAddress{sp.orig_addr[0].addr, sp.pop3_dn, kCharset};
    for (uint32_t i = 0; i < Bounded(sp.orig_count, sp.orig_addr); ++i) AddLine(&out.lines, kLineSmtp, sp.orig_addr[i].addr);
  }
  return out;
}

}  // namespace stz::incoming
