// What callers may rely on from any Env, run against the POSIX Env and the
// in-memory one alike, so that tests on the double hold for the real thing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/env.h"
#include "testing/mem_env.h"
#include "testing/temp_dir.h"

namespace stz::platform {
namespace {

using FO = FileOpen;
using FS = FileShare;

// Runs each test once per parameter. "posix" uses Env::Default over a fresh temporary directory.
// "memory" uses a MemEnv owned by the fixture, under a fixed root that SetUp creates first.
class EnvContract : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (std::string(GetParam()) == "posix") {
      env_ = Env::Default();
#ifdef _WIN32
      windows_ = true;
#endif
      root_ = stz::testing::MakeTempDir("stz-env-");
    } else {
      mem_ = std::make_unique<stz::testing::MemEnv>();
      env_ = mem_.get();
      root_ = "/tmp/stz-env-memory";
      ASSERT_EQ(mem_->CreateDirs(root_), 0u);
    }
  }
  void TearDown() override {
    // Only the real directory is removed; the memory Env goes away with mem_.
    if (!mem_) std::filesystem::remove_all(root_);
  }

  std::string P(const std::string& rel) const { return root_ + "/" + rel; }

  uint32_t Open(const std::string& rel, FO open, FS share, std::unique_ptr<File>* f) {
    FileOptions opt;
    opt.open = open;
    opt.share = share;
    return env_->OpenFile(P(rel), opt, f);
  }

  // Opens the file with no sharing, writes text, then closes it, returning the first nonzero
  // status. The default kCreateAlways replaces any content.
  uint32_t Put(const std::string& rel, const std::string& text, FO open = FO::kCreateAlways) {
    std::unique_ptr<File> f;
    if (uint32_t err = Open(rel, open, FS::kNone, &f)) return err;
    size_t put = 0;
    if (uint32_t err = f->Write(text.data(), text.size(), &put)) return err;
    return f->Close();
  }

  // The file's bytes, or "error N".
  std::string Get(const std::string& rel) {
    std::unique_ptr<File> f;
    if (uint32_t err = Open(rel, FO::kReadExisting, FS::kRead, &f)) return "error " + std::to_string(err);
    uint64_t size = 0;
    EXPECT_TRUE(f->Size(&size, nullptr));
    // The buffer is 8 bytes larger than the reported size, so a file holding more than Size said
    // would show up as got exceeding size.
    std::string text(size + 8, '\0');
    size_t got = 0;
    EXPECT_EQ(f->Read(text.data(), text.size(), &got), 0u);
    text.resize(got);
    EXPECT_EQ(got, size);
    return text;
  }

  std::vector<std::string> Names(const std::string& rel, const std::string& pattern) {
    std::vector<DirEntry> entries;
    EXPECT_EQ(env_->ListDir(P(rel), pattern, &entries), 0u);
    std::vector<std::string> names;
    // Folders get a trailing slash.
    for (const DirEntry& e : entries) names.push_back(e.name + (e.is_dir ? "/" : ""));
    return names;
  }

  // The system's own Env on Windows, where a missing folder is told from a
  // missing file (3, not 2), an open file cannot be deleted (32), and names
  // are the same without regard to case.
  bool windows_ = false;
  Env* env_ = nullptr;
  std::unique_ptr<stz::testing::MemEnv> mem_;
  std::string root_;
};

TEST_P(EnvContract, FilesAreCreatedAppendedTruncatedAndRefused) {
  // kCreateNew refuses an existing file. kAppendAlways adds to the end, and also makes a missing
  // file. kCreateAlways empties the file first.
  EXPECT_EQ(Put("a", "abc", FO::kCreateNew), 0u);
  EXPECT_EQ(Put("a", "zzz", FO::kCreateNew), kErrFileExists);
  EXPECT_EQ(Put("a", "de", FO::kAppendAlways), 0u);
  EXPECT_EQ(Get("a"), "abcde");
  EXPECT_EQ(Put("a", "x", FO::kCreateAlways), 0u);
  EXPECT_EQ(Get("a"), "x");
  EXPECT_EQ(Put("new", "", FO::kAppendAlways), 0u);
  EXPECT_EQ(Get("new"), "");

  ASSERT_EQ(env_->CreateDir(P("dir"), 0700), 0u);
  struct Refusal {
    const char* rel;
    FO open;
    uint32_t err;
  } refusals[] = {
      {"missing", FO::kReadExisting, kErrNotFound},
      {"nodir/a", FO::kReadExisting, kErrNotFound},
      {"nodir/a", FO::kCreateAlways, kErrNotFound},
      {"a/below", FO::kCreateAlways, kErrPathNotFound},  // a file where a folder should be
      {"dir", FO::kReadExisting, kErrAccessDenied},
      {"dir", FO::kCreateAlways, kErrAccessDenied},
      {"dir", FO::kCreateNew, kErrFileExists},
  };
  for (const Refusal& r : refusals) {
    std::unique_ptr<File> f;
    // On Windows a path under a missing folder gives kErrPathNotFound, so the nodir/ cases expect
    // that there.
    const bool no_folder = std::string(r.rel).rfind("nodir/", 0) == 0;
    const uint32_t err = windows_ && no_folder ? kErrPathNotFound : r.err;
    EXPECT_EQ(Open(r.rel, r.open, FS::kRead, &f), err) << r.rel << " " << static_cast<int>(r.open);
  }
}

TEST_P(EnvContract, NoSharingHoldsTheFileAloneUntilClosed) {
  struct Case {
    FO first_open;
    FS first_share;
    FO second_open;
    FS second_share;
    uint32_t err;
  } cases[] = {
      {FO::kReadExisting, FS::kNone, FO::kReadExisting, FS::kRead, kErrSharingViolation},
      {FO::kReadExisting, FS::kNone, FO::kReadExisting, FS::kNone, kErrSharingViolation},
      {FO::kReadExisting, FS::kRead, FO::kReadExisting, FS::kRead, 0},
      {FO::kReadExisting, FS::kRead, FO::kReadExisting, FS::kNone, kErrSharingViolation},
      {FO::kReadExisting, FS::kRead, FO::kCreateAlways, FS::kRead, kErrSharingViolation},
      {FO::kAppendAlways, FS::kRead, FO::kReadExisting, FS::kRead, kErrSharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    // Each case starts from a fresh "queued" file that Put writes and closes.
    ASSERT_EQ(Put("q.eml", "queued"), 0u);
    std::unique_ptr<File> first, second;
    ASSERT_EQ(Open("q.eml", c.first_open, c.first_share, &first), 0u);
    // The second open fails while the first handle holds the file. The refused open, even with
    // kCreateAlways, leaves the content alone. Once the first handle is closed, the same open
    // succeeds.
    EXPECT_EQ(Open("q.eml", c.second_open, c.second_share, &second), c.err);
    second.reset();
    ASSERT_EQ(first->Close(), 0u);
    EXPECT_EQ(Get("q.eml"), "queued") << "a refused open truncates nothing";
    EXPECT_EQ(Open("q.eml", c.second_open, c.second_share, &second), 0u) << "free once closed";
  }
}

TEST_P(EnvContract, RenameNeverReplacesUnlessAsked) {
  ASSERT_EQ(Put("a", "A"), 0u);
  ASSERT_EQ(Put("b", "B"), 0u);
  EXPECT_EQ(env_->RenameNoReplace(P("a"), P("b")), kErrAlreadyExists);
  EXPECT_EQ(Get("a"), "A");
  EXPECT_EQ(Get("b"), "B");
  // Renaming a file onto itself counts as an existing target.
  EXPECT_EQ(env_->RenameNoReplace(P("a"), P("a")), kErrAlreadyExists);
  EXPECT_EQ(env_->RenameNoReplace(P("missing"), P("c")), kErrNotFound);
  // A target under a missing folder gives kErrPathNotFound on Windows and kErrNotFound elsewhere.
  EXPECT_EQ(env_->RenameNoReplace(P("a"), P("nodir/c")), windows_ ? kErrPathNotFound : kErrNotFound);
  EXPECT_EQ(env_->RenameNoReplace(P("a"), P("c")), 0u);
  EXPECT_FALSE(env_->FileExists(P("a")));
  EXPECT_EQ(Get("c"), "A");

  EXPECT_EQ(env_->RenameReplace(P("c"), P("b")), 0u);
  EXPECT_EQ(Get("b"), "A");
  EXPECT_FALSE(env_->FileExists(P("c")));

  ASSERT_EQ(env_->CreateDir(P("In"), 0700), 0u);
  ASSERT_EQ(Put("In/m.eml", "M"), 0u);
  // A file cannot replace a folder, but a folder can be renamed together with its content.
  EXPECT_EQ(env_->RenameReplace(P("b"), P("In")), kErrAccessDenied) << "a file does not replace a folder";
  EXPECT_EQ(env_->RenameNoReplace(P("In"), P("Trash")), 0u);
  EXPECT_EQ(Get("Trash/m.eml"), "M") << "a folder moves with its files";
  EXPECT_FALSE(env_->DirExists(P("In")));
}

TEST_P(EnvContract, FoldersAreMadeOnceAndFilesDeleted) {
  EXPECT_EQ(env_->CreateDir(P("d"), 0700), 0u);
  EXPECT_EQ(env_->CreateDir(P("d"), 0700), kErrAlreadyExists);
  // Folders are made one level at a time: a missing parent, or a file as parent, gives
  // kErrPathNotFound.
  EXPECT_EQ(env_->CreateDir(P("x/y"), 0700), kErrPathNotFound);
  ASSERT_EQ(Put("f", "F"), 0u);
  EXPECT_EQ(env_->CreateDir(P("f"), 0700), kErrAlreadyExists);
  EXPECT_EQ(env_->CreateDir(P("f/y"), 0700), kErrPathNotFound);
  EXPECT_TRUE(env_->DirExists(P("d")));
  EXPECT_FALSE(env_->FileExists(P("d")));
  EXPECT_TRUE(env_->FileExists(P("f")));
  EXPECT_FALSE(env_->DirExists(P("f")));

  EXPECT_EQ(env_->DeleteFile(P("d")), kErrAccessDenied);
  EXPECT_EQ(env_->DeleteFile(P("missing")), kErrNotFound);
  std::unique_ptr<File> reader;
  ASSERT_EQ(Open("f", FO::kReadExisting, FS::kRead, &reader), 0u);
  // Windows stops here, since an open file cannot be deleted there. Elsewhere the name goes away,
  // but the open reader can still read the one byte.
  if (windows_) {
    EXPECT_EQ(env_->DeleteFile(P("f")), kErrSharingViolation) << "an open file stays";
    return;
  }
  EXPECT_EQ(env_->DeleteFile(P("f")), 0u) << "an open file can go";
  EXPECT_FALSE(env_->FileExists(P("f")));
  char c = 0;
  size_t got = 0;
  EXPECT_EQ(reader->Read(&c, 1, &got), 0u);
  EXPECT_EQ(std::string(&c, got), "F") << "its reader still has it";
}

TEST_P(EnvContract, ListingIsSortedFilteredAndComplete) {
  // Each file holds its own name, so c.txt is 5 bytes long.
  for (const char* name : {"b.eml", "a.eml", "c.txt", "B.eml"}) ASSERT_EQ(Put(name, name), 0u);
  ASSERT_EQ(env_->CreateDir(P("sub"), 0700), 0u);
  ASSERT_EQ(Put("sub/inner.eml", "x"), 0u);
  if (windows_) {  // "B.eml" was "b.eml" again, and patterns ignore case too
    EXPECT_EQ(Names("", "*.EML"), (std::vector<std::string>{"a.eml", "b.eml"}));
    EXPECT_EQ(Names("", "*"), (std::vector<std::string>{"a.eml", "b.eml", "c.txt", "sub/"}));
  } else {
    // Names are sorted by byte value, so upper-case B.eml comes before a.eml.
    EXPECT_EQ(Names("", "*.eml"), (std::vector<std::string>{"B.eml", "a.eml", "b.eml"}));
    EXPECT_EQ(Names("", "*"), (std::vector<std::string>{"B.eml", "a.eml", "b.eml", "c.txt", "sub/"}));
  }
  // ? matches exactly one character.
  EXPECT_EQ(Names("", "?.txt"), (std::vector<std::string>{"c.txt"}));
  std::vector<DirEntry> entries;
  ASSERT_EQ(env_->ListDir(P(""), "c.txt", &entries), 0u);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].size, 5u);
  // A failed listing leaves entries empty, even though it held one entry from the call before. A
  // file given as the folder is also kErrPathNotFound.
  EXPECT_EQ(env_->ListDir(P("missing"), "*", &entries), kErrPathNotFound);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(env_->ListDir(P("c.txt"), "*", &entries), kErrPathNotFound);
  // Names only: the same entries, in the same order.
  std::vector<std::string> names;
  // ListNames gives the same entries in the same order, without the folder slash.
  ASSERT_EQ(env_->ListNames(P(""), "*", &names), 0u);
  if (windows_) {
    EXPECT_EQ(names, (std::vector<std::string>{"a.eml", "b.eml", "c.txt", "sub"}));
  } else {
    EXPECT_EQ(names, (std::vector<std::string>{"B.eml", "a.eml", "b.eml", "c.txt", "sub"}));
  }
  ASSERT_EQ(env_->ListNames(P(""), "*.eml", &names), 0u);
  EXPECT_EQ(names, windows_ ? (std::vector<std::string>{"a.eml", "b.eml"})
                            : (std::vector<std::string>{"B.eml", "a.eml", "b.eml"}));
  EXPECT_EQ(env_->ListNames(P("missing"), "*", &names), kErrPathNotFound);
  EXPECT_TRUE(names.empty());
}

TEST_P(EnvContract, StatTellsNameKindSizeModeAndTime) {
  const int64_t before = env_->NowUnix();
  ASSERT_EQ(Put("s.eml", "12345"), 0u);
  ASSERT_EQ(env_->CreateDir(P("d"), 0700), 0u);
  DirEntry st;
  ASSERT_EQ(env_->Stat(P("s.eml"), &st), 0u);
  EXPECT_EQ(st.name, "s.eml");
  EXPECT_FALSE(st.is_dir);
  EXPECT_EQ(st.size, 5u);
  // A new file gets mode 0600; the folder keeps the 0700 it was created with.
  EXPECT_EQ(st.mode, 0600u);
  // Times are whole Unix seconds, no earlier than the moment before writing and at most one second
  // past now.
  EXPECT_GE(st.mtime_unix, before);
  EXPECT_LE(st.mtime_unix, env_->NowUnix() + 1);
  // Birth time or, where the file system keeps none, the last write.
  EXPECT_GE(st.created_unix, before);
  EXPECT_LE(st.created_unix, env_->NowUnix() + 1);
  std::vector<DirEntry> listed;
  ASSERT_EQ(env_->ListDir(P(""), "s.eml", &listed), 0u);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].created_unix, st.created_unix);
  ASSERT_EQ(env_->Stat(P("d"), &st), 0u);
  EXPECT_TRUE(st.is_dir);
  EXPECT_EQ(st.mode, 0700u);
  EXPECT_EQ(env_->Stat(P("missing"), &st), kErrNotFound);
  // A path below a file gives kErrPathNotFound, not kErrNotFound.
  EXPECT_EQ(env_->Stat(P("s.eml/below"), &st), kErrPathNotFound);
}

// Each test's name ends in its parameter, posix or memory.
INSTANTIATE_TEST_SUITE_P(Envs, EnvContract, ::testing::Values("posix", "memory"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace stz::platform
