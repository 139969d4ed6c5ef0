// The outgoing worker's throughput: 500 messages of about 20 KB (text and
// one attachment) queued in the SQLite store and drained by one pass of the
// worker, in each protection mode (plain, engine sign+encrypt, library
// sign+encrypt). Beside them, in the same run, the bound: per message the
// operations no sending can avoid (OpenSSL CMS sign and encrypt of the same
// bytes, one fsync'd file write of the output's size, one SQLite commit).
// Prints messages per second and each mode's share of the bound.
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/letter.h"
#include "bench/pem_files.h"
#include "outgoing/out_dir_queue.h"
#include "pipeline/engine_context.h"
#include "pipeline/pmstruc.h"
#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "testing/test_pki.h"

namespace {

constexpr int kMessages = 500;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sums the sizes of the directory's entries and counts them into *files; the directory_iterator
// overload without an error_code throws if the directory is missing.
size_t OutBytes(const std::string& dir, size_t* files) {
  size_t bytes = 0;
  *files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    bytes += e.file_size();
    ++*files;
  }
  return bytes;
}

// Messages per second of one pass over kMessages queued messages; 0 when
// not every one went out. *size receives the mean output size.
double Drain(const GwParams& params, uint32_t flags, size_t* size) {
  // Clearing the outbox first means the count after the pass sees only this mode's output, not
  // files left by an earlier mode.
  std::filesystem::remove_all(params.mail_out);
  std::filesystem::create_directories(params.mail_out);
  {
    std::string error;
    auto db = stz::store::StoreDatabase::Open(stz::store::StoreDatabasePath(), &error);
    for (int i = 0; i < kMessages; ++i) {
      int64_t id = 0;
      // A failed open or any failed enqueue yields 0; the returned id is not used.
      if (!db || !db->Enqueue(Letter(flags, i, "user@peer.test"), &id)) return 0;
    }
  }
  stz::pipeline::EngineContext ctx;
  stz::pipeline::OpenEngineContext(&ctx, "bench");
  // An engine handle of 0 means the context did not open, and the mode reports 0.
  if (ctx.engine == 0) return 0;
  auto pm = std::make_unique<stz::pmstruc>();
  pm->hEngine = ctx.engine;
  pm->pStore = &ctx.store;
  // Only PrepareOutgoingMail is timed; the queueing and the engine setup above stay out of the
  // rate.
  const double start = Now();
  stz::outgoing::PrepareOutgoingMail(pm.get());
  const double elapsed = Now() - start;
  stz::pipeline::CloseEngineContext(&ctx);
  size_t files = 0;
  const size_t bytes = OutBytes(params.mail_out, &files);
  if (files != static_cast<size_t>(kMessages)) {
    std::fprintf(stderr, "bench: %zu of %d messages went out\n", files, kMessages);
    return 0;
  }
  *size = bytes / files;
  return kMessages / elapsed;
}


// i2d_CMS_ContentInfo allocates the buffer when *p is null; a non-positive length gives an empty
// string.
std::string Der(CMS_ContentInfo* cms) {
  unsigned char* p = nullptr;
  int len = i2d_CMS_ContentInfo(cms, &p);
  std::string der(reinterpret_cast<char*>(p), len > 0 ? len : 0);
  OPENSSL_free(p);
  return der;
}

// The bound: kMessages times CMS sign and encrypt of content, an fsync'd
// write of output_size bytes and one SQLite commit. Messages per second.
double Bound(const std::string& home, const std::string& content, size_t output_size) {
  const std::string pki = home + "/pki/";
  X509* signer = LoadCert(pki + "gw1.crt");
  EVP_PKEY* key = LoadKey(pki + "gw1.key");
  STACK_OF(X509)* recipients = sk_X509_new_null();
  sk_X509_push(recipients, LoadCert(pki + "user.crt"));
  sqlite3* db = nullptr;
  sqlite3_open((home + "/bound.db").c_str(), &db);
  // WAL with synchronous=FULL makes each autocommitted INSERT below a synced commit, matching one
  // store commit per message.
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(id INTEGER PRIMARY KEY, h TEXT);",
               nullptr, nullptr, nullptr);
  // Filler of the measured output size: only the byte count matters for the write's cost.
  const std::string output(output_size, 'x');
  const std::string dir = home + "/bound/";
  std::filesystem::create_directories(dir);
  auto* env = stz::platform::Env::Default();

  const double start = Now();
  for (int i = 0; i < kMessages; ++i) {
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    // CMS_PARTIAL defers finalisation so a signer can be added; the signature is detached, and
    // CMS_NOATTR leaves out signed attributes.
    CMS_ContentInfo* sig = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_DETACHED | CMS_PARTIAL);
    CMS_add1_signer(sig, signer, key, EVP_sha1(), CMS_BINARY | CMS_NOATTR);
    CMS_final(sig, in, nullptr, CMS_BINARY | CMS_DETACHED);
    const std::string signed_der = Der(sig);
    CMS_ContentInfo_free(sig);
    BIO_free(in);
    // The detached signature is appended to the content, so the encryption covers roughly the
    // signed payload's size.
    const std::string inner = content + signed_der;
    BIO* plain = BIO_new_mem_buf(inner.data(), static_cast<int>(inner.size()));
    CMS_ContentInfo* env_cms = CMS_encrypt(recipients, plain, EVP_des_ede3_cbc(), CMS_BINARY);
    const std::string enveloped = Der(env_cms);
    CMS_ContentInfo_free(env_cms);
    BIO_free(plain);

    stz::platform::FileOptions opt;
    opt.open = stz::platform::FileOpen::kCreateNew;
    opt.write_through = true;
    std::unique_ptr<stz::platform::File> file;
    size_t put = 0;
    // kCreateNew with write_through gives a fresh, synced file per index 0..kMessages-1; any open
    // or write failure makes the whole bound 0.
    if (env->OpenFile(dir + std::to_string(i), opt, &file) != 0 || file->Write(output.data(), output.size(), &put) != 0)
      return 0;
    file->Close();
    // Each statement outside a transaction is its own commit; storing the enveloped size keeps the
    // encryption's result in use.
    sqlite3_exec(db, ("INSERT INTO t(h) VALUES('" + std::to_string(enveloped.size()) + "')").c_str(), nullptr, nullptr,
                 nullptr);
  }
  const double elapsed = Now() - start;
  sqlite3_close(db);
  sk_X509_pop_free(recipients, X509_free);
  X509_free(signer);
  EVP_PKEY_free(key);
  return kMessages / elapsed;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/stz-bench-out-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, giving a private home for the PKI, registry, store and
  // bound files.
  const std::string home = mkdtemp(tmpl);
  if (stz::crypto::MakeTestPki(home) != 0) return 1;
  setenv("STZUDOVI_HOME", home.c_str(), 1);
  {
    // The registry file in home points the mail root under home and sets every flags dword to
    // zero, so the configuration loader finds a complete gateway setup.
    std::ofstream reg(home + "/registry.reg", std::ios::binary);
    reg << "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
        << "\"ConnType\"=dword:00000000\r\n\"ConnName\"=\"bench\"\r\n\"INITmail_root\"=\"" << home << "/mail\"\r\n"
        << "\"SMTPserver\"=\"mail.stz.test\"\r\n\"my_email\"=\"gateway1@stz.test\"\r\n"
        << "\"POP3server\"=\"pop.stz.test\"\r\n\"POP3mailbox\"=\"gateway1@stz.test\"\r\n\"POP3password\"=\"pw\"\r\n"
        << "\"OutputMessageFlags\"=dword:00000000\r\n\"InputMessageFlags\"=dword:00000000\r\n"
        << "\"NotifyFlags\"=dword:00000000\r\n\"ArchiveFlags\"=dword:00000000\r\n";
  }
  char program[] = "bench";
  if (ZUDOVI_Initialize(0, nullptr) != 0 || ZUDOVI_ConfigLoadParams(program) != 0) return 1;
  GwParams params;
  ZUDOVI_ConfigGetParams(&params);

  struct Mode {
    const char* name;
    uint32_t flags;
    double rate = 0;
    size_t size = 0;
  } modes[] = {{"plain", 0}, {"engine sign+encrypt", 0x3}, {"library sign+encrypt", 0x10003}};
  size_t largest = 0;
  for (Mode& m : modes) {
    // Modes run one after another; each Drain clears the outbox and queues its own kMessages
    // letters.
    m.rate = Drain(params, m.flags, &m.size);
    // The bound writes as many bytes as the largest mode produced, so no mode is compared against
    // a smaller write.
    largest = std::max(largest, m.size);
  }
  // The bound signs and encrypts the body plus the first attachment of letter 0, the same content
  // the modes protect.
  const stz::store::OutgoingMessage sample = Letter(0, 0, "user@peer.test");
  const double bound = Bound(home, sample.body + sample.attachments[0].content, largest);

  std::printf("%d messages of about 20 KB, one outgoing worker\n", kMessages);
  std::printf("%-22s %10.1f msg/s  (fsync'd write of %zu bytes, CMS sign+encrypt, one commit)\n", "bound", bound,
              largest);
  for (const Mode& m : modes)
    std::printf("%-22s %10.1f msg/s  %6zu bytes each  %5.2f of the bound\n", m.name, m.rate, m.size,
                bound > 0 ? m.rate / bound : 0.0);
  ZUDOVI_UnInitialize();
  // Removes the whole temporary home, bound files and store included.
  std::filesystem::remove_all(home);
  return 0;
}
