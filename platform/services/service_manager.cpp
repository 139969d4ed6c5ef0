#include "platform/services/service_manager.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/os/env.h"
#include "platform/qncom/qncom.h"

namespace stz::platform {
namespace {

constexpr const char* kServicesKey = "SYSTEM\\CurrentControlSet\\Services\\";

// A name becomes a registry key and a file name: nothing that leads elsewhere.
bool ValidName(const std::string& name) {
  if (name.empty() || name.size() > 256 || name[0] == '.') return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

class ProcessServiceManager final : public ServiceManager {
 public:
  uint32_t Connect() override {
    std::string dir = stz::qncom::HomeFile("services");
    if (env()->DirExists(dir)) return 0;
    uint32_t err = env()->CreateDir(dir, 0700);
    return err == kErrAlreadyExists ? 0 : err;
  }

  uint32_t OpenService(const std::string& name) override {
    std::string image;
    return ImagePath(name, &image);
  }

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

 private:
  uint32_t ImagePath(const std::string& name, std::string* image) {
    if (!ValidName(name)) return kErrServiceDoesNotExist;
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

  static int64_t ReadPid(const std::string& name) {
    std::unique_ptr<File> f;
    FileOptions opt;
    if (env()->OpenFile(PidFile(name), opt, &f) != 0) return 0;
    char buf[32] = {};
    size_t got = 0;
    f->Read(buf, sizeof buf - 1, &got);
    return std::atoll(buf);
  }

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

  std::mutex mu_;
};

std::atomic<ServiceManager*> g_test_manager{nullptr};

}  // namespace

ServiceManager* ServiceManager::Default() {
  if (ServiceManager* m = g_test_manager.load()) return m;
  static ProcessServiceManager* manager = new ProcessServiceManager;  // lives until exit
  return manager;
}

void ServiceManager::SetDefaultForTesting(ServiceManager* manager) { g_test_manager.store(manager); }

}  // namespace stz::platform
