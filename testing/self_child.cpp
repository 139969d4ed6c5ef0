/*
 * Starts the running executable again, with posix_spawn or CreateProcessW. The child gets only a
 * --gtest_filter argument and the caller's environment with one variable replaced or added, and
 * its standard output goes to the null device. SelfChild keeps the pid or process handle in
 * process_ until Wait reaps it and stores how it ended in end_; later Wait calls and the
 * destructor return that same record. A marker file, made by MarkRunning and polled by
 * WaitUntilRunning, tells the parent that the child has started. KillPointFrom reads where the
 * child is to die, and KillSelf ends the process the way Wait reports as killed.
 */
#include "testing/self_child.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "platform/os/program_path.h"
#include "platform/os/wide_text.h"
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The POSIX constructor copies the caller's environment from environ.
extern char** environ;
#endif

namespace stz::testing {
namespace {

// The caller's environment as "NAME=value" entries, variable set to value.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& current, const std::string& variable,
                                          const std::string& value) {
  std::vector<std::string> entries;
  // Drops any old entry for variable by matching the name plus '='. With variable FOO, "FOO=1" is
  // dropped but "FOOBAR=1" is kept. The new entry is then appended last.
  for (const std::string& e : current)
    if (e.compare(0, variable.size() + 1, variable + "=") != 0) entries.push_back(e);
  entries.push_back(variable + "=" + value);
  return entries;
}

std::string FilterArgument(const std::string& test) { return "--gtest_filter=" + test; }

#ifdef _WIN32
std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  // Walks the block of null-terminated entries; an empty entry (a lone null) ends it.
  for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1)
    if (*e != L'=') entries.push_back(platform::WideToUtf8(e));  // "=C:" and the like are the shell's own
  ::FreeEnvironmentStringsW(block);
  return entries;
}

// An inheritable copy of h; the caller closes it.
HANDLE Inheritable(HANDLE h) {
  HANDLE copy = nullptr;
  // A missing standard handle gives nullptr, so the child gets no handle rather than an invalid
  // one.
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
  return copy;
}
#endif

}  // namespace

#ifdef _WIN32
SelfChild::SelfChild(const std::string& test, const std::string& variable, const std::string& value) {
  std::string exe;
  std::wstring wide_exe, args, block, entry;
  // Without a program path, the constructor returns with process_ 0, and Wait then reports waited
  // false.
  if (!platform::ProgramPath(&exe) || !platform::Utf8ToWide(exe, &wide_exe)) return;
  platform::Utf8ToWide("\"" + exe + "\" " + FilterArgument(test), &args);
  for (const std::string& e : ChildEnvironment(CurrentEnvironment(), variable, value))
    if (platform::Utf8ToWide(e, &entry)) block += entry + L'\0';
  // A final null ends the block, as CREATE_UNICODE_ENVIRONMENT expects; each entry already carries
  // its own. Entries that fail to convert were skipped above.
  block += L'\0';
  // The handle must be inheritable for the NUL device to reach the child as stdout; that also
  // needs bInheritHandles TRUE below.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                              nullptr);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = Inheritable(::GetStdHandle(STD_INPUT_HANDLE));
  si.hStdOutput = null;
  si.hStdError = Inheritable(::GetStdHandle(STD_ERROR_HANDLE));
  PROCESS_INFORMATION pi{};
  // args is passed as writable data because CreateProcessW may modify its command-line buffer.
  if (::CreateProcessW(wide_exe.c_str(), args.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                       block.data(), nullptr, &si, &pi)) {
    ::CloseHandle(pi.hThread);
    process_ = reinterpret_cast<int64_t>(pi.hProcess);
  }
  // The parent closes its copies whether or not the child started; a started child holds its own
  // inherited handles.
  for (HANDLE h : {null, si.hStdInput, si.hStdError})
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
}

ChildEnd SelfChild::Wait() {
  if (!process_) return end_;
  HANDLE h = reinterpret_cast<HANDLE>(process_);
  DWORD code = 0;
  if (::WaitForSingleObject(h, INFINITE) == WAIT_OBJECT_0 && ::GetExitCodeProcess(h, &code)) {
    end_.waited = true;
    // Killed is judged from the exit code alone, so a child that exits with kKilledExitCode by
    // itself also reads as killed.
    end_.killed = code == kKilledExitCode;
    end_.exit_code = static_cast<int>(code);
  }
  ::CloseHandle(h);
  // With process_ at 0, later Wait calls and the destructor return end_ without waiting again.
  process_ = 0;
  return end_;
}

void KillSelf() {
  ::TerminateProcess(::GetCurrentProcess(), kKilledExitCode);
  // Reached only if TerminateProcess returns, which keeps the [[noreturn]] promise.
  std::abort();
}
#else
SelfChild::SelfChild(const std::string& test, const std::string& variable, const std::string& value) {
  std::vector<std::string> current;
  for (char** e = environ; *e; ++e) current.push_back(*e);
  std::vector<std::string> env_strings = ChildEnvironment(current, variable, value);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  // read_symlink throws std::filesystem::filesystem_error when the link cannot be read.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe");
  std::string filter = FilterArgument(test);
  char* argv[] = {exe.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Only descriptor 1 is redirected; stdin and stderr are inherited as they are.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) == 0) process_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

ChildEnd SelfChild::Wait() {
  if (!process_) return end_;
  int status = 0;
  if (waitpid(static_cast<pid_t>(process_), &status, 0) == process_) {
    end_.waited = true;
    end_.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    // A child ended by a signal keeps exit_code -1.
    end_.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  process_ = 0;
  return end_;
}

void KillSelf() {
  ::kill(::getpid(), SIGKILL);
  std::abort();
}
#endif

// Waiting here means no started child is left unreaped once the object is gone.
SelfChild::~SelfChild() { Wait(); }

ChildEnd RunSelfAsChild(const std::string& test, const std::string& variable, const std::string& value) {
  // Wait reaps the child; the temporary's destructor then calls Wait again, which returns at once
  // because process_ is 0.
  return SelfChild(test, variable, value).Wait();
}

void MarkRunning(const char* variable) {
  // Creating the file (empty, truncating any old one) is the whole signal; nothing happens when
  // the variable is unset.
  if (const char* marker = std::getenv(variable)) std::ofstream{marker};  // made empty
}

bool WaitUntilRunning(const std::string& marker) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every millisecond. A marker already present returns true at once.
  while (!std::filesystem::exists(marker)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

KillPoint KillPointFrom(const char* variable) {
  KillPoint p;
  const char* v = std::getenv(variable);
  if (!v) return p;
  const std::string s = v;
  const size_t colon = s.find(':');
  p.where = s.substr(0, colon);
  // "store:3" gives where "store" and item 3. A value without a colon becomes where in full, with
  // item 0. std::stoi throws on a non-number after the colon.
  if (colon != std::string::npos) p.item = std::stoi(s.substr(colon + 1));
  return p;
}

}  // namespace stz::testing
