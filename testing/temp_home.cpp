/*
 * Points STZUDOVI_HOME at a home folder inside a new temporary root while the object lives, then
 * restores or unsets the earlier value and deletes the root. qncom's cache is reset after each
 * switch, so nothing read under the other home is kept.
 */
#include "testing/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/qncom/qncom.h"
#include "testing/temp_dir.h"

namespace stz::testing {

TempHome::TempHome(bool make_home) {
  root_ = MakeTempDir("stz-home-");
  if (const char* old = std::getenv("STZUDOVI_HOME")) {
    had_home_ = true;
    old_home_ = old;
  }
  home_ = root_ + "/home";
  std::error_code ec;
  if (make_home && !std::filesystem::create_directory(home_, ec)) throw std::runtime_error("mkdir failed");
  std::filesystem::permissions(home_, std::filesystem::perms::owner_all, ec);
  SetEnvVar("STZUDOVI_HOME", home_);
  qncom::ResetForTesting();
}

TempHome::~TempHome() {
  qncom::ResetForTesting();
  if (had_home_)
    SetEnvVar("STZUDOVI_HOME", old_home_);
  else
    UnsetEnvVar("STZUDOVI_HOME");
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

}  // namespace stz::testing
