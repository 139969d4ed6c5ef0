/*
 * Runs a body function as a Windows service when the service control manager started the process,
 * and plainly otherwise. RunAsService parks the body, the stop callback and the name in a Hosted
 * on its stack, reached through g_hosted because ServiceMain gets no context. The dispatcher then
 * calls ServiceMain, which registers OnControl, reports running, runs the body and reports
 * stopped, with both reporters serialized by Hosted::mu.
 */
#include <windows.h>

#include <cstdio>
#include <exception>
#include <mutex>

#include "platform/os/wide_text.h"
#include "platform/services/service_host.h"

namespace stz::platform {
namespace {

// What the dispatcher's thread needs: its service main takes no context.
struct Hosted {
  const std::function<int()>* body = nullptr;
  const std::function<void()>* stop = nullptr;
  std::wstring name;
  SERVICE_STATUS_HANDLE handle = nullptr;
  std::mutex mu;  // the control handler and the service main both report
  SERVICE_STATUS status{};
  // Stays 1 when ServiceMain cannot register its control handler and returns early, so
  // RunAsService returns 1.
  int rc = 1;
};
Hosted* g_hosted = nullptr;

void Report(Hosted* h, DWORD state, DWORD wait_hint_ms = 0) {
  std::lock_guard<std::mutex> lock(h->mu);
  h->status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  h->status.dwCurrentState = state;
  // Stop and shutdown are accepted only while running; pending and stopped states accept no
  // controls.
  h->status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  h->status.dwWaitHint = wait_hint_ms;
  // A nonzero body result is reported as a service-specific exit code: rc 3 gives
  // ERROR_SERVICE_SPECIFIC_ERROR with 3.
  if (state == SERVICE_STOPPED && h->rc != 0) {
    h->status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    h->status.dwServiceSpecificExitCode = static_cast<DWORD>(h->rc);
  }
  ::SetServiceStatus(h->handle, &h->status);
}

DWORD WINAPI OnControl(DWORD control, DWORD, void*, void* context) {
  auto* h = static_cast<Hosted*>(context);
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      // Stop pending is reported with a 1000 ms hint before stop() runs; ServiceMain reports
      // stopped once body returns.
      Report(h, SERVICE_STOP_PENDING, 1000);
      (*h->stop)();
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  Hosted* h = g_hosted;
  h->handle = ::RegisterServiceCtrlHandlerExW(h->name.c_str(), OnControl, h);
  if (!h->handle) return;
  Report(h, SERVICE_RUNNING);
  try {
    h->rc = (*h->body)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    h->rc = 1;
  }
  Report(h, SERVICE_STOPPED);
}

}  // namespace

int RunAsService(const std::string& name, const std::function<int()>& body, const std::function<void()>& stop) {
  Hosted hosted;
  hosted.body = &body;
  hosted.stop = &stop;
  Utf8ToWide(name, &hosted.name);
  g_hosted = &hosted;
  SERVICE_TABLE_ENTRYW table[] = {{hosted.name.data(), ServiceMain}, {nullptr, nullptr}};
  // Returns once the service has stopped; fails at once in a process the
  // manager did not start.
  const bool served = ::StartServiceCtrlDispatcherW(table);
  // Cleared once the dispatcher returns, since hosted lives on this stack.
  g_hosted = nullptr;
  return served ? hosted.rc : body();
}

}  // namespace stz::platform
