// Loading the registry file when one key holds many values:
//   parsing the text alone, parsing when every value is given twice, and
//   the configuration service's first read from registry.reg (file read,
//   parse, look-up). 10k, 40k and 200k values.
// Runs in a fresh state folder under /tmp.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qncom/qncom.h"
#include "platform/qncom/registry_model.h"
#include "platform/qncom/registry_store.h"

namespace {

using stz::qncom::RegistryModel;
using stz::qncom::RegistryStore;
using stz::qncom::RegValue;

constexpr const char* kKey = "HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M";

// A REGEDIT4 file whose application key holds n values, each given `times` times.
std::string RegistryText(int64_t n, int times = 1) {
  std::string text = std::string("REGEDIT4\r\n\r\n[") + kKey + "]\r\n\"ConnType\"=dword:00000000\r\n";
  for (int t = 0; t < times; ++t)
    for (int64_t i = 0; i < n; ++i)
      text += "\"Value" + std::to_string(i) + "\"=\"text of value " + std::to_string(i) + "\"\r\n";
  return text;
}

void BM_RegistryParse(benchmark::State& state) {
  const std::string text = RegistryText(state.range(0));
  for (auto _ : state) {
    RegistryModel m = RegistryModel::Parse(text, nullptr);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_RegistryParse)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_RegistryParseRepeated(benchmark::State& state) {
  const std::string text = RegistryText(state.range(0), 2);
  for (auto _ : state) {
    std::vector<stz::qncom::ParseIssue> issues;
    RegistryModel m = RegistryModel::Parse(text, &issues);
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_RegistryParseRepeated)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The first read after the file changed: what a connector's start pays.
void BM_RegistryFirstRead(benchmark::State& state) {
  char tmpl[] = "/tmp/stz-bench-registry-XXXXXX";
  if (!mkdtemp(tmpl)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string home = tmpl;
  setenv("STZUDOVI_HOME", home.c_str(), 1);
  std::ofstream(home + "/registry.reg", std::ios::binary) << RegistryText(state.range(0));
  for (auto _ : state) {
    RegistryStore::Instance().Reset();
    RegValue v;
    if (RegistryStore::Instance().Get(kKey, "ConnType", &v) != 0) state.SkipWithError("read failed");
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  stz::qncom::ResetForTesting();
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_RegistryFirstRead)->Arg(10000)->Arg(40000)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
