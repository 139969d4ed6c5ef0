// zudovi certs list|check|init-test; zudovi smime analyse|sign|encrypt|verify|decrypt.
// All of them work on the certificate stores under STZUDOVI_HOME.
#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"
#include "platform/os/no_case.h"
#include "smime/certificates.h"
#include "smime/content_analysis.h"
#include "smime/qsm_mime.h"
#include "smime/recipients.h"
#include "smime/sign_encrypt.h"
#include "smime/verify_decrypt.h"
#include "testing/test_pki.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"

namespace zudovi_tool {
namespace {

using stz::crypto::Certificate;
using stz::crypto::StoreLocation;

// A serial number as openssl prints it: most significant byte first.
std::string SerialText(const ASN1_INTEGER* serial) {
  // Each byte's high and low halves index this table of hex digits.
  static const char kHex[] = "0123456789ABCDEF";
  // A negative ASN.1 integer keeps its magnitude in the bytes and its sign in the type, so the
  // sign is printed separately.
  std::string out = ASN1_STRING_type(serial) == V_ASN1_NEG_INTEGER ? "-" : "";
  const unsigned char* bytes = ASN1_STRING_get0_data(serial);
  const int n = ASN1_STRING_length(serial);
  // An integer with no content bytes is printed as 00.
  if (n <= 0) return "00";
  // Two digits per byte, high half first: the bytes 0x01 0xA3 print as 01A3.
  for (int i = 0; i < n; ++i) (out += kHex[bytes[i] >> 4]) += kHex[bytes[i] & 0xF];
  return out;
}

std::string TimeText(const ASN1_TIME* t) {
  struct tm tm_utc = {};
  char buf[32] = "(none)";
  // A null time or one that ASN1_TIME_to_tm cannot convert leaves the "(none)" text in the buffer.
  if (t && ASN1_TIME_to_tm(t, &tm_utc)) std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm_utc);
  return buf;
}

void PrintCertificate(const Certificate& cert) {
  std::printf("  subject: %s\n", cert.SubjectName(true).c_str());
  std::printf("  issuer:  %s\n", cert.IssuerName(true).c_str());
  std::printf("  serial:  %s\n", SerialText(X509_get0_serialNumber(cert.x509())).c_str());
  std::string email = cert.EmailName();
  std::printf("  e-mail:  %s\n", email.empty() ? "(none)" : email.c_str());
  std::printf("  private key: %s\n", cert.has_key() ? "present" : "absent");
}

void PrintCrl(X509_CRL* crl) {
  std::printf("  issuer:  %s\n", stz::crypto::DistinguishedName(X509_CRL_get_issuer(crl), true).c_str());
  std::printf("  this update: %s\n", TimeText(X509_CRL_get0_lastUpdate(crl)).c_str());
  std::printf("  next update: %s\n", TimeText(X509_CRL_get0_nextUpdate(crl)).c_str());
  // A list without revoked entries may have no stack at all; openssl counts a null stack as -1, so
  // the loop then does nothing.
  STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  std::printf("  revoked serials:");
  for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i)
    std::printf(" %s", SerialText(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(revoked, i))).c_str());
  // With nothing printed after the label, the line reads revoked serials: (none).
  std::printf("%s\n", sk_X509_REVOKED_num(revoked) > 0 ? "" : " (none)");
}

// The store folders of one location, as they are named, sorted.
std::vector<std::string> StoreNames(StoreLocation where) {
  std::vector<stz::platform::DirEntry> entries;
  std::vector<std::string> names;
  // A location whose folder cannot be listed yields no names, so callers see it as having no
  // stores.
  if (stz::platform::env()->ListDir(stz::crypto::StoreFolder(where, ""), "*", &entries) != 0) return names;
  for (const auto& e : entries)
    if (e.is_dir) names.push_back(e.name);
  // Sorting keeps the listing order the same from run to run, whatever order the folder listing
  // gives.
  std::sort(names.begin(), names.end());
  return names;
}

// "CurrentUser/My": the store's folder below <home>/certs.
std::string StoreLabel(StoreLocation where, const std::string& name) {
  const std::string folder = stz::crypto::StoreFolder(where, name);
  const std::string root = stz::crypto::StateFolder() + "/certs/";
  // A folder outside <home>/certs is shown as its full path; <home>/certs/CurrentUser/My becomes
  // CurrentUser/My.
  return folder.rfind(root, 0) == 0 ? folder.substr(root.size()) : folder;
}

void PrintStore(StoreLocation where, const std::string& name) {
  const std::string folder = stz::crypto::StoreFolder(where, name);
  const std::string label = StoreLabel(where, name);
  // The CRL folder holds revocation lists rather than certificates, so it is loaded and printed
  // differently.
  if (name == stz::crypto::kStoreCrl) {
    const auto crls = stz::crypto::LoadCrlFolder(folder);
    std::printf("%s: %zu revocation list(s)\n", label.c_str(), crls.size());
    for (const auto& crl : crls) PrintCrl(crl.get());
    return;
  }
  auto store = stz::crypto::CertStore::OpenFolder(folder);
  // A folder that cannot be opened as a store is reported with 0 certificates rather than as an
  // error.
  const size_t count = store ? store->certificates().size() : 0;
  std::printf("%s: %zu certificate(s)\n", label.c_str(), count);
  if (store)
    for (const auto& cert : store->certificates()) PrintCertificate(cert);
}

// Without a name every store folder of both locations; with one, that
// store wherever it exists, and an error when it exists nowhere.
int CertsList(const std::vector<std::string>& args) {
  // An empty store name is a usage error rather than a search that matches nothing.
  if (args.size() > 1 || (args.size() == 1 && args[0].empty())) return kBadUsage;
  bool found = false;
  // CurrentUser is listed before LocalMachine, and a name present in both locations is printed
  // once for each.
  for (auto where : {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine}) {
    for (const std::string& name : StoreNames(where)) {
      if (!args.empty() && name != args[0]) continue;
      PrintStore(where, name);
      found = true;
    }
  }
  // Only a named store that exists in neither location is an error; an empty tree without a name
  // exits 0 after the message below.
  if (!found && !args.empty()) {
    std::fprintf(stderr, "zudovi: no certificate store named %s under %s/certs\n", args[0].c_str(),
                 stz::crypto::StateFolder().c_str());
    return 1;
  }
  if (!found) std::printf("no certificate stores under %s/certs\n", stz::crypto::StateFolder().c_str());
  return 0;
}

int CertsCheck(const std::vector<std::string>& args) {
  if (args.size() != 1) return kBadUsage;
  Certificate cert;
  if (!stz::crypto::LoadCertificateFile(args[0], &cert)) {
    std::fprintf(stderr, "zudovi: %s holds no certificate\n", args[0].c_str());
    return 1;
  }
  PrintCertificate(cert);
  uint32_t error = 0, info = 0;
  // False means no chain could be built; otherwise error and info are bit sets, each set bit
  // decoded into one text line below.
  if (!QSM_CheckCert(cert, &error, &info)) {
    std::printf("The certificate chain could not be created.\n");
    return 1;
  }
  std::printf("error status: 0x%08X\n", error);
  for (const char* text : stz::crypto::TrustErrorTexts(error)) std::printf("  %s\n", text);
  std::printf("info status: 0x%08X\n", info);
  for (const char* text : stz::crypto::TrustInfoTexts(info)) std::printf("  %s\n", text);
  std::printf("%s\n", error == 0 ? "valid" : "not valid");
  // Any error bit, even with a chain built, makes the exit status 1.
  return error == 0 ? 0 : 1;
}

int CertsInitTest(const std::vector<std::string>& args) {
  // A directory argument starting with - is taken for a misplaced option and rejected.
  if (args.size() != 1 || args[0].empty() || args[0].rfind("-", 0) == 0) return kBadUsage;
  uint32_t err = stz::crypto::MakeTestPki(args[0]);
  if (err != 0) {
    std::fprintf(stderr, "zudovi: making the test PKI in %s failed: %s (%u)\n", args[0].c_str(),
                 stz::platform::SystemErrorText(err).c_str(), err);
    return 1;
  }
  std::printf("Test PKI written to %s (for tests only). Use it with STZUDOVI_HOME=%s\n", args[0].c_str(),
              args[0].c_str());
  return 0;
}

bool ReadWhole(const std::string& path, stz::mime::MimeString* out) {
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  *out = stz::mime::MimeString(text);
  return true;
}

bool WriteWhole(const std::string& path, const stz::mime::MimeString& text) {
  // Data and Length give the exact bytes, so the file gets the message without any terminator.
  return WriteWholeFile(path, std::string_view(text.Data(), text.Length()));
}

void PrintLastError(const char* what) {
  uint32_t code = stz::platform::GetLastError();
  const char* text = stz::crypto::CryptoErrorText(code);
  // The crypto library's text for the code is preferred; the system text is the fallback, and an
  // empty one prints as unknown error.
  std::string system_text = text ? text : stz::platform::SystemErrorText(code);
  std::fprintf(stderr, "%s failed: %s (0x%08X)\n", what, system_text.empty() ? "unknown error" : system_text.c_str(),
               code);
}

const char* ContentKindText(int32_t kind) {
  switch (kind) {
    case kQsmNotSmime: return "not S/MIME";
    case kQsmMultipartSigned: return "multipart/signed with a detached signature";
    case kQsmEnveloped: return "enveloped (encrypted) data";
    case kQsmOpaqueSigned: return "opaque signed data";
    case kQsmCertsOnly: return "certificates only";
    case kQsmForEngine: return "content for the secure message engine";
    case kQsmNoContentType: return "the message has no Content-Type field";
    case kQsmMalformed: return "malformed S/MIME content";
    default: return "unknown content code";
  }
}

// Prints the content code and its meaning. A message that cannot be read
// (no file, no Content-Type, malformed) exits 1, as the inbox treats it.
int SmimeAnalyse(const std::vector<std::string>& args) {
  if (args.size() != 1) return kBadUsage;
  stz::mime::MimeString text;
  if (!ReadWhole(args[0], &text)) return 1;
  const int32_t kind = QSM_AnalyseContent(text);
  std::printf("%d %s\n", kind, ContentKindText(kind));
  // Every other content code, not S/MIME included, exits 0, since it could be read.
  return kind == kQsmMalformed || kind == kQsmNoContentType ? 1 : 0;
}

// Why no certificate of the stores `store` (both locations) for the e-mail
// address (empty: any) can be used, one line per certificate; false when
// one can.
bool WhyNoUsableCertificate(const char* store, const std::string& email, std::vector<std::string>* why) {
  bool any = false;
  for (auto where : {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine}) {
    // A location without this store is skipped rather than reported.
    auto certs = stz::crypto::CertStore::OpenExisting(where, store);
    if (!certs) continue;
    for (const Certificate& cert : certs->certificates()) {
      // With an address given, only certificates whose e-mail name matches it, ignoring case, are
      // looked at.
      if (!email.empty() && !stz::EqualsNoCase(cert.EmailName(), email)) continue;
      any = true;
      uint32_t error = 0, info = 0;
      const bool built = QSM_CheckCert(cert, &error, &info);
      // The first certificate whose chain builds without error bits ends the search, and the
      // reasons gathered so far are not used.
      if (built && error == 0) return false;
      const std::string who = "the " + StoreLabel(where, store) + " certificate of " +
                              (cert.EmailName().empty() ? cert.SubjectName(true) : cert.EmailName()) + " (serial " +
                              SerialText(X509_get0_serialNumber(cert.x509())) + ")";
      // Expiry is tested first, so an expired certificate is reported as expired even when its
      // chain could not be built either.
      if (X509_cmp_current_time(X509_get0_notAfter(cert.x509())) < 0) {
        why->push_back(who + " expired on " + TimeText(X509_get0_notAfter(cert.x509())));
      } else if (!built) {
        why->push_back(who + ": its chain could not be built");
      } else {
        why->push_back(who + " is not valid:");
        for (const char* text : stz::crypto::TrustErrorTexts(error)) why->push_back(std::string("  ") + text);
      }
    }
  }
  // The single line for no matching certificate is added only when no certificate matched in
  // either location.
  if (!any)
    why->push_back("there is no certificate" + (email.empty() ? "" : " for " + email) + " in the " + store + " stores");
  return true;
}

void PrintWhy(const std::string& headline, const std::vector<std::string>& why) {
  std::fprintf(stderr, "zudovi: %s:\n", headline.c_str());
  for (const std::string& line : why) std::fprintf(stderr, "  %s\n", line.c_str());
}

int SmimeSign(const std::vector<std::string>& args) {
  // The --opaque switch is recognised only as the first argument.
  bool opaque = !args.empty() && args[0] == "--opaque";
  if (args.size() != (opaque ? 3u : 2u)) return kBadUsage;
  stz::mime::MimeString in, out;
  // IN is the second-to-last argument in both forms: for --opaque a b it is a, for a b it is also
  // a.
  if (!ReadWhole(args[args.size() - 2], &in)) return 1;
  uint32_t reason = 0;
  int ok = opaque ? QSM_SignOpaqueEx(in, &out, &reason) : QSM_SignMultipartEx(in, &out, &reason);
  if (!ok) {
    PrintLastError(opaque ? "QSM_SignOpaqueEx" : "QSM_SignMultipartEx");
    std::vector<std::string> why;
    // The gateway's own certificates in the My store, for any address, are checked to explain the
    // failure.
    if (WhyNoUsableCertificate(stz::crypto::kStoreMy, "", &why))
      PrintWhy("no valid certificate of the gateway to sign with", why);
    return 1;
  }
  return WriteWhole(args.back(), out) ? 0 : 1;
}

// Names each recipient the message cannot be encrypted for, and why.
void ExplainRecipients(const stz::mime::MimeString& in) {
  try {
    // Each recipient address of the parsed message is checked against the AddressBook stores; a
    // parse failure throws and ends the explanation.
    for (const std::string& address : stz::smime::RecipientAddresses(*stz::smime::ParseMessage(in))) {
      std::vector<std::string> why;
      if (WhyNoUsableCertificate(stz::crypto::kStoreAddressBook, address, &why))
        PrintWhy("no valid certificate for the recipient " + address, why);
    }
  } catch (const std::exception&) {
    // The failure itself was reported; this is only the detail.
  }
}

int SmimeEncrypt(const std::vector<std::string>& args) {
  if (args.size() != 2) return kBadUsage;
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  if (!QSM_Encrypt(in, &out)) {
    PrintLastError("QSM_Encrypt");
    ExplainRecipients(in);
    return 1;
  }
  return WriteWhole(args[1], out) ? 0 : 1;
}

void PrintReason(const char* routine, uint32_t reason) {
  // Reason 1 means the chain was built but has trust errors, whose status is fetched separately;
  // any other reason falls back to the last error.
  if (reason == 1) {
    uint32_t error = QSM_LastChainErrorStatus();
    std::fprintf(stderr, "%s failed: the certificate chain has trust errors (error status 0x%08X)\n", routine, error);
    for (const char* text : stz::crypto::TrustErrorTexts(error)) std::fprintf(stderr, "  %s\n", text);
  } else {
    PrintLastError(routine);
  }
}

int SmimeVerify(const std::vector<std::string>& args) {
  if (args.size() != 2) return kBadUsage;
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  int32_t kind = QSM_AnalyseContent(in);
  // Only the two signed kinds can be verified, each with its own routine, chosen from the content
  // code.
  if (kind != kQsmMultipartSigned && kind != kQsmOpaqueSigned) {
    std::fprintf(stderr, "not a signed message (content code %d)\n", kind);
    return 1;
  }
  QSM_BUFFER issuer, email;
  uint32_t reason = 0;
  const char* routine = kind == kQsmMultipartSigned ? "QSM_VerifyMultipartSignedEx" : "QSM_VerifyOpaqueSignedEx";
  bool ok = kind == kQsmMultipartSigned ? QSM_VerifyMultipartSignedEx(in, &out, &issuer, &email, &reason)
                                        : QSM_VerifyOpaqueSignedEx(in, &out, &issuer, &email, &reason);
  if (ok) {
    std::printf("Signer: %s\nIssuer: %s\n", email.pbData, issuer.pbData);
  } else {
    PrintReason(routine, reason);
  }
  // Both buffers are freed after either outcome.
  std::free(issuer.pbData);
  std::free(email.pbData);
  // The output file is written only after a successful verification.
  if (!ok) return 1;
  return WriteWhole(args[1], out) ? 0 : 1;
}

int SmimeDecrypt(const std::vector<std::string>& args) {
  if (args.size() != 2) return kBadUsage;
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  uint32_t reason = 0;
  if (!QSM_DecryptMessage(in, &out, &reason)) {
    PrintReason("QSM_DecryptMessage", reason);
    return 1;
  }
  // Nothing is written when decryption fails; the reason was printed above.
  return WriteWhole(args[1], out) ? 0 : 1;
}

// Each constant pairs the command words and usage text with its handler; the --opaque form of sign
// is listed as optional.
const ZudoviCommand kAnalyse("smime analyse", "FILE   (prints the S/MIME content code and its meaning)", SmimeAnalyse);
const ZudoviCommand kSign("smime sign", "[--opaque] IN OUT", SmimeSign);
const ZudoviCommand kEncrypt("smime encrypt", "IN OUT", SmimeEncrypt);
const ZudoviCommand kVerify("smime verify", "IN OUT", SmimeVerify);
const ZudoviCommand kDecrypt("smime decrypt", "IN OUT", SmimeDecrypt);
const ZudoviCommand kList("certs list", "[STORE]   (a store folder's name: My, AddressBook, Root, CA, CRL, ...)",
                          CertsList);
const ZudoviCommand kCheck("certs check", "FILE", CertsCheck);
const ZudoviCommand kInitTest("certs init-test", "DIR", CertsInitTest);

}  // namespace
}  // namespace zudovi_tool
