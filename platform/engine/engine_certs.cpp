/*
 * Finds the certificates the engine signs, envelopes and opens with, reading the stores on every
 * call. FindRecipientCertificate first turns an EX or NOTES address into its encapsulated SMTP
 * form. It then tries an exact correspondent match, and after that any valid address-book
 * certificate whose e-mail name is in the same domain. OwnKeyCertificates gathers the "My"-store
 * certificates that carry a private key.
 */
#include "platform/engine/engine_certs.h"

#include "message/address_forms.h"
#include "platform/crypto/lookup.h"
#include "platform/os/no_case.h"

namespace stz::engine {
namespace {

// Splits at the last '@', so "a@b@c" gives "c". Without any '@' the result is empty, which
// FindDomainCertificate refuses.
std::string DomainOf(const std::string& addr) {
  size_t at = addr.rfind('@');
  return at == std::string::npos ? std::string() : addr.substr(at + 1);
}

std::string LookupAddress(const std::string& type, const std::string& addr) {
  // The buffers start zeroed, so a conversion that writes nothing yields an empty address. Types
  // match without regard to case; SMTP and any other type pass through unchanged.
  char smtp[message::kEncapsulatedSize] = {};
  char display[message::kDisplayNameSize] = {};
  if (EqualsNoCase(type, "EX")) {
    message::EX2SMTPAddr(addr.c_str(), smtp, sizeof smtp, display, sizeof display);
    return smtp;
  }
  if (EqualsNoCase(type, "NOTES")) {
    message::LN2SMTPAddr(addr.c_str(), smtp, sizeof smtp, display, sizeof display);
    return smtp;
  }
  return addr;
}

bool FindDomainCertificate(const std::string& domain, crypto::Certificate* out) {
  // An address without '@' has an empty domain, and so do certificate e-mail names without '@';
  // this stops the two from being compared.
  if (domain.empty()) return false;
  return crypto::FindFirstValid(
      crypto::kStoreAddressBook,
      [&](const crypto::Certificate& c) { return crypto::SameEmail(DomainOf(c.EmailName()), domain); }, out);
}

}  // namespace

bool FindRecipientCertificate(const std::string& type, const std::string& addr, crypto::Certificate* out,
                              std::string* looked_up) {
  *looked_up = LookupAddress(type, addr);
  // The domain fallback runs only when no exact match exists. *looked_up is set either way, so the
  // caller can name it when both fail.
  return crypto::FindCorrespondentCertificate(*looked_up, out) ||
         FindDomainCertificate(DomainOf(*looked_up), out);
}

std::vector<crypto::Certificate> OwnKeyCertificates() {
  std::vector<crypto::Certificate> own;
  for (const crypto::Certificate& c : crypto::OpenSearchStores(crypto::kStoreMy).All())
    if (c.has_key()) own.push_back(c);
  return own;
}

}  // namespace stz::engine
