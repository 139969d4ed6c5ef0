// Throughput of the secure message engine and the gateway store:
//   engine pack and unpack of a 20 KB message (plain, signed, signed and
//   enveloped), store enqueue, fetch + outcome, and received-message commits.
// Runs in a fresh state folder with the test PKI under /tmp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/engine_api.h"
#include "platform/engine/item_stream.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_api.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "testing/test_pki.h"

namespace {

using namespace stz::engine;
using namespace stz::store;

// About 20 KB: a 10 KB windows-1251 text and a 10 KB binary attachment.
std::vector<StreamItem> Letter20K() {
  // The text body is built by repeating one line until it reaches at least 10 KB, so it ends
  // slightly past 10240 bytes.
  std::string text;
  while (text.size() < 10 * 1024) text += "\xD2\xE5\xEA\xF1\xF2 \xEF\xE8\xF1\xFC\xEC\xE0, line of the body.\r\n";
  std::string blob(10 * 1024, '\0');
  // Each byte is i * 131 truncated to a char. Because 131 is odd, every run of 256 positions
  // covers all 256 byte values, for example 0, 131, 6 (262 - 256) and so on, so the attachment is
  // not a run of zeros.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 131);
  // The item list is bracketed by the begin and end main-message markers, with the header, body
  // and attachment items between them.
  return {{MHD_BEGIN_MAIN_MESSAGE, "", "", "", 0},
          {MHD_FROM, "SMTP", "Sender", "sender@stz.test", 0},
          {MHD_TO, "SMTP", "", "gateway2@stz.test", 0},
          {MHD_SUBJECT, "\xD2\xE5\xEC\xE0", "", "", 0},
          {MHD_DATE, "", "", "", 0x01DB4C0F12345678ull},
          {MHD_BODY, text, "", "", 0},
          {MHD_ATTACHMENT, "data.bin", blob, "", 0},
          {MHD_END_MAIN_MESSAGE, "", "", "", 0}};
}

// Runs one full encode on the context: init with the mode, one add per item in list order, then
// final. The container is copied into a string before MHA_smime_free releases it. An empty string
// signals a failed final, and callers treat that as a pack failure.
std::string Pack(uint64_t h, const std::vector<StreamItem>& items, uint32_t mode) {
  MHA_encode_init(h, mode);
  for (const StreamItem& i : items) {
    MHD_ITEM r;
    RecordFromItem(i, &r);
    MHA_encode_add(h, &r);
  }
  MHA_SMIME* out = nullptr;
  if (MHA_encode_final(h, &out) != 0) return {};
  std::string container(out->pData, out->cbData);
  MHA_smime_free(h, out);
  return container;
}

void BM_EnginePack(benchmark::State& state) {
  uint64_t h = 0;
  // One context is created before timing and reused by every iteration, so only the per-message
  // encode is measured.
  MHA_create_context(&h);
  auto items = Letter20K();
  uint32_t mode = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    std::string c = Pack(h, items, mode);
    if (c.empty()) state.SkipWithError("pack failed");
    benchmark::DoNotOptimize(c);
  }
  state.SetItemsProcessed(state.iterations());
  MHA_close_context(h);
}
// The three arguments are the plain, signed, and signed-and-enveloped modes. UseRealTime reports
// wall-clock time instead of this thread's processor time.
BENCHMARK(BM_EnginePack)->Arg(0)->Arg(kModeSign)->Arg(kModeSign | kModeEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EngineUnpack(benchmark::State& state) {
  uint64_t h = 0;
  MHA_create_context(&h);
  // The container is packed once, untimed, with the same mode, so each iteration measures only the
  // decode.
  std::string c = Pack(h, Letter20K(), static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    MHA_SMIME in{};
    in.pData = c.data();
    in.cbData = static_cast<uint32_t>(c.size());
    uint32_t flags = 0;
    uint64_t result = 0;
    MHA_SMIME* out = nullptr;
    if (MHA_decode_init(h, &in, &flags, &result, &out) != 0) state.SkipWithError("unpack failed");
    MHD_ITEM* item = nullptr;
    while (MHA_decode_extract_slnfile(h, &item) == 0 && item) MHA_object_free(h, item);
    MHA_decode_final(h);
    MHA_result_free(h, result);
  }
  state.SetItemsProcessed(state.iterations());
  MHA_close_context(h);
}
BENCHMARK(BM_EngineUnpack)->Arg(0)->Arg(kModeSign)->Arg(kModeSign | kModeEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();

OutgoingMessage Queued() {
  OutgoingMessage m;
  m.from = {"SMTP", "sender@stz.test"};
  m.recipients = {{"SMTP", "a@peer.test"}, {"SMTP", "b@peer.test"}};
  m.subject = "subject";
  m.body = std::string(4096, 'b');
  m.attachments = {{"a.bin", std::string(8192, 'a'), 0}};
  return m;
}

void BM_StoreEnqueue(benchmark::State& state) {
  std::string error;
  auto db = StoreDatabase::Open(StoreDatabasePath(), &error);
  OutgoingMessage m = Queued();
  for (auto _ : state) {
    // Each iteration adds one more copy of the same message. The new id is not used.
    int64_t id;
    if (!db->Enqueue(m, &id)) state.SkipWithError("enqueue failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreEnqueue)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fetches and settles the messages BM_StoreEnqueue left (and more as needed).
void BM_StoreFetchAndDelete(benchmark::State& state) {
  std::string error;
  auto db = StoreDatabase::Open(StoreDatabasePath(), &error);
  OutgoingMessage m = Queued();
  SGW_CONTEXT ctx{};
  SGW_init_get_files(&ctx);
  for (auto _ : state) {
    SGW_FILES f{};
    uint32_t r = SGW_get_files(&ctx, 0, &f);
    // A result of 1 is handled as "nothing to fetch". With the timer paused, 100 more copies are
    // enqueued so the refill is not counted, and then the fetch is retried.
    if (r == 1) {
      state.PauseTiming();
      int64_t id;
      for (int i = 0; i < 100; ++i) db->Enqueue(m, &id);
      state.ResumeTiming();
      r = SGW_get_files(&ctx, 0, &f);
    }
    // Both the fetch and the settling of the fetched files must return 0, or the run is marked
    // failed.
    if (r != 0 || SGW_delete_files(&ctx, &f, 0, "0123456789ABCDEF") != 0) state.SkipWithError("fetch failed");
    // The fetched files are freed on every iteration, whether or not the run has failed.
    SGW_free_files(&f);
  }
  SGW_deinit_get_files(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreFetchAndDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StoreReceivedCommit(benchmark::State& state) {
  SGW_CONTEXT ctx{};
  SGW_init_get_files(&ctx);
  std::string body(4096, 'b'), att(8192, 'a');
  for (auto _ : state) {
    // Each iteration builds a fresh received message: init, then one add per record, then a flush
    // that commits it.
    SGW_store_bd_init(&ctx, 0);
    GGG_RECORD r{};
    r.kind = GGG_FLAG;
    r.dwFlags = 3;
    SGW_store_bd_add(&ctx, 0, &r);
    for (const char* to : {"a@stz.test", "b@stz.test"}) {
      // The record is reset to zeros before each kind so that fields set for an earlier kind do
      // not carry over.
      r = GGG_RECORD{};
      r.kind = GGG_RECIPIENT;
      r.pszRcptType = "SMTP";
      r.pszRcptAddr = to;
      SGW_store_bd_add(&ctx, 0, &r);
    }
    r = GGG_RECORD{};
    r.kind = GGG_FROM;
    r.pszFromType = "SMTP";
    r.pszFromAddr = "from@peer.test";
    SGW_store_bd_add(&ctx, 0, &r);
    r = GGG_RECORD{};
    r.kind = GGG_SUBJECT;
    r.pszSubject = "subject";
    SGW_store_bd_add(&ctx, 0, &r);
    r = GGG_RECORD{};
    r.kind = GGG_HASH;
    r.pszHash = "0123456789ABCDEF";
    // The length 16 matches the 16 characters of the hash string.
    r.cbHash = 16;
    SGW_store_bd_add(&ctx, 0, &r);
    r = GGG_RECORD{};
    r.kind = GGG_BODY;
    r.pData = body.data();
    r.cbData = static_cast<uint32_t>(body.size());
    SGW_store_bd_add(&ctx, 0, &r);
    r = GGG_RECORD{};
    r.kind = GGG_ATTACHMENT;
    r.pszFileName = "a.bin";
    r.pData = att.data();
    r.cbData = static_cast<uint32_t>(att.size());
    SGW_store_bd_add(&ctx, 0, &r);
    if (SGW_store_bd_flush(&ctx) != 0) state.SkipWithError("flush failed");
  }
  SGW_deinit_get_files(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreReceivedCommit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/stz-bench-store-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  // The home variable is set before QN_Initialize runs, and the folder is removed only after
  // QN_Uninitialize.
  setenv("STZUDOVI_HOME", tmpl, 1);
  if (stz::crypto::MakeTestPki(tmpl) != 0) return 1;
  QN_Initialize("stelvin-gw", 0x30001);
  // benchmark::Initialize runs after the gateway has started, so every registered benchmark finds
  // the PKI and the state folder in place.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QN_Uninitialize();
  std::filesystem::remove_all(tmpl);
  return 0;
}
