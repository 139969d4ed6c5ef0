/*
 * Parses REGEDIT4-style text into an ordered list of keys, each holding value items and verbatim
 * lines, and Serialize writes it back. Parse decodes UTF-16LE or UTF-8-BOM input to windows-1251,
 * splits it into lines, and treats each as a key header, a comment or a value line; hex data
 * ending in a backslash is joined across lines before parsing. Lookups go through two maps of
 * case-folded names: index_ maps a key path to its position in keys_, and each key's value_index
 * maps a value name to its position in items. Every change that shifts positions (AddKey, Remove,
 * RemoveKeyTree, dropping deleted values) rebuilds the affected map.
 */
#include "platform/qncom/registry_model.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "platform/os/codepage.h"

namespace stz::qncom {
namespace {

// Lowers ASCII capitals and the windows-1251 capitals listed here; any other byte is returned
// unchanged, e.g. 'K' (0x4B) gives 0x6B.
unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDF) return static_cast<unsigned char>(c + 32);  // А..Я
  switch (c) {  // the remaining windows-1251 capitals
    case 0xA8: return 0xB8;
    case 0x80: return 0x90;
    case 0x81: return 0x83;
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8D: return 0x9D;
    case 0x8E: return 0x9E;
    case 0x8F: return 0x9F;
    case 0xA1: return 0xA2;
    case 0xA3: return 0xBC;
    case 0xA5: return 0xB4;
    case 0xAA: return 0xBA;
    case 0xAF: return 0xBF;
    case 0xB2: return 0xB3;
    case 0xBD: return 0xBE;
    default: return c;
  }
}

// Uses the windows-1251 fold, so "HEX:" and "Dword:" match the lowercase prefixes.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && EqualsNoCaseCp1251(s.substr(0, prefix.size()), prefix);
}

// Also strips '\r', so a CRLF line keeps no carriage return; TrimLeft does not touch '\r'.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Reads a quoted text starting at s[pos] == '"'; \\ and \" are escapes, any
// other backslash stands for itself. Returns the position after the closing
// quote, or npos when there is none.
size_t ReadQuoted(std::string_view s, size_t pos, std::string* out) {
  out->clear();
  for (size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out->push_back(s[++i]);
    } else {
      out->push_back(c);
    }
  }
  return std::string_view::npos;
}

// Inverse of ReadQuoted: only backslash and quote are escaped, so c:\dir is written "c:\\dir" and
// reads back unchanged.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// hex:01,02 or hex(N):01,02 (possibly empty).
bool IsRawHexData(std::string_view d) {
  // Example: "hex(2):41,00" finds ')' at 5, checks the digit "2" and the ':' at 6; "hex():" is
  // rejected, while "hex:" with no bytes passes.
  if (!StartsWithNoCase(d, "hex")) return false;
  size_t i = 3;
  if (i < d.size() && d[i] == '(') {
    size_t close = d.find(')', i);
    if (close == std::string_view::npos || close == i + 1) return false;
    for (size_t k = i + 1; k < close; ++k)
      if (!IsHex(d[k])) return false;
    i = close + 1;
  }
  if (i >= d.size() || d[i] != ':') return false;
  for (size_t k = i + 1; k < d.size(); ++k)
    if (!IsHex(d[k]) && d[k] != ',' && d[k] != ' ' && d[k] != '\t') return false;
  return true;
}

// A further line of hex data: digits and commas, maybe a backslash at the end.
bool IsHexContinuation(std::string_view line) {
  // A line holding only a backslash is empty after the strip and so is not a continuation.
  std::string_view t = TrimLeft(TrimRight(line));
  if (!t.empty() && t.back() == '\\') t.remove_suffix(1);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return IsHex(c) || c == ',' || c == ' ' || c == '\t';
  });
}

enum class LineKind { kValue, kDelete, kBad };

// Parses `"name"=data` or `@=data`. For hex data that ends with a
// backslash, *continues is set and the caller appends the next line.
LineKind ParseValueLine(std::string_view line, RegValue* out, std::string* reason,
                        bool* continues) {
  *continues = false;
  // The caller passes a left-trimmed line whose first character is '"' or '@', so line[0] exists.
  size_t pos;
  if (line[0] == '@') {
    out->name.clear();
    pos = 1;
  } else {
    pos = ReadQuoted(line, 0, &out->name);
    if (pos == std::string_view::npos) {
      *reason = "value name without closing quote";
      return LineKind::kBad;
    }
  }
  std::string_view rest = TrimLeft(line.substr(pos));
  if (rest.empty() || rest[0] != '=') {
    *reason = "no '=' after the value name";
    return LineKind::kBad;
  }
  std::string_view data = TrimRight(TrimLeft(rest.substr(1)));
  // Only out->name is filled for a deletion; the caller removes that value.
  if (data == "-") return LineKind::kDelete;
  if (!data.empty() && data[0] == '"') {
    size_t end = ReadQuoted(data, 0, &out->text);
    // The data is right-trimmed, so end != size means text after the closing quote, e.g. "a" x.
    if (end == std::string_view::npos || end != data.size()) {
      *reason = "string value not closed by a quote at the end of the line";
      return LineKind::kBad;
    }
    out->type = RegType::kString;
    return LineKind::kValue;
  }
  if (StartsWithNoCase(data, "dword:")) {
    std::string_view digits = data.substr(6);
    // At most 8 hex digits always fit in 32 bits, so stoul below neither throws nor truncates;
    // dword:ffffffff gives 0xFFFFFFFF.
    if (digits.empty() || digits.size() > 8 || !std::all_of(digits.begin(), digits.end(), IsHex)) {
      *reason = "dword value is not 1 to 8 hex digits";
      return LineKind::kBad;
    }
    out->type = RegType::kDword;
    out->dword = static_cast<uint32_t>(std::stoul(std::string(digits), nullptr, 16));
    return LineKind::kValue;
  }
  // Tested before IsRawHexData, which would reject the trailing backslash; no type is set here,
  // because the caller parses again once the lines are joined.
  if (StartsWithNoCase(data, "hex") && data.back() == '\\') {
    *continues = true;
    return LineKind::kValue;
  }
  if (IsRawHexData(data)) {
    out->type = RegType::kRaw;
    // Spaces and case are kept as written, so Serialize writes the data back byte for byte.
    out->text = std::string(data);
    return LineKind::kValue;
  }
  *reason = "unknown value data";
  return LineKind::kBad;
}

// A file saved by the registry editor in UTF-16LE, or with a UTF-8 BOM,
// becomes windows-1251 text like a REGEDIT4 file.
std::string DecodeFileText(std::string_view text) {
  // FF FE starts a UTF-16LE file: each byte pair becomes one code unit, ASCII passes through,
  // others go through the cp1251 table or become '?'. An odd trailing byte is ignored by the i + 1
  // bound.
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    std::string out;
    out.reserve(text.size() / 2);
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      char32_t u = static_cast<unsigned char>(text[i]) | (static_cast<unsigned char>(text[i + 1]) << 8);
      if (u < 0x80) {
        out.push_back(static_cast<char>(u));
      } else {
        int b = platform::UnicodeToCp1251(u);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
      }
    }
    return out;
  }
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF")
    return platform::Utf8ToCp1251(text.substr(3));
  return std::string(text);
}

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCaseCp1251(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldByte(static_cast<unsigned char>(a[i])) != FoldByte(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Example: "\Software\\Q\" becomes "Software\Q": a leading or doubled backslash is skipped and
// trailing ones are popped.
std::string NormalizeKeyPath(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

RegistryModel RegistryModel::Parse(std::string_view raw, std::vector<ParseIssue>* issues) {
  RegistryModel m;
  const std::string text = DecodeFileText(raw);
  // The views point into text, which lives until Parse returns; whatever the model keeps is copied
  // out into strings.
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string_view l(text.data() + start, nl - start);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.push_back(l);
    start = nl + 1;
  }
  RegKey* current = nullptr;
  bool header_seen = false;
  bool holes = false;  // values removed by "name"=- lines
  // Names given in the current [key] section: a later section may set a
  // value again, as an import does; the same section repeating it is a slip.
  std::unordered_set<std::string> section_names;
  // Lines outside any key go to preamble_; this includes lines after a [-KEY] section, which
  // resets current, and Serialize writes them before the first key.
  auto keep = [&](std::string_view l) {
    if (current) {
      RegItem item;
      item.verbatim = std::string(l);
      current->items.push_back(std::move(item));
    } else {
      m.preamble_.emplace_back(l);
    }
  };
  auto issue = [&](int line, std::string reason) {
    if (issues) issues->push_back(ParseIssue{line, std::move(reason), false});
  };

  for (size_t i = 0; i < lines.size(); ++i) {
    const int line_no = static_cast<int>(i) + 1;
    std::string_view l = TrimRight(lines[i]);
    std::string_view t = TrimLeft(l);
    if (t.empty()) continue;
    // Only the first non-blank line is tried as a header; any other first line falls through and
    // is read as ordinary content, and header_ stays "REGEDIT4".
    if (!header_seen && !current && m.preamble_.empty()) {
      header_seen = true;
      if (t == "REGEDIT4") continue;
      if (t.starts_with("Windows Registry Editor Version")) {
        m.header_ = std::string(t);  // its hex(2) and hex(7) data are UTF-16: keep saying so
        continue;
      }
    }
    // The line keeps its leading indentation (l, not t) when stored.
    if (t[0] == ';') {
      keep(l);
      continue;
    }
    if (t[0] == '[') {
      // A size below 3 rejects "[]", so the path below is never empty.
      if (t.back() != ']' || t.size() < 3) {
        issue(line_no, "key line without closing bracket");
        keep(l);
        continue;
      }
      std::string_view path = t.substr(1, t.size() - 2);
      // Cleared at every header, so a key opened again in a later section may set its values again
      // without being reported as repeated.
      section_names.clear();
      if (path[0] == '-') {  // [-KEY]: the key and its subkeys are removed
        m.RemoveKeyTree(path.substr(1));
        current = nullptr;
        continue;
      }
      std::string norm = NormalizeKeyPath(path);
      if (norm.empty()) {
        issue(line_no, "empty key name");
        keep(l);
        continue;
      }
      // A key named again is reopened and its later values are appended to it; Serialize writes
      // one section per key.
      current = m.FindKey(norm);
      if (!current) {
        // The new key is appended last, so adding one index entry keeps index_ correct without a
        // full Reindex.
        m.keys_.emplace_back().path = norm;
        m.index_[FoldCase(norm)] = m.keys_.size() - 1;
        current = &m.keys_.back();
      }
      continue;
    }
    if (t[0] != '"' && t[0] != '@') {
      issue(line_no, "neither a key, a value nor a comment");
      keep(l);
      continue;
    }
    if (!current) {
      issue(line_no, "value before the first key");
      keep(l);
      continue;
    }
    RegValue v;
    std::string reason;
    bool continues = false;
    LineKind kind = ParseValueLine(t, &v, &reason, &continues);
    if (continues) {
      // Hex data over several lines: join them without the backslashes.
      std::string joined(t.substr(0, t.size() - 1));
      // A line that is not hex data ends the value: the one before it
      // promised more than it had.
      size_t last = i;
      // Stops at the first line that is not hex data; since i is set to last, the outer loop then
      // handles that line normally.
      for (size_t j = i + 1; j < lines.size() && IsHexContinuation(lines[j]); ++j) {
        std::string_view next = TrimLeft(TrimRight(lines[j]));
        last = j;
        if (next.empty() || next.back() != '\\') {
          joined.append(next);
          break;
        }
        joined.append(next.substr(0, next.size() - 1));
      }
      kind = ParseValueLine(joined, &v, &reason, &continues);
      if (kind == LineKind::kBad) {
        issue(line_no, reason);
        // A bad multi-line value is kept as all the lines it took, each right-trimmed.
        for (size_t k = i; k <= last; ++k) keep(TrimRight(lines[k]));  // as they were written
        i = last;
        continue;
      }
      i = last;
    }
    if (kind == LineKind::kBad) {
      issue(line_no, reason);
      keep(l);
    } else if (kind == LineKind::kDelete) {
      // Left as a hole and dropped once at the end: erasing each at once
      // would cost a pass over the key per line.
      std::string folded = FoldCase(v.name);
      // After a deletion, the same section may set the name again without being reported as a
      // repeat.
      section_names.erase(folded);
      auto it = current->value_index.find(folded);
      if (it != current->value_index.end()) {
        // An empty RegItem, neither a value nor a kept line, marks the hole; later positions stay
        // valid, so value_index needs no rebuild until the sweep.
        current->items[it->second] = RegItem();
        current->value_index.erase(it);
        holes = true;
      }
    } else {
      std::string folded = FoldCase(v.name);
      // The repeat is only reported when issues is non-null; the value is still stored.
      if (!section_names.insert(folded).second && issues)
        issues->push_back(ParseIssue{line_no, "value \"" + v.name + "\" given again, the later line wins", true});
      auto [it, added] = current->value_index.try_emplace(std::move(folded), current->items.size());
      if (!added) {
        // The later line replaces the value in place, including its name spelling, unlike Set,
        // which keeps the old spelling.
        current->items[it->second].value = std::move(v);  // as on import
      } else {
        RegItem item;
        item.is_value = true;
        item.value = std::move(v);
        current->items.push_back(std::move(item));
      }
    }
  }
  if (holes) {
    // A hole is the only item with neither a value nor a line: blank lines are never kept.
    for (RegKey& k : m.keys_)
      if (std::erase_if(k.items, [](const RegItem& item) { return !item.is_value && item.verbatim.empty(); }))
        ReindexValues(k);
  }
  return m;
}

std::string RegistryModel::Serialize() const {
  // header_ is "REGEDIT4" unless the file began with a Windows Registry Editor header, which is
  // then kept.
  std::string out = header_ + "\r\n\r\n";
  for (const auto& l : preamble_) out += l + "\r\n";
  for (const RegKey& k : keys_) {
    // Every key gets its header, even with no items, followed by one blank line.
    out += "[" + k.path + "]\r\n";
    for (const RegItem& item : k.items) {
      if (!item.is_value) {
        out += item.verbatim + "\r\n";
        continue;
      }
      const RegValue& v = item.value;
      out += v.name.empty() ? std::string("@") : Quote(v.name);
      out += '=';
      switch (v.type) {
        case RegType::kString: out += Quote(v.text); break;
        case RegType::kDword: {
          char buf[16];
          // Always 8 lowercase digits: 255 is written dword:000000ff.
          std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
          out += buf;
          break;
        }
        case RegType::kRaw: out += v.text; break;
      }
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

const RegKey* RegistryModel::FindKey(std::string_view key) const {
  // Normalizing before folding lets "software\q\" find the key stored as "Software\Q".
  auto it = index_.find(FoldCase(NormalizeKeyPath(key)));
  return it == index_.end() ? nullptr : &keys_[it->second];
}

RegKey* RegistryModel::FindKey(std::string_view key) {
  // Shares the const lookup; the result is returned non-const because this overload is called on a
  // non-const model.
  return const_cast<RegKey*>(static_cast<const RegistryModel*>(this)->FindKey(key));
}

bool RegistryModel::HasKey(std::string_view key) const { return FindKey(key) != nullptr; }

const RegValue* RegistryModel::Find(std::string_view key, std::string_view name) const {
  const RegKey* k = FindKey(key);
  if (!k) return nullptr;
  auto it = k->value_index.find(FoldCase(name));
  return it == k->value_index.end() ? nullptr : &k->items[it->second].value;
}

RegKey& RegistryModel::AddKey(std::string_view key) {
  // Called by Set only when the key is missing. Example: adding A\B\C to [A, A\B, A\B\X, D] tries
  // parent A\B, finds A\B\X last at 2, and inserts at 3; with no existing ancestor the key goes at
  // the end.
  std::string norm = NormalizeKeyPath(key);
  // Place a new key after the last key of its nearest existing relative,
  // so that a rewritten file stays grouped the way people read it.
  size_t insert_at = keys_.size();
  for (std::string parent = norm; !parent.empty();) {
    size_t cut = parent.rfind('\\');
    if (cut == std::string::npos) break;
    parent.resize(cut);
    std::string folded = FoldCase(parent);
    size_t last = keys_.size();
    for (size_t i = 0; i < keys_.size(); ++i) {
      std::string f = FoldCase(keys_[i].path);
      // The "\\" suffix keeps a sibling such as A\BC from counting as below A\B.
      if (f == folded || f.starts_with(folded + "\\")) last = i;
    }
    if (last != keys_.size()) {
      insert_at = last + 1;
      break;
    }
  }
  RegKey added;
  added.path = norm;
  keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::move(added));
  // Insertion shifts every later position, so the whole index is rebuilt.
  Reindex();
  // This reference is invalidated by the next change to keys_.
  return keys_[insert_at];
}

void RegistryModel::Reindex() {
  index_.clear();
  for (size_t i = 0; i < keys_.size(); ++i) index_[FoldCase(keys_[i].path)] = i;
}

void RegistryModel::ReindexValues(RegKey& key) {
  key.value_index.clear();
  for (size_t i = 0; i < key.items.size(); ++i)
    if (key.items[i].is_value) key.value_index[FoldCase(key.items[i].value.name)] = i;
}

void RegistryModel::Set(std::string_view key, RegValue value) {
  RegKey* k = FindKey(key);
  if (!k) k = &AddKey(key);
  // The position items.size() is used only when the name is new, since the item is then appended
  // at that position.
  auto [it, added] = k->value_index.try_emplace(FoldCase(value.name), k->items.size());
  if (!added) {
    RegItem& item = k->items[it->second];
    value.name = item.value.name;  // keep the spelling already in the file
    item.value = std::move(value);
    return;
  }
  RegItem item;
  item.is_value = true;
  item.value = std::move(value);
  k->items.push_back(std::move(item));
}

bool RegistryModel::Remove(std::string_view key, std::string_view name) {
  RegKey* k = FindKey(key);
  if (!k) return false;
  auto it = k->value_index.find(FoldCase(name));
  if (it == k->value_index.end()) return false;
  // Erasing shifts the items after it, so every stored position is rebuilt.
  k->items.erase(k->items.begin() + static_cast<std::ptrdiff_t>(it->second));
  ReindexValues(*k);
  return true;
}

void RegistryModel::RemoveKeyTree(std::string_view key) {
  std::string folded = FoldCase(NormalizeKeyPath(key));
  // Example: removing "Soft" leaves "Software" alone, since a match must equal the path or
  // continue with a backslash.
  std::erase_if(keys_, [&](const RegKey& k) {
    std::string f = FoldCase(k.path);
    return f == folded || f.starts_with(folded + "\\");
  });
  Reindex();
}

}  // namespace stz::qncom
