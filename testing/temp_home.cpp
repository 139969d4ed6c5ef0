#include "testing/temp_home.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/qncom/qncom.h"

namespace stz::testing {

TempHome::TempHome(bool make_home) {
  char tmpl[] = "/tmp/stz-home-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  if (const char* old = std::getenv("STZUDOVI_HOME")) {
    had_home_ = true;
    old_home_ = old;
  }
  home_ = root_ + "/home";
  if (make_home && ::mkdir(home_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed");
  setenv("STZUDOVI_HOME", home_.c_str(), 1);
  qncom::ResetForTesting();
}

TempHome::~TempHome() {
  qncom::ResetForTesting();
  if (had_home_)
    setenv("STZUDOVI_HOME", old_home_.c_str(), 1);
  else
    unsetenv("STZUDOVI_HOME");
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace stz::testing
