/*
 * Converts native Exchange and Notes names to SMTP-form addresses and back. The SMTP form is a
 * prefix, then the base64 of the native name, then a domain. AddressType classifies an address by
 * its prefix and returns one of three static writable buffers, so callers compare pointers.
 * EX2SMTPAddr and LN2SMTPAddr also derive a display name. EncapsulateForHeader returns the result
 * as strings without CR LF, and SMTP2EXAddr and SMTP2LNAddr unwrap. Every write into a caller's
 * buffer is bounded by the size given.
 */
#include "message/address_forms.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "message/address_base64.h"
#include "platform/os/no_case.h"
#include "platform/qncom/dlog.h"
#include "zudovi/trace_scope.h"

namespace stz::message {
namespace {

// Static, writable, as callers have always received them.
char g_type_ex[16] = "EX";
// Identity matters: callers compare the returned pointers against these buffers.
char g_type_notes[16] = "NOTES";
char g_type_smtp[16] = "SMTP";

constexpr std::string_view kPrefixEx = "IMCEAEX-";
constexpr std::string_view kPrefixNotes = "IMCEALN-";
// Both prefixes are 8 characters; Unwrap skips this many without checking which prefix is present.
constexpr size_t kPrefixLength = 8;

// Copies at most size - 1 bytes of text and terminates; nothing for size 0.
void CopyBounded(std::string_view text, char* out, size_t size) {
  if (!out || size == 0) return;
  // Text of 10 bytes with size 5 copies 4 bytes and writes the zero at out[4].
  const size_t n = std::min(text.size(), size - 1);
  if (n) std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string_view ExchangeDisplayName(std::string_view name) {
  // Takes the text after the last '=', e.g. "/o=Org/cn=user" gives "user"; no '=' gives an empty
  // view.
  const size_t eq = name.rfind('=');
  return eq == std::string_view::npos ? std::string_view() : name.substr(eq + 1);
}

// After the first '=', leading blanks are skipped and the text ends at '/', e.g. "CN= Desk
// One/O=Org" gives "Desk One".
std::string_view NotesDisplayName(std::string_view name) {
  const size_t eq = name.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view rest = name.substr(eq + 1);
  const size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  rest = rest.substr(start);
  return rest.substr(0, rest.find('/'));
}

// prefix + base64 lines + domain, cutting the name until the whole address
// fits into size - 1 bytes.
void Encapsulate(const char* routine, std::string_view name, std::string_view prefix,
                 std::string_view domain, char* smtp, size_t smtp_size) {
  // Room left for base64 after the prefix, the domain and the terminator, e.g. size 100 with
  // "IMCEAEX-" and "@exchange" leaves 82; it is zero when those do not fit.
  const size_t room = smtp_size > prefix.size() + domain.size() ? smtp_size - 1 - prefix.size() - domain.size() : 0;
  // Base64 lines take 78 characters per 57 bytes; start near the bound.
  size_t take = std::min(name.size(), room / 78 * 57 + 57);
  std::string encoded = AddressBase64Encode(name.substr(0, take));
  // Shrinks by one 3-byte base64 group until the output fits; take 0 encodes nothing.
  while (encoded.size() > room && take > 0) {
    take -= std::min<size_t>(take, 3);
    encoded = AddressBase64Encode(name.substr(0, take));
  }
  if (take < name.size()) dlog("%s: name cut to %zu of %zu bytes", routine, take, name.size());
  std::string out;
  out.reserve(prefix.size() + encoded.size() + domain.size());
  out.append(prefix).append(encoded).append(domain);
  // Also cuts the result when the prefix and domain alone exceed the buffer.
  CopyBounded(out, smtp, smtp_size);
}

void Unwrap(const char* routine, const char* smtp, char* name, size_t name_size) {
  if (!name || name_size == 0) return;
  name[0] = '\0';
  if (!smtp) return;
  std::string_view rest(smtp);
  // An address no longer than the prefix unwraps to an empty name.
  rest = rest.size() > kPrefixLength ? rest.substr(kPrefixLength) : std::string_view();
  TraceScope trace(routine);
  // Decoding stops at the first '@'; with no '@' the whole rest is decoded.
  rest = rest.substr(0, rest.find('@'));
  const std::string decoded = AddressBase64Decode(rest);
  CopyBounded(std::string_view(decoded.c_str()), name, name_size);  // up to the first zero byte
}

}  // namespace

char* AddressTypeEx() { return g_type_ex; }
char* AddressTypeNotes() { return g_type_notes; }
char* AddressTypeSmtp() { return g_type_smtp; }

// A null address counts as SMTP.
char* AddressType(const char* address) {
  if (address && StartsWithNoCase(address, kPrefixEx)) return g_type_ex;
  if (address && StartsWithNoCase(address, kPrefixNotes)) return g_type_notes;
  return g_type_smtp;
}

void EX2SMTPAddr(const char* name, char* smtp, size_t smtp_size, char* display, size_t display_size) {
  TraceScope trace("EX2SMTPAddr");
  const std::string_view native = name ? name : "";
  CopyBounded(ExchangeDisplayName(native), display, display_size);
  Encapsulate("EX2SMTPAddr", native, kPrefixEx, "@exchange", smtp, smtp_size);
}

void LN2SMTPAddr(const char* name, char* smtp, size_t smtp_size, char* display, size_t display_size) {
  TraceScope trace("LN2SMTPAddr");
  const std::string_view native = name ? name : "";
  CopyBounded(NotesDisplayName(native), display, display_size);
  Encapsulate("LN2SMTPAddr", native, kPrefixNotes, "@lotus", smtp, smtp_size);
}

bool EncapsulateForHeader(const char* type, const char* name, std::string* address, std::string* display) {
  const bool ex = type && EqualsNoCase(type, "EX");
  if (!ex && !(type && EqualsNoCase(type, "NOTES"))) return false;
  // Fixed buffers bound the result to kEncapsulatedSize - 1 characters.
  char smtp[kEncapsulatedSize], derived[kDisplayNameSize];
  (ex ? EX2SMTPAddr : LN2SMTPAddr)(name, smtp, sizeof smtp, derived, sizeof derived);
  *address = smtp;
  // The base64 lines carry CR LF, which are removed so the address fits one header line.
  std::erase_if(*address, [](char c) { return c == '\r' || c == '\n'; });
  *display = derived;
  return true;
}

void SMTP2EXAddr(const char* smtp, char* name, size_t name_size) { Unwrap("SMTP2EXAddr", smtp, name, name_size); }
void SMTP2LNAddr(const char* smtp, char* name, size_t name_size) { Unwrap("SMTP2LNAddr", smtp, name, name_size); }

}  // namespace stz::message
