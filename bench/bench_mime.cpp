// Mail throughput benchmark: the same job as the peer programs in
// ../shared/bench on the same corpus. For every message: parse, walk every
// part (into message/rfc822 too), decode every leaf body, read From, To, Cc
// and Subject decoded, assemble back to text. Prints one JSON line per run
// in the peers' format; when the peer programs are built next to the corpus
// generator, runs them alternately and prints the throughput ratio. Then
// measures the peak memory of the same job on one 50 MB message in a fresh
// process.
//
//   bench_mime [DIR] [--rounds N]     DIR: a folder of .eml files; without
//                                    it a ~40 MB corpus is generated
//   bench_mime --one FILE             the job on one file; prints peak RSS
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/mime_job.h"

namespace fs = std::filesystem;
using namespace stz::mime;
using namespace stz_bench;

namespace {

std::vector<char> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data(fs::file_size(path));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

double CpuUser() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
}

double CpuSys() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One run over the corpus, like the peers: each file is read inside the
// timed loop. Returns MB/s.
double RunCorpus(const std::vector<fs::path>& files) {
  Counts c;
  const double t0 = Now(), u0 = CpuUser(), s0 = CpuSys();
  for (const fs::path& path : files) {
    const std::vector<char> data = ReadFile(path);
    ProcessMessage(data.data(), data.size(), &c);
  }
  const double wall = Now() - t0;
  const double mb = c.in_bytes / 1e6;
  std::printf(
      "{\"peer\":\"stzudovi\",\"version\":\"1\",\"files\":%zu,\"input_mb\":%.3f,\"wall_s\":%.4f,"
      "\"user_s\":%.4f,\"sys_s\":%.4f,\"mb_per_s\":%.2f,\"msgs_per_s\":%.1f,\"leaves\":%zu,"
      "\"decoded_bytes\":%zu,\"header_chars\":%zu,\"out_bytes\":%zu,\"errors\":%zu}\n",
      c.files, mb, wall, CpuUser() - u0, CpuSys() - s0, mb / wall, c.files / wall, c.leaves, c.decoded_bytes,
      c.header_chars, c.out_bytes, c.errors);
  std::fflush(stdout);
  return mb / wall;
}

// Runs a peer program on the folder; returns its mb_per_s, or 0.
double RunPeer(const fs::path& program, const fs::path& dir) {
  const std::string command = "'" + program.string() + "' '" + dir.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string out;
  char buf[4096];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  pclose(pipe);
  std::fputs(out.c_str(), stdout);
  std::fflush(stdout);
  const size_t at = out.find("\"mb_per_s\":");
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 11);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}


// Writes a message of about `mb` MB: a short text part and one base64
// attachment, streamed so that the writer stays small.
void WriteBigMessage(const fs::path& path, size_t mb) {
  std::ofstream out(path, std::ios::binary);
  out << "From: Sender <sender@example.org>\r\nTo: Receiver <rcpt@example.org>\r\n"
         "Subject: big\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"big-boundary\"\r\n\r\n"
         "--big-boundary\r\nContent-Type: text/plain\r\n\r\nsee attachment\r\n"
         "--big-boundary\r\nContent-Type: application/octet-stream\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string line(76, 'A');
  const size_t lines = mb * 1000000 / 78;
  uint32_t x = 12345;
  for (size_t i = 0; i < lines; ++i) {
    for (char& ch : line) {
      x = x * 1103515245 + 12345;
      ch = kAlphabet[(x >> 16) & 63];
    }
    out << line << "\r\n";
  }
  out << "--big-boundary--\r\n";
}

int RunOne(const fs::path& file) {
  Counts c;
  {
    const std::vector<char> data = ReadFile(file);
    ProcessMessage(data.data(), data.size(), &c);
  }
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  const double size_mb = c.in_bytes / 1e6;
  const double peak_mb = ru.ru_maxrss * 1024 / 1e6;
  std::printf("{\"peer\":\"stzudovi\",\"big_message_mb\":%.2f,\"peak_rss_mb\":%.2f,\"ratio\":%.2f,"
              "\"leaves\":%zu,\"decoded_bytes\":%zu,\"out_bytes\":%zu}\n",
              size_mb, peak_mb, peak_mb / size_mb, c.leaves, c.decoded_bytes, c.out_bytes);
  return 0;
}

void MeasureBigMessage(const char* self) {
  const fs::path file = fs::temp_directory_path() / ("bench_mime_big_" + std::to_string(getpid()) + ".eml");
  WriteBigMessage(file, 50);
  const pid_t pid = fork();
  if (pid == 0) {
    execl(self, self, "--one", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  fs::remove(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--one") == 0) return RunOne(argv[2]);
  fs::path dir;
  int rounds = 3;
  bool generated = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      dir = argv[i];
    }
  }
  if (dir.empty()) {
    dir = GenerateCorpus("bench_mime", 40);
    if (dir.empty()) return 2;
    generated = true;
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".eml") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no .eml files in %s\n", dir.c_str());
    return 2;
  }

  // Peers built by ../shared/bench/build.sh, when present.
  std::vector<fs::path> peers;
  for (const char* name : {"gmime_bench", "mimetic_bench"}) {
    const fs::path p = SharedBench() / "build" / name;
    if (fs::exists(p)) peers.push_back(p);
  }
  RunCorpus(files);  // warm-up: page cache and allocator
  std::vector<double> ours;
  std::vector<std::vector<double>> theirs(peers.size());
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(RunCorpus(files));
    for (size_t p = 0; p < peers.size(); ++p) theirs[p].push_back(RunPeer(peers[p], dir));
  }
  double best_peer = 0;
  for (const auto& t : theirs) best_peer = std::max(best_peer, Median(t));
  std::printf("{\"summary\":\"throughput\",\"ours_mb_per_s\":%.2f,\"best_peer_mb_per_s\":%.2f,\"ratio\":%.2f}\n",
              Median(ours), best_peer, best_peer > 0 ? Median(ours) / best_peer : 0.0);
  if (generated) fs::remove_all(dir);
  std::fflush(stdout);
  MeasureBigMessage(argv[0]);
  return 0;
}
