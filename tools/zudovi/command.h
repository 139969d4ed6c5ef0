// Sub-commands of the zudovi tool. Each cmd_*.cpp registers its commands
// with a static ZudoviCommand; main() dispatches on the first words.
#pragma once

#include <string>
#include <vector>

namespace zudovi_tool {

// args: the words after the command's name. Returns the process exit code.
using CommandFn = int (*)(const std::vector<std::string>& args);

struct ZudoviCommand {
  // name: one or two words, e.g. "version" or "config show".
  ZudoviCommand(const char* name, const char* usage, CommandFn fn);
};

}  // namespace zudovi_tool
