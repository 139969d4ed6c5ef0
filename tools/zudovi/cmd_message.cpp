// zudovi parse FILE.eml [--extract DIR]: what the parse interface reads, as JSON.
// zudovi assemble --from ADDR ... > out.eml: a message built through the
// assembly interface.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "message/charset.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"

namespace zudovi_tool {
namespace {

using stz::message::Utf8ToWin1251;
using stz::message::Win1251ToUtf8;

// A UTF-8 text as a JSON string.
std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char esc[8];
          std::snprintf(esc, sizeof esc, "\\u%04x", c);
          out += esc;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// A windows-1251 text of the library as a JSON string in UTF-8.
std::string Json(const char* text) { return text ? JsonString(Win1251ToUtf8(text)) : "null"; }

// An attachment name in UTF-8. The library converts KOI8-R names to
// windows-1251 but leaves those of other character sets in their own bytes:
// a name that reads as UTF-8 is taken as such, any other as windows-1251.
std::string NameToUtf8(const char* name) {
  if (!name) return {};
  const std::string bytes = name;
  try {
    stz::message::utf8 check(bytes.data(), bytes.size());
    return bytes;
  } catch (const std::exception&) {
    return Win1251ToUtf8(name);
  }
}

std::string Indent(int depth) { return std::string(2 * depth, ' '); }

// The JSON object of one parsed message, embedded messages included.
void PrintMessage(void* h, int depth, std::string& out) {
  const std::string in = Indent(depth + 1);
  out += "{\n";
  out += in + "\"sender\": " + Json(ZUDOVI_GetSender(h)) + ",\n";
  out += in + "\"sender_name\": " + Json(ZUDOVI_GetSenderName(h)) + ",\n";
  out += in + "\"recipients\": [";
  for (uint32_t i = 0, n = ZUDOVI_GetRecipientsNum(h); i < n; ++i) {
    out += (i ? ", " : "") + std::string("{\"address\": ") + Json(ZUDOVI_GetRecipient(h, i)) +
           ", \"name\": " + Json(ZUDOVI_GetRecipientName(h, i)) + "}";
  }
  out += "],\n";
  out += in + "\"subject\": " + Json(ZUDOVI_GetSubject(h)) + ",\n";
  out += in + "\"memo\": " + Json(ZUDOVI_GetMemoText(h)) + ",\n";
  out += in + "\"date\": " + std::to_string(ZUDOVI_GetDate(h)) + ",\n";
  out += in + "\"attachments\": [";
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i < n; ++i) {
    out += (i ? ", " : "") + std::string("{\"name\": ") + (ZUDOVI_GetAttName(h, i) ? JsonString(NameToUtf8(ZUDOVI_GetAttName(h, i))) : "null") +
           ", \"size\": " + std::to_string(ZUDOVI_GetAttSize(h, i)) + "}";
  }
  out += "],\n";
  out += in + "\"embedded\": [";
  for (uint32_t i = 0, n = ZUDOVI_GetEmbedNum(h); i < n; ++i) {
    void* inner = ZUDOVI_ParseEmbedInit(h, i);
    out += i ? ", " : "";
    if (inner) {
      PrintMessage(inner, depth + 1, out);
    } else {
      out += "null";
    }
    ZUDOVI_ParseClose(inner);
  }
  out += "]\n" + Indent(depth) + "}";
}

// The last path element of a name from outside, shown in UTF-8; empty when
// nothing usable is left.
std::string SafeFileName(const char* name) {
  const std::string full = NameToUtf8(name);
  const size_t slash = full.find_last_of("/\\");
  std::string base = full.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  if (base == "." || base == "..") return "";
  return base;
}

// Writes the attachments into dir; an existing file is never replaced.
bool Extract(void* h, const std::string& dir) {
  bool ok = true;
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i < n; ++i) {
    const std::string name = SafeFileName(ZUDOVI_GetAttName(h, i));
    if (name.empty()) {
      std::fprintf(stderr, "zudovi: attachment %u: unusable file name, not written\n", i);
      ok = false;
      continue;
    }
    const std::string path = dir + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      std::fprintf(stderr, "zudovi: %s: cannot create (exists or not writable)\n", path.c_str());
      ok = false;
      continue;
    }
    const auto* data = static_cast<const char*>(ZUDOVI_GetAttContent(h, i));
    size_t left = ZUDOVI_GetAttSize(h, i);
    while (left > 0) {
      const ssize_t w = ::write(fd, data, left);
      if (w <= 0) break;
      data += w;
      left -= static_cast<size_t>(w);
    }
    if (::close(fd) != 0 || left != 0) {
      std::fprintf(stderr, "zudovi: %s: write failed\n", path.c_str());
      ok = false;
    }
  }
  return ok;
}

int Parse(const std::vector<std::string>& args) {
  std::string file, extract_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--extract" && i + 1 < args.size()) {
      extract_dir = args[++i];
    } else if (file.empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      std::fprintf(stderr, "usage: zudovi parse FILE.eml [--extract DIR]\n");
      return 2;
    }
  }
  std::string text;
  if (file.empty() || !ReadWholeFile(file, &text)) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", file.c_str());
    return 1;
  }
  void* h = ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size()));
  if (!h) {
    std::fprintf(stderr, "zudovi: %s: no message header\n", file.c_str());
    return 1;
  }
  std::string out;
  PrintMessage(h, 0, out);
  std::printf("%s\n", out.c_str());
  const bool ok = extract_dir.empty() || Extract(h, extract_dir);
  ZUDOVI_ParseClose(h);
  return ok ? 0 : 1;
}

// "Name <addr>" or a bare address.
void SplitAddress(const std::string& value, std::string* address, std::string* name) {
  const size_t lt = value.rfind('<');
  if (lt != std::string::npos && value.back() == '>') {
    *address = value.substr(lt + 1, value.size() - lt - 2);
    std::string n = value.substr(0, lt);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    *name = n;
  } else {
    *address = value;
    name->clear();
  }
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int AssembleUsage() {
  std::fprintf(stderr,
               "usage: zudovi assemble --from ADDR [--from-name N] [--from-type T] --to ADDR... [--cc ADDR...] "
               "[--bcc ADDR...] [--subject S] [--body-file F] [--attach F...] [--embed FILE.eml...] [--date UNIX]\n"
               "  a recipient may be given as \"Name <addr>\"\n");
  return 2;
}

int Assemble(const std::vector<std::string>& args) {
  // Options that take several values collect every word up to the next option.
  std::map<std::string, std::vector<std::string>> opt;
  const std::vector<std::string> known = {"--from", "--from-name", "--from-type", "--to",   "--cc",  "--bcc",
                                          "--subject", "--body-file", "--attach", "--embed", "--date"};
  std::string current;
  for (const std::string& a : args) {
    if (a.rfind("--", 0) == 0) {
      bool found = false;
      for (const auto& k : known) found = found || k == a;
      if (!found) return AssembleUsage();
      current = a;
      opt[current];
    } else if (current.empty()) {
      return AssembleUsage();
    } else {
      opt[current].push_back(a);
    }
  }
  auto one = [&](const char* key) -> const std::string* {
    auto it = opt.find(key);
    return it == opt.end() || it->second.empty() ? nullptr : &it->second.back();
  };
  if (!one("--from") || !one("--to")) return AssembleUsage();

  void* h = ZUDOVI_AssembleInit();
  if (!h) return 1;
  const std::string from_name = one("--from-name") ? Utf8ToWin1251(one("--from-name")->c_str()) : "";
  ZUDOVI_SetSender(h, from_name.c_str(), Utf8ToWin1251(one("--from")->c_str()).c_str(),
                   one("--from-type") ? one("--from-type")->c_str() : "SMTP");
  const std::pair<const char*, uint32_t> kinds[] = {{"--to", 1}, {"--cc", 2}, {"--bcc", 3}};
  for (const auto& [key, kind] : kinds) {
    for (const std::string& value : opt[key]) {
      std::string address, name;
      SplitAddress(Utf8ToWin1251(value.c_str()), &address, &name);
      ZUDOVI_SetRecipient(h, address.c_str(), name.c_str(), "SMTP", kind);
    }
  }
  if (one("--subject")) ZUDOVI_SetSubject(h, Utf8ToWin1251(one("--subject")->c_str()).c_str());
  int status = 0;
  if (one("--body-file")) {
    std::string body;
    if (!ReadWholeFile(*one("--body-file"), &body)) {
      std::fprintf(stderr, "zudovi: cannot read %s\n", one("--body-file")->c_str());
      status = 1;
    }
    ZUDOVI_SetMemoText(h, Utf8ToWin1251(body.c_str()).c_str());
  }
  for (const std::string& path : opt["--attach"]) {
    std::string data;
    if (!ReadWholeFile(path, &data)) {
      std::fprintf(stderr, "zudovi: cannot read %s\n", path.c_str());
      status = 1;
      continue;
    }
    ZUDOVI_AddAtt(h, Utf8ToWin1251(BaseName(path).c_str()).c_str(), data.data(), static_cast<uint32_t>(data.size()));
  }
  for (const std::string& path : opt["--embed"]) {
    std::string text;
    void* inner = ReadWholeFile(path, &text) ? ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size())) : nullptr;
    if (!inner) {
      std::fprintf(stderr, "zudovi: %s: not a readable message\n", path.c_str());
      status = 1;
      continue;
    }
    ZUDOVI_AddEmbedMes(h, inner);
    ZUDOVI_ParseClose(inner);
  }
  if (one("--date")) ZUDOVI_SetDate(h, std::strtoll(one("--date")->c_str(), nullptr, 10));
  if (status == 0) {
    char* text = nullptr;
    uint32_t size = 0;
    ZUDOVI_GetBuf(h, &text, &size);
    if (!text || std::fwrite(text, 1, size, stdout) != size) status = 1;
  }
  ZUDOVI_AssembleClose(h);
  return status;
}

const ZudoviCommand kParse("parse", "FILE.eml [--extract DIR]", Parse);
const ZudoviCommand kAssemble("assemble",
                              "--from ADDR [--from-name N] [--from-type T] --to ADDR... [--cc ...] [--bcc ...] "
                              "[--subject S] [--body-file F] [--attach F...] [--embed FILE.eml...] [--date UNIX]",
                              Assemble);

}  // namespace
}  // namespace zudovi_tool
