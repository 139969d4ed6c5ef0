// Throughput of the parse interface over a mail corpus, beside the MIME
// library on the same messages in the same run. "mime_job" is the MIME
// benchmark's job (bench/mime_job.h: parse, walk, decode every leaf, read
// the address fields and subject, assemble back); "mime_parse_and_decode"
// is its stricter core: a copy of the text parsed, every leaf decoded.
// "read" is ZUDOVI_ParseInit, every getter and ZUDOVI_ParseClose;
// "read_and_getbuf" adds ZUDOVI_GetBuf, which serialises the message anew
// (attachments encoded again). Rounds alternate; figures are medians, of
// wall time and of processor time (the steadier on a busy machine).
//   bench_parse [CORPUS_DIR] [ROUNDS]
// CORPUS_DIR defaults to $STZ_BENCH_CORPUS; without either, the default
// corpus (~200 MB) is generated for the run (bench/corpus.h).
#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/mime_job.h"
#include "stzudovi.h"

namespace {

std::vector<std::string> LoadCorpus(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".eml") == 0) names.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts;
  for (const auto& path : names) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    texts.push_back(s.str());
  }
  return texts;
}

volatile uint64_t g_sink = 0;

// Wall and processor seconds of one round.
struct Timing {
  double wall;
  double cpu;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Round>
Timing Time(Round round) {
  const auto wall = std::chrono::steady_clock::now();
  const double cpu = CpuSeconds();
  round();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(), CpuSeconds() - cpu};
}

// Every getter of one handle, embedded messages included.
void ReadAll(void* h) {
  uint64_t sum = 0;
  auto len = [](const char* s) { return s ? std::char_traits<char>::length(s) : 0; };
  sum += len(ZUDOVI_GetSender(h)) + len(ZUDOVI_GetSenderName(h));
  for (uint32_t i = 0, n = ZUDOVI_GetRecipientsNum(h); i < n; ++i)
    sum += len(ZUDOVI_GetRecipient(h, i)) + len(ZUDOVI_GetRecipientName(h, i));
  sum += len(ZUDOVI_GetSubject(h)) + len(ZUDOVI_GetMemoText(h)) + static_cast<uint32_t>(ZUDOVI_GetDate(h));
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i < n; ++i) {
    sum += len(ZUDOVI_GetAttName(h, i)) + ZUDOVI_GetAttSize(h, i);
    sum += ZUDOVI_GetAttContent(h, i) != nullptr;
  }
  for (uint32_t i = 0, n = ZUDOVI_GetEmbedNum(h); i < n; ++i) {
    void* inner = ZUDOVI_ParseEmbedInit(h, i);
    if (inner) ReadAll(inner);
    ZUDOVI_ParseClose(inner);
  }
  g_sink = g_sink + sum;
}

void InterfaceRound(const std::vector<std::string>& corpus, bool get_buf) {
  for (const auto& text : corpus) {
    void* h = ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size()));
    if (!h) continue;
    ReadAll(h);
    if (get_buf) {
      char* out = nullptr;
      uint32_t size = 0;
      ZUDOVI_GetBuf(h, &out, &size);
      g_sink = g_sink + size;
    }
    ZUDOVI_ParseClose(h);
  }
}

void MimeJobRound(const std::vector<std::string>& corpus) {
  stz_bench::Counts c;
  for (const auto& text : corpus) stz_bench::ProcessMessage(text.data(), text.size(), &c);
  g_sink = g_sink + c.out_bytes;
}

// The core of the job, with the copy of the text that a parse handle makes.
void ParseAndDecodeRound(const std::vector<std::string>& corpus) {
  stz_bench::Counts c;
  for (const auto& text : corpus) {
    stz::mime::MimeMessage msg(stz::mime::MimeString(text.data(), text.size()), nullptr);
    msg.Parse();
    stz_bench::Walk(msg, &c);
  }
  g_sink = g_sink + c.decoded_bytes;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("STZ_BENCH_CORPUS");
  std::string dir = argc > 1 ? argv[1] : env ? env : "";
  const bool generated = dir.empty();
  if (generated) dir = stz_bench::GenerateCorpus("bench_parse", 200).string();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::vector<std::string> corpus = dir.empty() ? std::vector<std::string>() : LoadCorpus(dir);
  if (generated && !dir.empty()) std::filesystem::remove_all(dir);
  if (corpus.empty()) {
    std::fprintf(stderr, "bench_parse: no .eml files in '%s'\n", dir.c_str());
    return 2;
  }
  double mb = 0;
  for (const auto& t : corpus) mb += static_cast<double>(t.size()) / (1024.0 * 1024.0);
  std::vector<Timing> job_t, mime_t, read_t, full_t;
  for (int r = 0; r < rounds; ++r) {
    job_t.push_back(Time([&] { MimeJobRound(corpus); }));
    mime_t.push_back(Time([&] { ParseAndDecodeRound(corpus); }));
    read_t.push_back(Time([&] { InterfaceRound(corpus, false); }));
    full_t.push_back(Time([&] { InterfaceRound(corpus, true); }));
  }
  auto median = [](const std::vector<Timing>& t, double Timing::*field) {
    std::vector<double> v;
    for (const Timing& x : t) v.push_back(x.*field);
    return Median(v);
  };
  const double n = static_cast<double>(corpus.size());
  const double j = median(job_t, &Timing::wall), m = median(mime_t, &Timing::wall);
  const double r = median(read_t, &Timing::wall), f = median(full_t, &Timing::wall);
  const double jc = median(job_t, &Timing::cpu), mc = median(mime_t, &Timing::cpu);
  const double rc = median(read_t, &Timing::cpu), fc = median(full_t, &Timing::cpu);
  auto line = [&](const char* name, double s, double c, const char* end) {
    std::printf(" \"%s\": {\"wall_s\": %.3f, \"cpu_s\": %.3f, \"msgs_per_s\": %.0f, \"mb_per_s\": %.1f}%s\n", name, s, c,
                n / s, mb / s, end);
  };
  std::printf("{\"files\": %zu, \"input_mb\": %.1f, \"rounds\": %d,\n", corpus.size(), mb, rounds);
  line("mime_job", j, jc, ",");
  line("mime_parse_and_decode", m, mc, ",");
  line("interface_read", r, rc, ",");
  line("interface_read_and_getbuf", f, fc, ",");
  std::printf(" \"read_vs_mime_job\": %.2f, \"read_and_getbuf_vs_mime_job\": %.2f,\n", j / r, j / f);
  std::printf(" \"cpu_read_vs_mime_job\": %.2f, \"cpu_read_and_getbuf_vs_mime_job\": %.2f,\n", jc / rc, jc / fc);
  std::printf(" \"read_vs_parse_and_decode\": %.2f, \"read_and_getbuf_vs_parse_and_decode\": %.2f}\n", m / r, m / f);
  return 0;
}
