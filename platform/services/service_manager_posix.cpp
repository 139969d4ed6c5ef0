// The substitute service manager: registrations in the registry file,
// services as detached processes.
#include "platform/services/service_manager.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/os/env.h"
#include "platform/qncom/qncom.h"

namespace stz::platform {
namespace {

// The service name is appended to form its key in the machine hive.
constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

class ProcessServiceManager final : public ServiceManager {
 public:
  // Creates only the last folder, not its parents; kErrAlreadyExists from a racing creator counts
  // as success.
  uint32_t Connect() override {
    std::string dir = stz::qncom::HomeFile("services");
    if (env()->DirExists(dir)) return 0;
    uint32_t err = env()->CreateDir(dir, 0700);
    return err == kErrAlreadyExists ? 0 : err;
  }

  // A service exists exactly when its ImagePath is readable and not empty.
  uint32_t OpenService(const std::string& name) override {
    std::string image;
    return ImagePath(name, &image);
  }

  // Checks the registration, makes the services folder, refuses when the recorded process still
  // lives, drops a stale ".stopping" marker so the new process is not seen as stop pending, spawns
  // the command and records its pid.
  uint32_t Start(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string image;
    if (uint32_t err = ImagePath(name, &image)) return err;
    if (uint32_t err = Connect()) return err;
    if (env()->ProcessAlive(ReadPid(name))) return kErrServiceAlreadyRunning;
    env()->DeleteFile(StopFile(name));
    int64_t pid = 0;
    if (uint32_t err = env()->SpawnDetached(image, &pid)) return err;
    return WriteText(PidFile(name), std::to_string(pid));
  }

  // After terminating the process it writes the ".stopping" marker with the pid, so Query reports
  // stop pending while the process still lives.
  uint32_t Stop(const std::string& name) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string image;
    if (uint32_t err = ImagePath(name, &image)) return err;
    int64_t pid = ReadPid(name);
    if (!env()->ProcessAlive(pid)) return kErrServiceNotActive;
    if (uint32_t err = env()->TerminateProcess(pid)) return err;
    return WriteText(StopFile(name), std::to_string(pid));
  }

  uint32_t Query(const std::string& name, ServiceState* state) override {
    std::lock_guard<std::mutex> lock(mu_);
    std::string image;
    if (uint32_t err = ImagePath(name, &image)) return err;
    int64_t pid = ReadPid(name);
    if (!env()->ProcessAlive(pid)) {
      *state = ServiceState::kStopped;
      return 0;
    }
    *state = env()->FileExists(StopFile(name)) ? ServiceState::kStopPending : ServiceState::kRunning;
    return 0;
  }

  // Does not check for an earlier registration: an existing ImagePath is simply overwritten.
  uint32_t Register(const std::string& name, const std::string& command) override {
    if (!ValidServiceName(name)) return kErrInvalidName;
    if (command.empty()) return kErrInvalidParameter;
    return SetImagePath(name, command);
  }

  uint32_t Unregister(const std::string& name) override {
    std::string image;
    // Returns 1060 through ImagePath when nothing is registered.
    if (uint32_t err = ImagePath(name, &image)) return err;
    return SetImagePath(name, "");  // an empty command is no service
  }

 private:
  static uint32_t SetImagePath(const std::string& name, const std::string& command) {
    std::string key = kServicesKey + name;
    return SLN_ConfSetString(key.c_str(), "ImagePath", command.c_str(), kHiveMachine);
  }

  // An invalid name, a failed read or an empty value all count as no service; the value is read
  // into a 1024-byte buffer.
  uint32_t ImagePath(const std::string& name, std::string* image) {
    if (!ValidServiceName(name)) return kErrServiceDoesNotExist;
    char buf[1024] = {};
    std::string key = kServicesKey + name;
    if (SLN_ConfGetString(key.c_str(), "ImagePath", buf, sizeof buf, kHiveMachine) != 0 || !buf[0])
      return kErrServiceDoesNotExist;
    *image = buf;
    return 0;
  }

  static std::string PidFile(const std::string& name) { return stz::qncom::HomeFile("services/" + name + ".pid"); }
  static std::string StopFile(const std::string& name) {
    return stz::qncom::HomeFile("services/" + name + ".stopping");
  }

  // Reads at most 31 bytes into a zeroed buffer; atoll stops at the first non-digit, so "1234\n"
  // gives 1234, and an unopenable file gives 0.
  static int64_t ReadPid(const std::string& name) {
    std::unique_ptr<File> f;
    FileOptions opt;
    if (env()->OpenFile(PidFile(name), opt, &f) != 0) return 0;
    char buf[32] = {};
    size_t got = 0;
    f->Read(buf, sizeof buf - 1, &got);
    return std::atoll(buf);
  }

  // kCreateAlways replaces any previous content of the file.
  static uint32_t WriteText(const std::string& path, const std::string& text) {
    std::unique_ptr<File> f;
    FileOptions opt;
    opt.open = FileOpen::kCreateAlways;
    opt.share = FileShare::kNone;
    if (uint32_t err = env()->OpenFile(path, opt, &f)) return err;
    size_t put = 0;
    if (uint32_t err = f->Write(text.data(), text.size(), &put)) return err;
    return f->Close();
  }

  // Serializes Start, Stop and Query within this process only; Register and Unregister do not take
  // it.
  std::mutex mu_;
};

}  // namespace

ServiceManager* SystemServiceManager() {
  // Never deleted, so the manager outlives every caller.
  static ProcessServiceManager* manager = new ProcessServiceManager;  // lives until exit
  return manager;
}

}  // namespace stz::platform
