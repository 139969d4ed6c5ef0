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
#include "testing/temp_dir.h"
#include "testing/temp_home.h"

class QncomTest : public ::testing::Test {
 protected:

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

  stz::testing::TempHome temp_{false};  // the service creates the state folder
  std::string home_ = temp_.path();
};
