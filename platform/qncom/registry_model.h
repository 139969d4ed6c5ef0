// The registry as text: a REGEDIT4 file parsed into keys and values and
// written back. Values that are neither strings nor dwords (hex:, hex(2):
// and the like), comments and lines we cannot read are kept as raw text, so
// a rewrite loses nothing a user or an import put there. Bytes are kept as
// they are (windows-1251 survives). A plain value type, not thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace stz::qncom {

// Key and value names compare without regard to case (ASCII and the
// windows-1251 Cyrillic letters). Not the ASCII-only EqualsNoCase of
// platform/os/no_case.h.
std::string FoldCase(std::string_view s);
bool EqualsNoCaseCp1251(std::string_view a, std::string_view b);

enum class RegType { kString, kDword, kRaw };

struct RegValue {
  std::string name;      // "" is the key's default value (@)
  RegType type = RegType::kString;
  std::string text;      // kString: the bytes; kRaw: what follows '=' as written
  uint32_t dword = 0;    // kDword
};

// One line of a key's body: a value, or a comment / unreadable line kept verbatim.
struct RegItem {
  bool is_value = false;
  RegValue value;
  std::string verbatim;
};

struct RegKey {
  std::string path;  // as written, e.g. HKEY_LOCAL_MACHINE\Software\QUENTARA\stelvin-gw-M
  std::vector<RegItem> items;
  // Folded value name -> position in items; kept up to date by RegistryModel.
  std::unordered_map<std::string, size_t> value_index;
};

struct ParseIssue {
  int line = 0;          // 1-based line of the file
  std::string reason;    // never quotes the line: it may hold a secret
  bool repeated = false; // the line was read: its section named the value before
};

class RegistryModel {
 public:
  // Parses REGEDIT4 or "Windows Registry Editor Version 5.00" text (CRLF
  // or LF; a UTF-16LE file is read as windows-1251) in time linear in its
  // size. Lines that cannot be read are kept verbatim and listed in *issues;
  // a value named again replaces the earlier one in its place (as an
  // import does), and is listed too when its own [key] section named it before.
  static RegistryModel Parse(std::string_view text, std::vector<ParseIssue>* issues);
  // Text with CRLF line ends under the header line the file had
  // (REGEDIT4 for a new file).
  std::string Serialize() const;

  // nullptr when the key or value does not exist. The pointer lives until
  // the model changes.
  const RegValue* Find(std::string_view key, std::string_view name) const;
  bool HasKey(std::string_view key) const;
  // Sets a value, creating the key (after its nearest relative) when missing.
  void Set(std::string_view key, RegValue value);
  bool Remove(std::string_view key, std::string_view name);
  // Removes the key and all keys below it.
  void RemoveKeyTree(std::string_view key);
  const std::vector<RegKey>& keys() const { return keys_; }

 private:
  RegKey* FindKey(std::string_view key);
  const RegKey* FindKey(std::string_view key) const;
  RegKey& AddKey(std::string_view key);
  void Reindex();
  static void ReindexValues(RegKey& key);

  std::string header_ = "REGEDIT4";
  std::vector<std::string> preamble_;  // comments before the first key
  std::vector<RegKey> keys_;
  std::unordered_map<std::string, size_t> index_;  // folded path -> keys_ position
};

// Key path in the form the file and the index use: backslashes only, no
// doubled, leading or trailing separators.
std::string NormalizeKeyPath(std::string_view key);

}  // namespace stz::qncom
