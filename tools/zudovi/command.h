// Sub-commands of the zudovi tool. Each cmd_*.cpp registers its commands
// with a static ZudoviCommand; main() dispatches on the first words, answers
// "--help" itself and prints the usage when a command returns kBadUsage.
#pragma once

#include <string>
#include <vector>

namespace zudovi_tool {

// A command's answer to arguments it cannot use (missing, unknown, extra):
// main() prints the command's usage on stderr and exits 2.
constexpr int kBadUsage = -2;

// args: the words after the command's name. Returns the process exit code
// or kBadUsage.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct ZudoviCommand {
  // name: one or two words, e.g. "version" or "config show".
  ZudoviCommand(const char* name, const char* usage, CommandFn fn);
};

}  // namespace zudovi_tool
