// The incoming worker's throughput: 500 queue files of about 20 KB, made by
// a second gateway's outgoing worker (engine sign+encrypt, library
// sign+encrypt), taken from In by one incoming worker, delivered into the
// SQLite store and filed into Trash. Beside them, in the same run, the
// bound: per file the operations no receiving can avoid (OpenSSL's CMS
// decrypt and verify, signer chain included, of the same file, one SQLite
// commit of the content and one fsync'd rename). Prints messages per second and each
// mode's share of the bound, and for a breakdown the entry processing in a
// loop without the worker and the bound's crypto time alone.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/letter.h"
#include "bench/pem_files.h"
#include "incoming/inbox_entry.h"
#include "pipeline/engine_context.h"
#include "pipeline/pmstruc.h"
#include "platform/engine/container.h"
#include "platform/engine/container_in_message.h"
#include "platform/os/env_wrapper.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "stzudovi.h"
#include "testing/gateway_pair.h"
#include "zudovi/config.h"
#include "zudovi/frame.h"

namespace {

namespace fs = std::filesystem;
using stz::testing::QueueFile;

constexpr int kMessages = 500;
constexpr int kRounds = 3;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

size_t Count(const std::string& dir) {
  size_t n = 0;
  std::error_code ec;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
  return n;
}

// Empties Trash and the store (which remembers every delivery), and puts
// the files into In.
void FreshStart(const GwParams& params, const std::vector<QueueFile>& files) {
  fs::remove_all(params.mail_trash);
  fs::create_directories(params.mail_in);
  fs::create_directories(params.mail_trash);
  const std::string db = stz::store::StoreDatabasePath();
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db + suffix);
  for (const QueueFile& f : files) WriteFile(params.mail_in + f.name, f.bytes);
}

// Messages per second of one incoming worker over files put into In; 0
// when not every file reached Trash.
double Receive(const GwParams& params, const std::vector<QueueFile>& files) {
  FreshStart(params, files);
  double seconds = 0;
  const bool idle = stz::testing::RunIncomingWorkerUntilIdle(params.mail_in, &seconds);
  const size_t filed = Count(params.mail_trash);
  if (filed != files.size() || !idle) {
    std::fprintf(stderr, "bench: %zu of %zu files reached Trash (%zu in In/Bad)\n", filed, files.size(),
                 Count(params.mail_in_bad));
    return 0;
  }
  return files.size() / seconds;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same files through the entry processing alone, in a loop on this
// thread, each read from In and renamed into Trash: the worker's share of
// the time is the difference to Receive.
double ReceiveByEntry(const GwParams& params, const std::vector<QueueFile>& files) {
  FreshStart(params, files);
  stz::pipeline::EngineContext ctx{};
  stz::pipeline::OpenEngineContext(&ctx, "InDirQueue");
  if (ctx.engine == 0) return 0;
  stz::CountThreadStarted();
  auto* env = stz::platform::Env::Default();
  auto pm = std::make_unique<stz::pmstruc>();
  size_t filed = 0;
  const double start = Now();
  for (const QueueFile& f : files) {
    *pm = stz::pmstruc{};
    pm->hEngine = ctx.engine;
    pm->pStore = &ctx.store;
    pm->params = params;
    const std::string bytes = ReadFile(params.mail_in + f.name);
    if (stz::incoming::ProcessInboxEntry(pm.get(), bytes.data(), static_cast<uint32_t>(bytes.size())) < 0) continue;
    const std::string stem = f.name.substr(0, f.name.find('.'));
    const std::string hash = pm->szFileHash[0] ? std::string(".") + pm->szFileHash : "";
    filed += env->RenameNoReplace(params.mail_in + f.name, params.mail_trash + stem + hash + ".eml") == 0;
  }
  const double elapsed = Now() - start;
  stz::pipeline::CloseEngineContext(&ctx);
  for (const auto& e : fs::directory_iterator(params.mail_in)) fs::remove(e.path());
  if (filed != files.size()) {
    std::fprintf(stderr, "bench: the entry processing filed %zu of %zu files\n", filed, files.size());
    return 0;
  }
  return files.size() / elapsed;
}

BIO* Mem(const std::string& s) { return BIO_new_mem_buf(s.data(), static_cast<int>(s.size())); }

std::string Drain(BIO* bio) {
  char* p = nullptr;
  const long n = BIO_get_mem_data(bio, &p);
  return std::string(p, n > 0 ? n : 0);
}

// The crypto a receiver cannot avoid, with OpenSSL's CMS calls.
class Opener {
 public:
  explicit Opener(const std::string& pki)
      : cert_(LoadCert(pki + "gw2.crt")), key_(LoadKey(pki + "gw2.key")), trust_(X509_STORE_new()) {
    for (const char* name : {"root.crt", "inter.crt"}) {
      X509* ca = LoadCert(pki + name);
      X509_STORE_add_cert(trust_, ca);
      X509_free(ca);
    }
  }
  ~Opener() {
    X509_free(cert_);
    EVP_PKEY_free(key_);
    X509_STORE_free(trust_);
  }

  // An engine container: enveloped data around signed data. *content:
  // what was signed.
  bool OpenContainer(const std::string& payload, std::string* content) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(payload.data());
    CMS_ContentInfo* env = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(payload.size()));
    std::string inner;
    const bool decrypted = env && Decrypt(env, nullptr, &inner);
    CMS_ContentInfo_free(env);
    if (!decrypted) return false;
    p = reinterpret_cast<const unsigned char*>(inner.data());
    CMS_ContentInfo* sig = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(inner.size()));
    const bool ok = sig && Verify(sig, nullptr, content);
    CMS_ContentInfo_free(sig);
    return ok;
  }

  // A library S/MIME queue file: enveloped data around multipart/signed.
  bool OpenSmime(const std::string& file, std::string* content) {
    BIO* in = Mem(file);
    CMS_ContentInfo* env = SMIME_read_CMS(in, nullptr);
    BIO_free(in);
    std::string inner;
    const bool decrypted = env && Decrypt(env, nullptr, &inner);
    CMS_ContentInfo_free(env);
    if (!decrypted) return false;
    in = Mem(inner);
    BIO* signed_part = nullptr;
    CMS_ContentInfo* sig = SMIME_read_CMS(in, &signed_part);
    const bool ok = sig && signed_part && Verify(sig, signed_part, content);
    CMS_ContentInfo_free(sig);
    BIO_free(signed_part);
    BIO_free(in);
    return ok;
  }

 private:
  bool Decrypt(CMS_ContentInfo* cms, BIO* dcont, std::string* out) {
    BIO* plain = BIO_new(BIO_s_mem());
    const bool ok = CMS_decrypt(cms, key_, cert_, dcont, plain, CMS_BINARY) == 1;
    *out = Drain(plain);
    BIO_free(plain);
    return ok;
  }
  bool Verify(CMS_ContentInfo* cms, BIO* dcont, std::string* content) {
    BIO* out = BIO_new(BIO_s_mem());
    const bool ok = CMS_verify(cms, nullptr, trust_, dcont, out, CMS_BINARY) == 1;
    *content = Drain(out);
    BIO_free(out);
    return ok;
  }

  X509* cert_;
  EVP_PKEY* key_;
  X509_STORE* trust_;
};

// The bound over files: decrypt and verify each, one SQLite commit of
// what was signed and one fsync'd rename per file. Messages per second; 0 when a file does not
// open. engine: the files carry engine containers (taken out beforehand).
// *crypto_ms: the mean time of a file's decrypt and verify alone.
double Bound(const std::string& home, const std::vector<QueueFile>& files, bool engine, double* crypto_ms) {
  std::vector<std::string> payloads;
  for (const QueueFile& f : files) {
    if (!engine) {
      payloads.push_back(f.bytes);
      continue;
    }
    std::string storage;
    std::string_view container;
    uint32_t mode = 0;
    if (stz::engine::LocateContainer(f.bytes, &storage, &container, &mode) != stz::engine::Located::kInMessage)
      return 0;
    payloads.emplace_back(container.substr(stz::engine::kContainerHeaderSize));
  }
  const std::string from = home + "/bound-in/", to = home + "/bound-out/";
  fs::remove_all(from);
  fs::remove_all(to);
  fs::create_directories(from);
  fs::create_directories(to);
  for (const QueueFile& f : files) WriteFile(from + f.name, f.bytes);
  sqlite3* db = nullptr;
  sqlite3_open((home + "/bound.db").c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(c BLOB);", nullptr,
               nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?)", -1, &insert, nullptr);
  Opener opener(home + "/pki/");
  auto* env = stz::platform::Env::Default();

  bool ok = true;
  double crypto = 0;
  const double start = Now();
  for (size_t i = 0; i < files.size() && ok; ++i) {
    const double opened = Now();
    std::string content;
    ok = engine ? opener.OpenContainer(payloads[i], &content) : opener.OpenSmime(payloads[i], &content);
    crypto += Now() - opened;
    sqlite3_bind_blob(insert, 1, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
    ok = ok && sqlite3_step(insert) == SQLITE_DONE;
    sqlite3_reset(insert);
    ok = ok && env->RenameNoReplace(from + files[i].name, to + files[i].name) == 0;
  }
  const double elapsed = Now() - start;
  sqlite3_finalize(insert);
  sqlite3_close(db);
  if (!ok) {
    std::fprintf(stderr, "bench: the bound failed on a file\n");
    ERR_print_errors_fp(stderr);
    return 0;
  }
  *crypto_ms = 1000 * crypto / files.size();
  return files.size() / elapsed;
}

}  // namespace

// The best of each figure over the rounds.
struct Figure {
  double rate = 0;    // messages per second, wall clock
  double cpu_ms = 0;  // the process's CPU time per message

  // Runs measure (messages per second, 0 on failure) over n messages.
  template <class Measure>
  void Take(size_t n, Measure measure) {
    const double cpu = CpuSeconds();
    const double r = measure();
    const double ms = 1000 * (CpuSeconds() - cpu) / n;
    if (r > rate) rate = r;
    if (r > 0 && (cpu_ms == 0 || ms < cpu_ms)) cpu_ms = ms;
  }
  static double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
};

int main() {
  struct Mode {
    const char* name;
    uint32_t flags;
    std::vector<QueueFile> files;
    size_t size = 0;
    Figure worker{}, entry{}, bound{};
    double crypto_ms = 0;
  } modes[] = {{"engine sign+encrypt", 0x3, {}}, {"library sign+encrypt", 0x10003, {}}};
  for (Mode& m : modes) {
    std::vector<stz::store::OutgoingMessage> letters;
    for (int i = 0; i < kMessages; ++i) letters.push_back(Letter(m.flags, i, "gateway2@stz.test"));
    std::string error;
    m.files = stz::testing::SendFromGateway1(letters, &error);
    if (m.files.empty()) {
      std::fprintf(stderr, "bench: gateway 1 made no files (%s)\n", error.c_str());
      return 1;
    }
    for (const QueueFile& f : m.files) m.size += f.bytes.size();
    m.size /= m.files.size();
  }

  char tmpl[] = "/tmp/stz-bench-in-XXXXXX";
  const std::string home = mkdtemp(tmpl);
  if (stz::testing::InstallReceivingGatewayPki(home) != 0) return 1;
  setenv("STZUDOVI_HOME", home.c_str(), 1);
  stz::testing::WriteGatewayRegistry(home, "gateway2@stz.test");
  char program[] = "bench";
  if (ZUDOVI_Initialize(0, nullptr) != 0 || ZUDOVI_ConfigLoadParams(program) != 0) return 1;
  GwParams params;
  ZUDOVI_ConfigGetParams(&params);
  // The disk is shared: the rounds interleave the three runs so that a
  // busy moment does not fall on one of them only.
  for (int round = 0; round < kRounds; ++round) {
    for (Mode& m : modes) {
      const size_t n = m.files.size();
      m.worker.Take(n, [&] { return Receive(params, m.files); });
      m.entry.Take(n, [&] { return ReceiveByEntry(params, m.files); });
      double crypto_ms = 0;
      m.bound.Take(n, [&] { return Bound(home, m.files, m.flags == 0x3, &crypto_ms); });
      if (crypto_ms > 0 && (m.crypto_ms == 0 || crypto_ms < m.crypto_ms)) m.crypto_ms = crypto_ms;
    }
  }

  std::printf("%d queue files, one incoming worker into the SQLite store, best of %d rounds.\n"
              "The bound: CMS decrypt+verify (signer chain included), one SQLite commit of the content and\n"
              "one fsync'd rename per file. The entry loop: the entry processing alone, each file read from\n"
              "In and renamed into Trash. cpu: the process's CPU time per message; crypto: the bound's\n"
              "decrypt and verify alone.\n",
              kMessages, kRounds);
  std::printf("%-22s %9s %9s %6s %11s %12s %12s %12s %11s\n", "", "msg/s", "bound", "ratio", "cpu ms/msg",
              "bound cpu", "entry loop", "entry cpu", "crypto ms");
  for (const Mode& m : modes)
    std::printf("%-22s %9.1f %9.1f %6.2f %11.2f %12.2f %12.1f %12.2f %11.2f   %zu bytes each\n", m.name,
                m.worker.rate, m.bound.rate, m.bound.rate > 0 ? m.worker.rate / m.bound.rate : 0.0, m.worker.cpu_ms,
                m.bound.cpu_ms, m.entry.rate, m.entry.cpu_ms, m.crypto_ms, m.size);
  ZUDOVI_UnInitialize();
  fs::remove_all(home);
  return 0;
}
