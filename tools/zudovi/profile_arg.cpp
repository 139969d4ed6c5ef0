/*
 * Checks a profile name's length and characters, and appends a profile to a base name only when
 * one is given.
 */
#include "tools/zudovi/profile_arg.h"

#include <algorithm>
#include <cstdio>

namespace zudovi_tool {

bool CheckProfile(const std::string& p) {
  const bool valid = !p.empty() && p.size() <= 64 && std::all_of(p.begin(), p.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
  if (!valid) std::fprintf(stderr, "zudovi: a profile is 1 to 64 letters, digits, '_' or '-'\n");
  return valid;
}

std::string Suffixed(const std::string& base, const std::string& profile, const char* separator) {
  // Suffixed("run/connector", "a", "_") gives "run/connector_a".
  return profile.empty() ? base : base + separator + profile;
}

}  // namespace zudovi_tool
