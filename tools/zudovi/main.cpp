#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/zudovi/command.h"

namespace zudovi_tool {
namespace {
struct Entry {
  std::string usage;
  CommandFn fn;
};
std::map<std::string, Entry>& Commands() {
  static std::map<std::string, Entry> commands;
  return commands;
}
}  // namespace

ZudoviCommand::ZudoviCommand(const char* name, const char* usage, CommandFn fn) {
  Commands()[name] = Entry{usage, fn};
}
}  // namespace zudovi_tool

int main(int argc, char** argv) {
  using namespace zudovi_tool;
  std::vector<std::string> words(argv + 1, argv + argc);
  // Longest match first: "config show" before "config".
  for (size_t n = words.size() < 2 ? words.size() : 2; n >= 1; --n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name += (i ? " " : "") + words[i];
    auto it = Commands().find(name);
    if (it != Commands().end()) {
      try {
        return it->second.fn(std::vector<std::string>(words.begin() + n, words.end()));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "zudovi: %s\n", e.what());
        return 1;
      }
    }
  }
  std::fprintf(stderr, "usage: zudovi COMMAND ...\n");
  for (const auto& [name, e] : Commands()) std::fprintf(stderr, "  zudovi %s %s\n", name.c_str(), e.usage.c_str());
  return 2;
}
