// Where the benchmarks find their mail corpus: a folder given by the
// caller, else one generated for the run (and removed by the caller) with
// ../shared/bench/gen_corpus.py, or with our own generator when that is
// not there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace stz_bench {

inline std::filesystem::path RepoRoot() { return std::filesystem::path(__FILE__).parent_path().parent_path(); }

inline std::filesystem::path SharedBench() { return RepoRoot().parent_path() / "shared" / "bench"; }

// A new folder of about `mb` MB of .eml files, or an empty path on failure.
inline std::filesystem::path GenerateCorpus(const char* tag, int mb) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / (std::string(tag) + "_corpus_" + std::to_string(getpid()));
  const fs::path shared = SharedBench() / "gen_corpus.py";
  const std::string command =
      fs::exists(shared) ? "python3 '" + shared.string() + "' '" + dir.string() + "' --total-mb " + std::to_string(mb) +
                               " >/dev/null"
                         : "python3 '" + (RepoRoot() / "tests/mime/corpus/gen_corpus.py").string() + "' '" +
                               dir.string() + "' " + std::to_string(mb * 50);
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "corpus generation failed: %s\n", command.c_str());
    return {};
  }
  return dir;
}

}  // namespace stz_bench
