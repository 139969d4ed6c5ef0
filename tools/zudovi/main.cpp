/*
 * Dispatches the tool's command line. Each ZudoviCommand constructor registers a name, a usage and
 * a function in one map; Dispatch matches the first one or two words against that map, answers
 * help requests itself, runs the command, and turns kBadUsage into a usage line and exit code 2.
 * An unknown word that begins some two-word command lists that group's commands. The map is a
 * function-local static, so registrations from other files' static objects find it built whatever
 * their order.
 */
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "tools/zudovi/command.h"

#ifdef _WIN32
#include "platform/os/wide_text.h"
#endif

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

bool IsHelp(const std::string& word) { return word == "--help" || word == "-h"; }

void PrintUsage(FILE* to, const std::string& name, const Entry& e) {
  std::fprintf(to, "usage: zudovi %s%s%s\n", name.c_str(), e.usage.empty() ? "" : " ", e.usage.c_str());
}

// The usage of every command whose name begins with prefix (all for "").
void PrintUsages(FILE* to, const std::string& prefix) {
  std::fprintf(to, "usage: zudovi COMMAND ... (zudovi COMMAND --help for one command)\n");
  // A prefix matches a name equal to it or followed by a space, so "config" lists "config show"
  // but not "configure".
  for (const auto& [name, e] : Commands())
    if (prefix.empty() || name == prefix || name.rfind(prefix + " ", 0) == 0)
      std::fprintf(to, "  zudovi %s%s%s\n", name.c_str(), e.usage.empty() ? "" : " ", e.usage.c_str());
}

bool IsGroup(const std::string& word) {
  for (const auto& [name, e] : Commands())
    if (name.rfind(word + " ", 0) == 0) return true;
  return false;
}

int Dispatch(const std::vector<std::string>& words) {
  if (words.empty()) {
    PrintUsages(stderr, "");
    return 2;
  }
  if (IsHelp(words[0]) || words[0] == "help") {
    PrintUsages(stdout, "");
    return 0;
  }
  // Longest match first: "config show" before "config".
  for (size_t n = words.size() < 2 ? words.size() : 2; n >= 1; --n) {
    std::string name;
    for (size_t i = 0; i < n; ++i) name += (i ? " " : "") + words[i];
    auto it = Commands().find(name);
    if (it == Commands().end()) continue;
    const std::vector<std::string> args(words.begin() + static_cast<long>(n), words.end());
    // Asking for help never runs the command: "init-test --help" must not
    // make a folder named "--help".
    for (const std::string& a : args) {
      if (IsHelp(a)) {
        PrintUsage(stdout, name, it->second);
        return 0;
      }
    }
    const int rc = it->second.fn(args);
    if (rc != kBadUsage) return rc;
    PrintUsage(stderr, name, it->second);
    return 2;
  }
  if (IsGroup(words[0])) {
    // Only exactly "group --help" counts as help; "config bogus" reports the unknown pair and
    // exits 2.
    const bool help = words.size() == 2 && IsHelp(words[1]);
    if (words.size() > 1 && !help)
      std::fprintf(stderr, "zudovi: unknown command: %s %s\n", words[0].c_str(), words[1].c_str());
    PrintUsages(help ? stdout : stderr, words[0]);
    return help ? 0 : 2;
  }
  std::fprintf(stderr, "zudovi: unknown command: %s\n", words[0].c_str());
  PrintUsages(stderr, "");
  return 2;
}
}  // namespace

ZudoviCommand::ZudoviCommand(const char* name, const char* usage, CommandFn fn) {
  Commands()[name] = Entry{usage, fn};
}
}  // namespace zudovi_tool

namespace {
// An exception from any command becomes one stderr line and exit code 1.
int Main(const std::vector<std::string>& words) {
  try {
    return zudovi_tool::Dispatch(words);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zudovi: %s\n", e.what());
    return 1;
  }
}
}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, whatever the console's code page, and then in the
// UTF-8 that the tool's paths and texts are in.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.push_back(stz::platform::WideToUtf8(argv[i]));
  return Main(words);
}
#else
// argv[0], the program name, is skipped, as wmain does by starting at 1.
int main(int argc, char** argv) { return Main(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
