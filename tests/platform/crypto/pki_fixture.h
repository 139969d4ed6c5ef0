// A test PKI made once per test binary in a fresh temporary state folder,
// with STZUDOVI_HOME pointing at it. Shared by the crypto and S/MIME tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/crypto/certificate.h"
#include "testing/temp_dir.h"
#include "testing/test_pki.h"

namespace stz_test {

class TestPki {
 public:
  static const std::string& Home() {
    static const std::string home = Make();
    return home;
  }
  static std::string Pki(const std::string& name) { return Home() + "/pki/" + name; }
  static stz::crypto::Certificate Load(const std::string& name) {
    stz::crypto::Certificate cert;
    std::string bytes = ReadFile(Pki(name + ".crt")) + ReadFile(Pki(name + ".key"));
    EXPECT_TRUE(stz::crypto::ParseCertificate(bytes, &cert)) << name;
    return cert;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  // Points STZUDOVI_HOME at home (Home() when empty).
  static void UseHome(const std::string& home = {}) {
    stz::testing::SetEnvVar("STZUDOVI_HOME", home.empty() ? Home() : home);
  }
  // A copy of the test home to change freely.
  static std::string CopyHome(const std::string& name) {
    std::string dir = Home() + "-" + name;
    std::filesystem::remove_all(dir);
    EXPECT_TRUE(stz::testing::CopyTree(Home(), dir));
    return dir;
  }

 private:
  static std::string Make() {
    std::string dir = stz::testing::MakeTempDir("stz-pki-");
    EXPECT_EQ(stz::crypto::MakeTestPki(dir), 0u);
    stz::testing::SetEnvVar("STZUDOVI_HOME", dir);
    static std::string to_remove;
    to_remove = dir;
    std::atexit([] {
      std::error_code ec;
      const std::filesystem::path parent = std::filesystem::path(to_remove).parent_path();
      for (const auto& e : std::filesystem::directory_iterator(parent, ec))
        if (e.path().string().rfind(to_remove, 0) == 0) std::filesystem::remove_all(e.path(), ec);
    });
    return dir;
  }
};

// Runs a shell command; returns its exit status.
inline int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace stz_test
