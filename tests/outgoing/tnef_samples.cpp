/*
 * Finds and reads the shared TNEF samples and their table of expected attachments for the reader
 * and pass tests. TnefSampleDir climbs from STZ_SOURCE_DIR looking for shared/tnef/expected.tsv,
 * and ReadSample reads a file there as raw bytes. ExpectedTnefAttachments parses the tab-separated
 * table into lists keyed by sample name, in row order. Problems are reported as nonfatal gtest
 * failures and yield empty results.
 */
#include "tests/outgoing/tnef_samples.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/local_engine.h"

namespace stz::outgoing::testing {

std::string TnefSampleDir() {
  const char* source = std::getenv("STZ_SOURCE_DIR");
  EXPECT_NE(source, nullptr) << "STZ_SOURCE_DIR is not set";
  if (!source) return {};
  // Beside the checkout; a worktree sits one folder deeper.
  std::filesystem::path dir = std::filesystem::absolute(source);
  // Checks the parent, grandparent and great-grandparent of STZ_SOURCE_DIR, never the folder
  // itself.
  for (int up = 0; up < 3 && dir.has_parent_path(); ++up) {
    dir = dir.parent_path();
    if (std::filesystem::exists(dir / "shared/tnef/expected.tsv")) return (dir / "shared/tnef").string();
  }
  ADD_FAILURE() << "no shared/tnef/expected.tsv above " << source;
  return {};
}

std::string ReadSample(const std::string& name) {
  std::ifstream in(TnefSampleDir() + "/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read the sample " << name << " under " << TnefSampleDir();
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::vector<ExpectedAttachment>> ExpectedTnefAttachments() {
  std::map<std::string, std::vector<ExpectedAttachment>> out;
  std::istringstream table(ReadSample("expected.tsv"));
  std::string line;
  while (std::getline(table, line)) {
    // Blank lines and lines starting with # are skipped.
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream row(line);
    for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
    EXPECT_GE(cells.size(), 6u) << line;
    if (cells.size() < 6) continue;
    // Column 0 keys the sample and column 1 is unused; "(empty)" marks an empty name, and a
    // non-numeric size makes stoul throw.
    ExpectedAttachment e{cells[2] == "(empty)" ? "" : cells[2], cells[3], std::stoul(cells[4]), cells[5]};
    out[cells[0]].push_back(e);
  }
  EXPECT_FALSE(out.empty()) << "expected.tsv lists nothing";
  return out;
}

std::string Sha256Hex(const std::string& bytes) {
  std::string hex = engine::MessageHash(bytes);
  // Lower-cased so that comparisons with the table do not depend on the case MessageHash returns.
  for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace stz::outgoing::testing
