// A fresh state folder for one test: while the object lives, STZUDOVI_HOME
// points at a new temporary folder (what it was before comes back at the
// end), and the configuration service forgets what it cached when the home
// comes and goes. One per test; not thread-safe.
#pragma once

#include <string>

namespace stz::testing {

class TempHome {
 public:
  // make_home: false leaves the state folder itself for the library to create.
  explicit TempHome(bool make_home = true);
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& path() const { return home_; }

 private:
  std::string root_;  // what the destructor removes
  std::string home_;
  bool had_home_ = false;
  std::string old_home_;
};

}  // namespace stz::testing
