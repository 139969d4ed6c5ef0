// A fresh state folder for each test: STZUDOVI_HOME points at a temporary
// folder and the service forgets everything it cached.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/qncom/qncom.h"

class QncomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qncom_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    home_ = std::string(tmpl) + "/home";
    setenv("STZUDOVI_HOME", home_.c_str(), 1);
    stz::qncom::ResetForTesting();
  }
  void TearDown() override {
    stz::qncom::ResetForTesting();
    unsetenv("STZUDOVI_HOME");
    std::filesystem::remove_all(std::filesystem::path(home_).parent_path());
  }

  std::string Path(const std::string& rel) const { return home_ + "/" + rel; }

  void WriteFile(const std::string& rel, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream(Path(rel), std::ios::binary) << text;
  }

  std::string ReadFile(const std::string& rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::vector<std::string> Lines(const std::string& rel) const {
    std::vector<std::string> out;
    std::istringstream in(ReadFile(rel));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }

  std::string home_;
};
