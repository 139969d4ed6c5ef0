// A gateway's state folder for the connector's tests (an SMTP gateway whose
// mail root is in the test's folder), and zudovi run in the background.
#pragma once

#include <signal.h>

#include <chrono>
#include <thread>

#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {

class ConnectorTest : public ToolTest {
 protected:
  // The registry key of the gateway (under profile, when given) with extra
  // value lines ("\"Name\"=dword:00000001\r\n").
  std::string GatewayKey(const std::string& extra, const std::string& profile = "") const {
    return "\r\n[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M" + (profile.empty() ? "" : "\\" + profile) +
           "]\r\n"
           "\"ConnType\"=dword:00000000\r\n\"ConnName\"=\"gw\"\r\n"
           "\"INITmail_root\"=\"" + mail().string() + "\"\r\n"
           "\"SMTPserver\"=\"mail.stz.test\"\r\n\"my_email\"=\"gateway1@stz.test\"\r\n"
           "\"POP3server\"=\"pop.stz.test\"\r\n\"POP3mailbox\"=\"gateway1@stz.test\"\r\n"
           "\"POP3password\"=\"x\"\r\n"
           "\"InputMessageFlags\"=dword:00000000\r\n\"NotifyFlags\"=dword:00000000\r\n"
           "\"ArchiveFlags\"=dword:00000000\r\n" + extra;
  }
  // registry.reg holding these keys, owner-only.
  void WriteRegistry(const std::string& keys) {
    const fs::path registry = home_ / "registry.reg";
    WriteFile(registry, "REGEDIT4\r\n" + keys);
    fs::permissions(registry, fs::perms::owner_read | fs::perms::owner_write);
  }

  // zudovi args... in the background; its output goes to bg_out(), bg_err().
  pid_t Start(const std::vector<std::string>& args) {
    fs::remove(bg_out());  // not the last run's words
    fs::remove(bg_err());
    return Spawn(tool_, args, bg_out(), bg_err());
  }

  // The exit code of pid once it has ended; -1 (and the process killed)
  // when it does not end within seconds or ends by a signal.
  int WaitExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  fs::path mail() const { return root_ / "mail"; }
  fs::path bg_out() const { return root_ / "bg.out"; }
  fs::path bg_err() const { return root_ / "bg.err"; }
};

}  // namespace zudovi_tool_test
