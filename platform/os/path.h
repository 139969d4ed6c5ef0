// Paths as the system writes them: '\' and USERPROFILE on Windows, '/' and
// HOME elsewhere. Windows takes '/' as a separator too.
#pragma once

#include <string>

namespace stz::platform {

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
constexpr const char* kHomeVariable = "USERPROFILE";
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr char kPathSeparator = '/';
constexpr const char* kHomeVariable = "HOME";
constexpr bool IsPathSeparator(char c) { return c == '/'; }
#endif

// The folder with one separator at its end; an empty folder stays empty.
inline std::string WithSeparator(std::string folder) {
  if (!folder.empty() && !IsPathSeparator(folder.back())) folder += kPathSeparator;
  return folder;
}

// folder, a separator, name (an empty folder gives the name alone).
inline std::string JoinPath(const std::string& folder, const std::string& name) {
  return WithSeparator(folder) + name;
}

// The folder without separators at its end (a root keeps its one).
inline std::string WithoutSeparator(std::string folder) {
  while (folder.size() > 1 && IsPathSeparator(folder.back())) folder.pop_back();
  return folder;
}

// Where the last separator is, or npos.
inline size_t LastSeparator(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;)
    if (IsPathSeparator(path[i])) return i;
  return std::string::npos;
}

}  // namespace stz::platform
