// Round trip over a corpus of generated messages: every message parses,
// assembles back byte for byte, has the parts it was built with, and
// survives a header change with its structure intact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/message.h"

namespace stz::mime {
namespace {

namespace fs = std::filesystem;

// Counts leaf entities by recursion. A body holding an encapsulated message counts that message's
// leaves, a body with no parts counts as one, and a multipart body sums its parts. For example,
// two parts where the second carries a message of three leaf parts give 1 + 3 = 4.
int CountLeaves(const MimeEntity& entity) {
  const MimeBody& body = entity.Body();
  if (body.Message() != nullptr) return CountLeaves(*body.Message());
  if (body.BodyPartCount() == 0) return 1;
  int leaves = 0;
  for (int i = 0; i < body.BodyPartCount(); ++i) leaves += CountLeaves(body.BodyPartAt(i));
  return leaves;
}

// Reads in binary mode so that CRLF line ends reach the parser unchanged, which the byte-for-byte
// comparison below depends on.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class CorpusTest : public ::testing::Test {
 protected:
  // Runs once per suite. Without STZ_SOURCE_DIR nothing is generated, generated_ stays false and
  // SetUp skips every test. The script gets the directory, 300 (the first test expects at least
  // that many manifest entries) and a fixed number. A random number in the directory name keeps
  // runs apart.
  static void SetUpTestSuite() {
    const char* source = std::getenv("STZ_SOURCE_DIR");
    if (source == nullptr) return;
    dir_ = new fs::path(fs::temp_directory_path() / ("mime_corpus_" + std::to_string(std::random_device()())));
    const std::string command = "python3 '" + std::string(source) + "/tests/mime/corpus/gen_corpus.py' '" +
                                dir_->string() + "' 300 20261213";
    // Any non-zero exit status of the command leaves generated_ false.
    generated_ = std::system(command.c_str()) == 0;
  }
  // Uses the error_code overload of remove_all so that a failed removal is ignored instead of
  // throwing during teardown.
  static void TearDownTestSuite() {
    if (dir_ != nullptr) {
      std::error_code ignored;
      fs::remove_all(*dir_, ignored);
      delete dir_;
      dir_ = nullptr;
    }
  }
  void SetUp() override {
    if (!generated_) GTEST_SKIP() << "no corpus (needs STZ_SOURCE_DIR and python3)";
  }

  struct Entry {
    std::string name;
    int leaves;
  };
  // Reads whitespace-separated pairs of file name and leaf count until a pair fails to parse. A
  // negative count marks a message the tests treat as damaged: its structure is not checked.
  static std::vector<Entry> Manifest() {
    std::vector<Entry> entries;
    std::ifstream in(*dir_ / "manifest.txt");
    Entry e;
    while (in >> e.name >> e.leaves) entries.push_back(e);
    return entries;
  }

  static fs::path* dir_;
  static bool generated_;
};

fs::path* CorpusTest::dir_ = nullptr;
bool CorpusTest::generated_ = false;

// Every entry, damaged or not, must reassemble to exactly the bytes read; only undamaged entries
// have their leaf count checked. The last check requires at least one damaged message, so that
// path is really exercised.
TEST_F(CorpusTest, UnchangedMessagesRoundTripWithTheirParts) {
  const std::vector<Entry> entries = Manifest();
  ASSERT_GE(entries.size(), 300u);
  int damaged = 0;
  for (const Entry& entry : entries) {
    const std::string text = ReadAll(*dir_ / entry.name);
    auto message = NewMessage(MimeString(text), nullptr);
    message->Parse();
    if (entry.leaves >= 0) {
      EXPECT_EQ(CountLeaves(*message), entry.leaves) << entry.name;
    } else {
      ++damaged;
    }
    // Nothing was modified, so Assemble must reproduce the source text; ASSERT stops at the first
    // message that does not.
    message->Assemble();
    ASSERT_EQ(message->AsString(), text) << entry.name;
  }
  EXPECT_GT(damaged, 0);
}

// Each undamaged message gets a new Subject and a field added to its first leaf, and is then
// reparsed from its assembled text. The leaf count, the new subject, the new field and the
// untouched leaf body must all survive.
TEST_F(CorpusTest, ChangedSubjectKeepsTheStructure) {
  for (const Entry& entry : Manifest()) {
    if (entry.leaves < 0) continue;
    auto message = NewMessage(MimeString(ReadAll(*dir_ / entry.name)), nullptr);
    message->Parse();
    MimeField* subject = message->Headers().FindField("subject");
    ASSERT_NE(subject, nullptr) << entry.name;
    subject->SetFieldBodyText(MimeString("changed"));
    // A change inside the tree too: the first leaf's headers get a field.
    MimeEntity* leaf = message.get();
    while (leaf->Body().BodyPartCount() > 0) leaf = &leaf->Body().BodyPartAt(0);
    // The field text carries its own CRLF, as a header line in a message does.
    auto field = NewField(MimeString("X-Checked: yes\r\n"), nullptr);
    field->Parse();
    leaf->Headers().AppendField(std::move(field));
    message->Assemble();

    auto again = NewMessage(message->AsString(), nullptr);
    again->Parse();
    EXPECT_EQ(CountLeaves(*again), entry.leaves) << entry.name;
    // The lookups here use a different capitalization from the one used before the change
    // ("subject" and "Subject"), so the test relies on FindField matching names without regard to
    // case.
    EXPECT_EQ(again->Headers().FindField("Subject")->FieldBodyText(), "changed") << entry.name;
    MimeEntity* again_leaf = again.get();
    while (again_leaf->Body().BodyPartCount() > 0) again_leaf = &again_leaf->Body().BodyPartAt(0);
    ASSERT_NE(again_leaf->Headers().FindField("x-checked"), nullptr) << entry.name;
    // Compares against the leaf of the first tree, whose body was never changed, so its text must
    // come through reassembly unchanged.
    EXPECT_EQ(again_leaf->Body().AsString(), leaf->Body().AsString()) << entry.name;
  }
}

}  // namespace
}  // namespace stz::mime
