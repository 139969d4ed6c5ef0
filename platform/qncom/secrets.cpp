/*
 * Keeps one process-wide set of remembered secret values, ordered longest first, and replaces
 * every occurrence of them in a text with kSecretMask. One mutex guards the set for remembering,
 * masking and forgetting.
 */
#include "platform/qncom/secrets.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/qncom/qncom.h"
#include "platform/qncom/registry_model.h"

namespace stz::qncom {
namespace {
constexpr size_t kMinSecretLength = 4;
constexpr size_t kMaxRemembered = 64;

std::mutex& Mu() {
  // Allocated and never destroyed, so the mutex stays usable while other statics are being torn
  // down.
  static std::mutex* mu = new std::mutex;
  return *mu;
}
// Longest first, so that a secret that contains another is masked whole.
struct LongerFirst {
  bool operator()(const std::string& a, const std::string& b) const {
    // Equal lengths fall back to text order, so two different secrets of one length are both kept.
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  }
};
std::set<std::string, LongerFirst>& Secrets() {
  static auto* s = new std::set<std::string, LongerFirst>;
  return *s;
}
}  // namespace

bool IsSecretValueName(const char* name) {
  // Matches "password" anywhere in the name after FoldCase; a null name is never secret.
  return name && FoldCase(name).find("password") != std::string::npos;
}

void RememberSecret(std::string_view value) {
  if (value.size() < kMinSecretLength) return;
  std::lock_guard<std::mutex> lock(Mu());
  auto& s = Secrets();
  // When 64 secrets are held and the value is new, the last element goes: the shortest, and among
  // equal lengths the greatest in text order.
  if (s.size() >= kMaxRemembered && !s.count(std::string(value))) s.erase(std::prev(s.end()));
  s.emplace(value);
}

std::string MaskSecrets(std::string text) {
  std::lock_guard<std::mutex> lock(Mu());
  for (const std::string& secret : Secrets()) {
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + std::char_traits<char>::length(kSecretMask))) {
      text.replace(pos, secret.size(), kSecretMask);
    }
  }
  return text;
}

void ForgetSecrets() {
  std::lock_guard<std::mutex> lock(Mu());
  Secrets().clear();
}

}  // namespace stz::qncom
