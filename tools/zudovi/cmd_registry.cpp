// zudovi registry get|set: the registry file under STZUDOVI_HOME by full key
// path; zudovi events tail: the last lines of the event log. Password
// values are never shown.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/codepage.h"
#include "platform/os/env.h"
#include "platform/qncom/qncom.h"
#include "platform/qncom/registry_store.h"
#include "platform/qncom/secrets.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/event_log.h"

namespace zudovi_tool {
namespace {

using stz::qncom::RegistryStore;
using stz::qncom::RegType;
using stz::qncom::RegValue;

// Accepts the full hive names and their short forms HKLM / HKCU; the
// console gives UTF-8, the registry keeps windows-1251.
bool FullKey(const std::string& arg, std::string* key) {
  // The hive prefixes are matched on the windows-1251 form of the argument, so the key handed back
  // is already in the registry's code page.
  std::string k = stz::platform::Utf8ToCp1251(arg);
  const struct {
    const char* prefix;
    const char* hive;
  } kHives[] = {{"HKEY_LOCAL_MACHINE\\", "HKEY_LOCAL_MACHINE\\"},
                {"HKEY_CURRENT_USER\\", "HKEY_CURRENT_USER\\"},
                {"HKLM\\", "HKEY_LOCAL_MACHINE\\"},
                {"HKCU\\", "HKEY_CURRENT_USER\\"}};
  // The first matching prefix wins and is replaced by its full hive name, compared without regard
  // to case: hklm\Software\X becomes HKEY_LOCAL_MACHINE\Software\X.
  for (const auto& h : kHives) {
    std::string p = h.prefix;
    if (k.size() > p.size() && stz::qncom::EqualsNoCaseCp1251(k.substr(0, p.size()), p)) {
      *key = h.hive + k.substr(p.size());
      return true;
    }
  }
  std::fprintf(stderr, "zudovi: the key must begin with HKEY_LOCAL_MACHINE\\ or HKEY_CURRENT_USER\\\n");
  return false;
}

int Fail(uint32_t err) {
  std::string text = stz::platform::SystemErrorText(err);
  // The ": " separator is printed only when the system has a text for the code; either way the
  // command exits with 1.
  std::fprintf(stderr, "zudovi: error %u%s%s\n", err, text.empty() ? "" : ": ", text.c_str());
  return 1;
}

int RegistryGet(const std::vector<std::string>& args) {
  if (args.size() != 2) return kBadUsage;
  std::string key;
  if (!FullKey(args[0], &key)) return 2;
  std::string name = stz::platform::Utf8ToCp1251(args[1]);
  RegValue v;
  if (uint32_t err = RegistryStore::Instance().Get(key, name, &v)) return Fail(err);
  // The mask check runs only after Get succeeded, so a missing password value still reports its
  // error, while an existing one is masked whatever its type.
  if (stz::qncom::IsSecretValueName(name.c_str())) {
    std::printf("%s\n", stz::qncom::kSecretMask);
    return 0;
  }
  switch (v.type) {
    case RegType::kDword: std::printf("dword:%08x (%u)\n", v.dword, v.dword); break;
    case RegType::kString: std::printf("%s\n", stz::platform::Cp1251ToUtf8(v.text).c_str()); break;
    // Raw text is printed as stored, without the conversion that string values get.
    case RegType::kRaw: std::printf("%s\n", v.text.c_str()); break;
  }
  return 0;
}

int RegistrySet(const std::vector<std::string>& args) {
  if (args.size() != 3) return kBadUsage;
  std::string key;
  if (!FullKey(args[0], &key)) return 2;
  RegValue v;
  v.name = stz::platform::Utf8ToCp1251(args[1]);
  const std::string& value = args[2];
  // Only a value beginning with dword: becomes a number; anything else, even one that looks
  // numeric, is stored as a string.
  if (value.rfind("dword:", 0) == 0) {
    char* end = nullptr;
    unsigned long n = std::strtoul(value.c_str() + 6, &end, 16);
    // Rejects dword: with no digits, more than 8 characters after the prefix (over 14 in all), any
    // character strtoul stopped at, or a result above 32 bits; dword:1A stores 26.
    if (value.size() == 6 || value.size() > 14 || *end || n > 0xFFFFFFFFul) {
      std::fprintf(stderr, "zudovi: a dword is dword: and 1 to 8 hex digits\n");
      return 2;
    }
    v.type = RegType::kDword;
    v.dword = static_cast<uint32_t>(n);
  } else {
    // Line breaks are refused before conversion, so nothing is written for such a value.
    if (value.find_first_of("\r\n") != std::string::npos) {
      std::fprintf(stderr, "zudovi: a registry string cannot hold a line break\n");
      return 2;
    }
    v.type = RegType::kString;
    v.text = stz::platform::Utf8ToCp1251(value);
  }
  if (uint32_t err = RegistryStore::Instance().Put(key, v)) return Fail(err);
  return 0;
}

int EventsTail(const std::vector<std::string>& args) {
  size_t count = 20;
  // Without an argument 20 lines are shown; one argument must be a decimal count above 0, so 0,
  // text such as abc (parsed as 0) or a second argument all give the usage error.
  if (args.size() > 1 || (args.size() == 1 && (count = std::strtoul(args[0].c_str(), nullptr, 10)) == 0))
    return kBadUsage;
  std::vector<std::string> last;
  if (uint32_t err = LastEventLines(count, nullptr, &last)) return Fail(err);
  // The log lines are windows-1251 and are converted to UTF-8 for the console.
  for (const std::string& line : last) std::printf("%s\n", stz::platform::Cp1251ToUtf8(line).c_str());
  return 0;
}

const ZudoviCommand kRegistryGetCmd("registry get", "KEY NAME", RegistryGet);
const ZudoviCommand kRegistrySetCmd("registry set", "KEY NAME VALUE   (VALUE dword:HEX for a number)", RegistrySet);
const ZudoviCommand kEventsTailCmd("events tail", "[LINES]", EventsTail);

}  // namespace
}  // namespace zudovi_tool
