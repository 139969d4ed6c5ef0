// zudovi certs list|check|init-test; zudovi smime analyse|sign|encrypt|verify|decrypt.
// All of them work on the certificate stores under STZUDOVI_HOME.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/cms.h"
#include "platform/crypto/test_pki.h"
#include "platform/os/env.h"
#include "platform/os/last_error.h"
#include "smime/certificates.h"
#include "smime/content_analysis.h"
#include "smime/sign_encrypt.h"
#include "smime/verify_decrypt.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"

namespace zudovi_tool {
namespace {

using stz::crypto::Certificate;
using stz::crypto::StoreLocation;

const char* const kAllStores[] = {"My", "AddressBook", "Root", "CA"};

void PrintCertificate(const Certificate& cert) {
  std::printf("  subject: %s\n", cert.SubjectName(true).c_str());
  std::printf("  issuer:  %s\n", cert.IssuerName(true).c_str());
  std::printf("  serial:  %s\n", cert.SerialHex().c_str());
  std::string email = cert.EmailName();
  std::printf("  e-mail:  %s\n", email.empty() ? "(none)" : email.c_str());
  std::printf("  private key: %s\n", cert.has_key() ? "present" : "absent");
}

int CertsList(const std::vector<std::string>& args) {
  if (args.size() > 1) {
    std::fprintf(stderr, "usage: zudovi certs list [STORE]\n");
    return 2;
  }
  std::vector<std::string> names;
  if (args.empty()) {
    names.assign(std::begin(kAllStores), std::end(kAllStores));
  } else {
    names.push_back(args[0]);
  }
  for (const auto& name : names) {
    for (auto where : {StoreLocation::kCurrentUser, StoreLocation::kLocalMachine}) {
      auto store = stz::crypto::CertStore::OpenExisting(where, name);
      if (!store) continue;
      std::printf("%s/%s: %zu certificate(s)\n", stz::crypto::LocationName(where), name.c_str(),
                  store->certificates().size());
      for (const auto& cert : store->certificates()) PrintCertificate(cert);
    }
  }
  return 0;
}

int CertsCheck(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zudovi certs check FILE\n");
    return 2;
  }
  Certificate cert;
  if (!stz::crypto::LoadCertificateFile(args[0], &cert)) {
    std::fprintf(stderr, "zudovi: %s holds no certificate\n", args[0].c_str());
    return 1;
  }
  PrintCertificate(cert);
  uint32_t error = 0, info = 0;
  if (!QSM_CheckCert(cert, &error, &info)) {
    std::printf("The certificate chain could not be created.\n");
    return 1;
  }
  std::printf("error status: 0x%08X\n", error);
  for (const char* text : stz::crypto::TrustErrorTexts(error)) std::printf("  %s\n", text);
  std::printf("info status: 0x%08X\n", info);
  for (const char* text : stz::crypto::TrustInfoTexts(info)) std::printf("  %s\n", text);
  std::printf("%s\n", error == 0 ? "valid" : "not valid");
  return error == 0 ? 0 : 1;
}

int CertsInitTest(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zudovi certs init-test DIR\n");
    return 2;
  }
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
  if (!ReadWholeFile(path, &text)) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", path.c_str());
    return false;
  }
  *out = stz::mime::MimeString(text);
  return true;
}

bool WriteWhole(const std::string& path, const stz::mime::MimeString& text) {
  return WriteWholeFile(path, std::string_view(text.Data(), text.Length()));
}

void PrintLastError(const char* what) {
  uint32_t code = stz::platform::GetLastError();
  const char* text = stz::crypto::CryptoErrorText(code);
  std::string system_text = text ? text : stz::platform::SystemErrorText(code);
  std::fprintf(stderr, "%s failed: %s (0x%08X)\n", what, system_text.empty() ? "unknown error" : system_text.c_str(),
               code);
}

int SmimeAnalyse(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zudovi smime analyse FILE\n");
    return 2;
  }
  stz::mime::MimeString text;
  if (!ReadWhole(args[0], &text)) return 1;
  std::printf("%d\n", QSM_AnalyseContent(text));
  return 0;
}

int SmimeSign(const std::vector<std::string>& args) {
  bool opaque = !args.empty() && args[0] == "--opaque";
  if (args.size() != (opaque ? 3u : 2u)) {
    std::fprintf(stderr, "usage: zudovi smime sign [--opaque] IN OUT\n");
    return 2;
  }
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[args.size() - 2], &in)) return 1;
  uint32_t reason = 0;
  int ok = opaque ? QSM_SignOpaqueEx(in, &out, &reason) : QSM_SignMultipartEx(in, &out, &reason);
  if (!ok) {
    PrintLastError(opaque ? "QSM_SignOpaqueEx" : "QSM_SignMultipartEx");
    return 1;
  }
  return WriteWhole(args.back(), out) ? 0 : 1;
}

int SmimeEncrypt(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zudovi smime encrypt IN OUT\n");
    return 2;
  }
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  if (!QSM_Encrypt(in, &out)) {
    PrintLastError("QSM_Encrypt");
    return 1;
  }
  return WriteWhole(args[1], out) ? 0 : 1;
}

void PrintReason(const char* routine, uint32_t reason) {
  if (reason == 1) {
    uint32_t error = QSM_LastChainErrorStatus();
    std::fprintf(stderr, "%s failed: the certificate chain has trust errors (error status 0x%08X)\n", routine, error);
    for (const char* text : stz::crypto::TrustErrorTexts(error)) std::fprintf(stderr, "  %s\n", text);
  } else {
    PrintLastError(routine);
  }
}

int SmimeVerify(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zudovi smime verify IN OUT\n");
    return 2;
  }
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  int32_t kind = QSM_AnalyseContent(in);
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
  std::free(issuer.pbData);
  std::free(email.pbData);
  if (!ok) return 1;
  return WriteWhole(args[1], out) ? 0 : 1;
}

int SmimeDecrypt(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zudovi smime decrypt IN OUT\n");
    return 2;
  }
  stz::mime::MimeString in, out;
  if (!ReadWhole(args[0], &in)) return 1;
  uint32_t reason = 0;
  if (!QSM_DecryptMessage(in, &out, &reason)) {
    PrintReason("QSM_DecryptMessage", reason);
    return 1;
  }
  return WriteWhole(args[1], out) ? 0 : 1;
}

const ZudoviCommand kAnalyse("smime analyse", "FILE", SmimeAnalyse);
const ZudoviCommand kSign("smime sign", "[--opaque] IN OUT", SmimeSign);
const ZudoviCommand kEncrypt("smime encrypt", "IN OUT", SmimeEncrypt);
const ZudoviCommand kVerify("smime verify", "IN OUT", SmimeVerify);
const ZudoviCommand kDecrypt("smime decrypt", "IN OUT", SmimeDecrypt);
const ZudoviCommand kList("certs list", "[STORE]", CertsList);
const ZudoviCommand kCheck("certs check", "FILE", CertsCheck);
const ZudoviCommand kInitTest("certs init-test", "DIR", CertsInitTest);

}  // namespace
}  // namespace zudovi_tool
