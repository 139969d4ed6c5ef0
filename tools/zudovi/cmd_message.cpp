// zudovi parse FILE.eml [--extract DIR]: what the parse interface reads, as
// JSON; --extract writes the attachments, embedded messages' in subfolders.
// zudovi assemble --from ADDR ... > out.eml: a message built through the
// assembly interface.
#include <cstdio>
#include <exception>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "message/charset.h"
#include "message/gw_handle.h"
#include "platform/os/env.h"
#include "platform/store/attachment_files.h"
#include "stzudovi.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"
#include "tools/zudovi/parse_note.h"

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

// A text of the parsed message as a JSON string in UTF-8, converted from
// the character set it came in. The parse interface hands out the bytes
// alone, so the set is read from the handle's message; bytes that are not
// valid in it are shown as an unlabelled text would be.
std::string TextJson(const stz::message::GwText& t) {
  using stz::message::CharsetToUtf8;
  return JsonString(CharsetToUtf8(t.text, t.charset).value_or(*CharsetToUtf8(t.text, "")));
}

std::string NameJson(const stz::message::GwAddress& a) {
  return TextJson(stz::message::GwText{a.name, a.charset});
}

// The recipients in the order the parse interface counts them.
std::vector<const stz::message::GwAddress*> Recipients(const stz::message::GwMessage& m) {
  std::vector<const stz::message::GwAddress*> out;
  for (const auto* list : {&m.to, &m.cc, &m.bcc})
    for (const auto& a : *list) out.push_back(&a);
  return out;
}

std::string Indent(int depth) { return std::string(2 * depth, ' '); }

// The JSON object of one parsed message, embedded messages included.
void PrintMessage(void* h, int depth, std::string& out) {
  const std::string in = Indent(depth + 1);
  out += "{\n";
  out += in + "\"sender\": " + Json(ZUDOVI_GetSender(h)) + ",\n";
  const stz::message::GwMessage& m = stz::message::AsHandle(h)->message;
  out += in + "\"sender_name\": " + (ZUDOVI_GetSenderName(h) ? NameJson(m.sender) : "null") + ",\n";
  out += in + "\"recipients\": [";
  const auto recipients = Recipients(m);
  for (uint32_t i = 0, n = ZUDOVI_GetRecipientsNum(h); i < n; ++i) {
    out += (i ? ", " : "") + std::string("{\"address\": ") + Json(ZUDOVI_GetRecipient(h, i)) +
           ", \"name\": " + NameJson(*recipients[i]) + "}";
  }
  out += "],\n";
  out += in + "\"subject\": " + TextJson(m.subject) + ",\n";
  out += in + "\"memo\": " + TextJson(m.memo) + ",\n";
  out += in + "\"date\": " + std::to_string(ZUDOVI_GetDate(h)) + ",\n";
  out += in + "\"attachments\": [";
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i < n; ++i) {
    const stz::message::GwAttachment& att = m.attachments[i];
    out += (i ? ", " : "") + std::string("{\"name\": ") + TextJson({att.file_name, att.file_name_charset}) +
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

// name without the bytes of a character that a cut left incomplete.
std::string WholeUtf8Characters(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool whole = len > 0 && i + len <= name.size();
    for (size_t k = 1; whole && k < len; ++k) whole = (static_cast<unsigned char>(name[i + k]) >> 6) == 0x2;
    if (whole) out.append(name, i, len);
    i += whole ? len : 1;
  }
  return out;
}

// The file name an attachment is extracted under, in UTF-8, by the store's
// rule (last path element, control characters replaced, overlong names
// shortened keeping the extension); empty for "." and "..".
std::string ExtractFileName(const char* name) {
  std::string safe;
  if (!stz::store::SafeAttachmentName(NameToUtf8(name), &safe)) return "";
  return WholeUtf8Characters(safe);
}

// Creates dir/<name>, or dir/<name (n)> when taken, as the store numbers
// files of one name; 0 or the error code. *path receives the path used.
uint32_t CreateNumbered(const std::string& dir, const std::string& name, bool folder, std::string_view data,
                        std::string* path) {
  using stz::platform::env;
  uint32_t err = stz::platform::kErrFileExists;
  for (int n = 0; n < stz::store::kMaxNumberedNames; ++n) {
    *path = dir + "/" + stz::store::NumberedName(name, n);
    if (folder) {
      // A name taken by a file shows as a failed create of an absent folder.
      err = env()->FileExists(*path) || env()->DirExists(*path) ? stz::platform::kErrAlreadyExists
                                                                : env()->CreateDir(*path, 0700);
    } else {
      std::unique_ptr<stz::platform::File> file;
      stz::platform::FileOptions opt;
      opt.open = stz::platform::FileOpen::kCreateNew;
      opt.share = stz::platform::FileShare::kNone;
      opt.mode = 0600;
      err = env()->OpenFile(*path, opt, &file);
      if (err == 0) {
        size_t put = 0;
        err = data.empty() ? 0 : file->Write(data.data(), data.size(), &put);
        const uint32_t close_err = file->Close();
        if (err == 0) err = close_err;
        if (err != 0) env()->DeleteFile(*path);  // never leave half a file
        return err;
      }
    }
    if (err != stz::platform::kErrFileExists && err != stz::platform::kErrAlreadyExists) return err;
  }
  return err;
}

// The destination folder, made when missing (its parent must exist).
bool MakeExtractFolder(const std::string& dir) {
  using stz::platform::env;
  if (env()->DirExists(dir)) return true;
  const uint32_t err = env()->FileExists(dir) ? stz::platform::kErrAlreadyExists : env()->CreateDir(dir, 0700);
  if (err == 0) return true;
  std::fprintf(stderr, "zudovi: cannot create the folder %s: %s\n", dir.c_str(),
               err == stz::platform::kErrAlreadyExists ? "a file of that name exists"
                                                      : stz::platform::SystemErrorText(err).c_str());
  return false;
}

// Writes the attachments of the message into dir, and those of each
// embedded message into a subfolder of its own ("message 1", ...). Nothing
// is replaced: a second file of one name is numbered.
bool Extract(void* h, const std::string& dir) {
  if (!MakeExtractFolder(dir)) return false;
  bool ok = true;
  for (uint32_t i = 0, n = ZUDOVI_GetAttNum(h); i < n; ++i) {
    const std::string name = ExtractFileName(ZUDOVI_GetAttName(h, i));
    if (name.empty()) {
      std::fprintf(stderr, "zudovi: attachment %u: unusable file name, not written\n", i + 1);
      ok = false;
      continue;
    }
    const auto* data = static_cast<const char*>(ZUDOVI_GetAttContent(h, i));
    const std::string_view content(data ? data : "", data ? ZUDOVI_GetAttSize(h, i) : 0);
    std::string path;
    if (uint32_t err = CreateNumbered(dir, name, false, content, &path)) {
      std::fprintf(stderr, "zudovi: %s: %s\n", path.c_str(), stz::platform::SystemErrorText(err).c_str());
      ok = false;
    }
  }
  for (uint32_t i = 0, n = ZUDOVI_GetEmbedNum(h); i < n; ++i) {
    void* inner = ZUDOVI_ParseEmbedInit(h, i);
    if (!inner) continue;
    std::string sub;
    if (uint32_t err = CreateNumbered(dir, "message " + std::to_string(i + 1), true, {}, &sub)) {
      std::fprintf(stderr, "zudovi: cannot create the folder %s: %s\n", sub.c_str(),
                   stz::platform::SystemErrorText(err).c_str());
      ok = false;
    } else {
      ok = Extract(inner, sub) && ok;
    }
    ZUDOVI_ParseClose(inner);
  }
  return ok;
}

int Parse(const std::vector<std::string>& args) {
  std::string file, extract_dir;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--extract" && i + 1 < args.size() && !args[i + 1].empty()) {
      extract_dir = args[++i];
    } else if (file.empty() && !args[i].empty() && args[i].rfind("--", 0) != 0) {
      file = args[i];
    } else {
      return kBadUsage;
    }
  }
  if (file.empty()) return kBadUsage;
  std::string text;
  if (!ReadWholeFile(file, &text)) return 1;
  void* h = ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size()));
  if (!h) {
    std::fprintf(stderr, "zudovi: %s: no message header\n", file.c_str());
    return 1;
  }
  std::string out;
  PrintMessage(h, 0, out);
  std::printf("%s\n", out.c_str());
  NoteWhatWasLeftOut(stz::message::AsHandle(h)->message);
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

// A Unix time a mail date can carry: whole seconds from 1970 to the end of
// year 9999, digits only.
bool ParseUnixTime(const std::string& text, int64_t* out) {
  constexpr int64_t kLast = 253402300799;  // 9999-12-31 23:59:59 UTC
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::strtoll(text.c_str(), nullptr, 10);
  return *out <= kLast;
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
      if (!found) return kBadUsage;
      current = a;
      opt[current];
    } else if (current.empty()) {
      return kBadUsage;
    } else {
      opt[current].push_back(a);
    }
  }
  for (const auto& [key, values] : opt)
    if (values.empty()) return kBadUsage;  // an option without its value
  auto one = [&](const char* key) -> const std::string* {
    auto it = opt.find(key);
    return it == opt.end() || it->second.empty() ? nullptr : &it->second.back();
  };
  if (!one("--from") || !one("--to")) return kBadUsage;
  int64_t date = 0;
  if (one("--date") && !ParseUnixTime(*one("--date"), &date)) {
    std::fprintf(stderr, "zudovi: --date takes a Unix time (seconds since 1970, at most 253402300799): %s\n",
                 one("--date")->c_str());
    return 2;
  }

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
    if (!ReadWholeFile(*one("--body-file"), &body)) status = 1;
    ZUDOVI_SetMemoText(h, Utf8ToWin1251(body.c_str()).c_str());
  }
  for (const std::string& path : opt["--attach"]) {
    std::string data;
    if (!ReadWholeFile(path, &data)) {
      status = 1;
      continue;
    }
    ZUDOVI_AddAtt(h, Utf8ToWin1251(BaseName(path).c_str()).c_str(), data.data(), static_cast<uint32_t>(data.size()));
  }
  for (const std::string& path : opt["--embed"]) {
    std::string text;
    if (!ReadWholeFile(path, &text)) {
      status = 1;
      continue;
    }
    void* inner = ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size()));
    if (!inner) {
      std::fprintf(stderr, "zudovi: %s: not a readable message\n", path.c_str());
      status = 1;
      continue;
    }
    ZUDOVI_AddEmbedMes(h, inner);
    ZUDOVI_ParseClose(inner);
  }
  if (one("--date")) ZUDOVI_SetDate(h, date);
  if (status == 0) {
    char* text = nullptr;
    uint32_t size = 0;
    ZUDOVI_GetBuf(h, &text, &size);
    if (!text) {
      std::fprintf(stderr,
                   "zudovi: message refused: an address or header text holds a line break, or one address "
                   "reads as several (see the events log)\n");
      status = 1;
    } else if (std::fwrite(text, 1, size, stdout) != size) {
      status = 1;
    }
  }
  ZUDOVI_AssembleClose(h);
  return status;
}

const ZudoviCommand kParse("parse", "FILE.eml [--extract DIR]", Parse);
const ZudoviCommand kAssemble("assemble",
                              "--from ADDR [--from-name N] [--from-type T] --to ADDR... [--cc ...] [--bcc ...] "
                              "[--subject S] [--body-file F] [--attach F...] [--embed FILE.eml...] [--date UNIX]   "
                              "(a recipient may be given as \"Name <addr>\")",
                              Assemble);

}  // namespace
}  // namespace zudovi_tool
