#include "mime/uudecode.h"

#include <cstring>
#include <string_view>

namespace stz::mime {
namespace {

inline uint8_t Sixbit(char c) { return static_cast<uint8_t>((static_cast<uint8_t>(c) - 32) & 63); }

// The position of "begin " at the start of the text or of a line.
size_t FindBegin(std::string_view t) {
  for (size_t pos = 0; pos < t.size();) {
    if (t.compare(pos, 6, "begin ") == 0) return pos;
    size_t lf = t.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return std::string_view::npos;
}

// The line at pos without its CR LF; pos moves past the line end.
std::string_view NextLine(std::string_view t, size_t* pos) {
  size_t lf = t.find('\n', *pos);
  size_t end = lf == std::string_view::npos ? t.size() : lf;
  std::string_view line = t.substr(*pos, end - *pos);
  *pos = lf == std::string_view::npos ? t.size() : lf + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

int MimeUudecoder::Decode(const MimeString& text) {
  file_name_.Clear();
  mode_ = kDefaultMode;
  bytes_.Clear();
  std::string_view t = text.View();
  size_t pos = FindBegin(t);
  if (pos == std::string_view::npos) return -1;

  std::string_view header = NextLine(t, &pos).substr(6);
  size_t i = 0;
  while (i < header.size() && header[i] == ' ') ++i;
  if (i < header.size() && header[i] >= '0' && header[i] <= '7') {
    uint32_t mode = 0;
    for (; i < header.size() && header[i] >= '0' && header[i] <= '7'; ++i)
      mode = (mode << 3 | static_cast<uint32_t>(header[i] - '0')) & 07777777;
    mode_ = mode;
  }
  while (i < header.size() && header[i] == ' ') ++i;
  std::string_view name = header.substr(i);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  file_name_.Assign(name.data(), name.size() < kMaxFileName ? name.size() : kMaxFileName);

  // Three bytes per four characters: the output never exceeds 3/4 of the input.
  size_t cap = (t.size() - pos) / 4 * 3 + 3;
  bytes_.ResizeForOverwrite(cap);
  char* out = bytes_.MutableData();
  size_t written = 0;
  bool ended = false;
  while (pos < t.size()) {
    std::string_view line = NextLine(t, &pos);
    size_t count = line.empty() ? 0 : Sixbit(line[0]);
    if (count == 0) {
      ended = true;
      break;
    }
    // Characters missing at the end of a line count as zero bits.
    auto at = [&line](size_t k) { return k < line.size() ? Sixbit(line[k]) : uint8_t{0}; };
    for (size_t k = 1, done = 0; done < count && written < cap; k += 4) {
      uint32_t v = uint32_t{at(k)} << 18 | uint32_t{at(k + 1)} << 12 | uint32_t{at(k + 2)} << 6 | at(k + 3);
      for (int b = 2; b >= 0 && done < count && written < cap; --b, ++done) out[written++] = static_cast<char>(v >> (8 * b));
    }
  }
  bytes_.Resize(written);
  if (!ended) return -1;
  std::string_view rest = t.substr(pos);
  return rest.compare(0, 3, "end") == 0 ? 0 : -1;
}

}  // namespace stz::mime
