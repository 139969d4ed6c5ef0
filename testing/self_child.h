// Runs the current test program again as a child process with one more
// environment variable, for tests that kill a worker and look at what it
// left. Not thread-safe.
#pragma once

#include <string>

namespace stz::testing {

// Runs this executable with --gtest_filter=test and variable=value added to
// the environment, standard output thrown away; its wait status, or -1
// when it could not be started.
int RunSelfAsChild(const std::string& test, const std::string& variable, const std::string& value);

}  // namespace stz::testing
