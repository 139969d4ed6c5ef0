// zudovi certs list|check|init-test; zudovi smime analyse|sign|encrypt|verify|decrypt.
// All of them work on the certificate stores under STZUDOVI_HOME.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/test_pki.h"
#include "platform/os/env.h"
#include "smime/certificates.h"
#include "tools/zudovi/command.h"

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

const ZudoviCommand kList("certs list", "[STORE]", CertsList);
const ZudoviCommand kCheck("certs check", "FILE", CertsCheck);
const ZudoviCommand kInitTest("certs init-test", "DIR", CertsInitTest);

}  // namespace
}  // namespace zudovi_tool
