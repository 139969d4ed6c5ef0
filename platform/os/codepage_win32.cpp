// Other character sets through the system's code pages. Windows has no
// lookup by name for the narrow conversions, so the names mail uses are
// listed here with their code pages.
#include <windows.h>

#include "platform/os/codepage.h"
#include "platform/os/no_case.h"
#include "platform/os/wide_text.h"

namespace stz::platform {
namespace {

// A charset label and the Windows code page number it selects.
struct NamedCodePage {
  const char* name;
  UINT code_page;
};

// Searched by SystemCharsetToUtf8 with EqualsNoCase. Several labels can share one code page, such
// as utf-8 and utf8.
constexpr NamedCodePage kCodePages[] = {
    {"utf-8", CP_UTF8},          {"utf8", CP_UTF8},           {"us-ascii", 20127},
    {"ascii", 20127},            {"windows-1250", 1250},      {"windows-1251", 1251},
    {"windows-1252", 1252},      {"windows-1253", 1253},      {"windows-1254", 1254},
    {"windows-1255", 1255},      {"windows-1256", 1256},      {"windows-1257", 1257},
    {"windows-1258", 1258},      {"cp1251", 1251},            {"cp1252", 1252},
    {"koi8-r", 20866},           {"koi8-u", 21866},           {"ibm866", 866},
    {"cp866", 866},              {"866", 866},                {"x-mac-cyrillic", 10007},
    {"maccyrillic", 10007},      {"iso-8859-1", 28591},       {"iso-8859-2", 28592},
    {"iso-8859-3", 28593},       {"iso-8859-4", 28594},       {"iso-8859-5", 28595},
    {"iso-8859-6", 28596},       {"iso-8859-7", 28597},       {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},       {"iso-8859-13", 28603},      {"iso-8859-15", 28605},
    {"latin1", 28591},           {"shift_jis", 932},          {"euc-jp", 20932},
    {"iso-2022-jp", 50220},      {"gb2312", 936},             {"gbk", 936},
    {"gb18030", 54936},          {"big5", 950},               {"euc-kr", 51949},
    {"ks_c_5601-1987", 949},     {"utf-7", 65000},
};

// Code pages whose conversion refuses the invalid-characters flag.
bool TakesNoFlags(UINT cp) { return cp == 50220 || cp == 65000 || (cp >= 50221 && cp <= 50229); }

}  // namespace

std::optional<std::string> SystemCharsetToUtf8(std::string_view text, const std::string& charset) {
  if (!IsPlainCharsetName(charset)) return std::nullopt;
  UINT cp = 0;
  for (const NamedCodePage& named : kCodePages)
    if (EqualsNoCase(charset, named.name)) cp = named.code_page;
  // IsValidCodePage also refuses a page that is listed here but not available on this system.
  if (cp == 0 || !::IsValidCodePage(cp)) return std::nullopt;
  // Empty input is answered here because MultiByteToWideChar returns 0 for zero-length input,
  // which would read as a failure.
  if (text.empty()) return std::string();
  // MB_ERR_INVALID_CHARS makes invalid bytes fail the call instead of becoming replacement
  // characters, which gives the nullopt the header describes.
  const DWORD flags = TakesNoFlags(cp) ? 0 : MB_ERR_INVALID_CHARS;
  // The first pass, with a null buffer, only measures: n is the UTF-16 length in units, or 0 on
  // failure.
  const int n = ::MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return WideToUtf8(wide);
}

}  // namespace stz::platform
