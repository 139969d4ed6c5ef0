// A fresh state folder for each test: STZUDOVI_HOME points at a temporary
// folder and the service forgets everything it cached.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/thread_end.h"
#include "platform/qncom/qncom.h"
#include "testing/temp_dir.h"
#include "testing/temp_home.h"

// Runs body on a thread of its own that then ends as the library's threads
// end (on Windows only those clean up at their end).
inline void RunOnEndingThread(const std::function<void()>& body) {
  std::thread([&body] {
    body();
#ifdef _WIN32
    stz::platform::RunThreadEndCleanups();
#endif
  }).join();
}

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
