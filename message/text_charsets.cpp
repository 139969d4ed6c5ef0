/*
 * Joins the encoded words of one text, where each word may name a different character set, into a
 * single labelled text. HasSeveralCharsets chooses the path. When there is one set (ASCII pieces
 * aside), the pieces are concatenated unchanged. When there are several, JoinedUtf8 converts runs
 * of neighbours to UTF-8, and the result is narrowed to windows-1251 when that is exact. Any
 * failed conversion falls back to plain concatenation. InWin1251WhenPossible applies the same
 * narrowing to a single text.
 */
#include "message/text_charsets.h"

#include <optional>

#include "message/charset.h"
#include "platform/os/no_case.h"

namespace stz::message {
namespace {

constexpr const char* kWin1251 = "windows-1251";

bool IsAsciiOnly(const GwText& piece) {
  // A piece labelled US-ASCII that carries high bytes is not ASCII-only, so it still counts as a
  // set of its own.
  if (!IsUsAsciiCharset(piece.charset)) return false;
  for (unsigned char c : piece.text)
    if (c >= 0x80) return false;
  return true;
}

bool SameCharset(const GwText& a, const GwText& b) {
  return EqualsNoCase(a.charset, b.charset) || (IsUsAsciiCharset(a.charset) && IsUsAsciiCharset(b.charset));
}

GwText JoinAsTheyAre(const std::vector<GwText>& pieces) {
  GwText out;
  for (const GwText& piece : pieces) {
    out.text += piece.text;
    if (out.charset.empty() && !IsUsAsciiCharset(piece.charset)) out.charset = piece.charset;
  }
  return out;
}

// Neighbours in the same set are joined before converting: a character may
// be cut across two encoded words.
std::optional<std::string> JoinedUtf8(const std::vector<GwText>& pieces) {
  std::string out;
  for (size_t i = 0; i < pieces.size();) {
    std::string run = pieces[i].text;
    size_t next = i + 1;
    // Each run is compared with its first piece. For koi8-r, koi8-r, us-ascii, koi8-r, the runs
    // are the first two pieces, the third, and the fourth.
    for (; next < pieces.size() && SameCharset(pieces[next], pieces[i]); ++next) run += pieces[next].text;
    const std::optional<std::string> utf8 = CharsetToUtf8(run, pieces[i].charset);
    if (!utf8) return std::nullopt;
    out += *utf8;
    i = next;
  }
  return out;
}

}  // namespace

bool HasSeveralCharsets(const std::vector<GwText>& pieces) {
  const GwText* first = nullptr;
  for (const GwText& piece : pieces) {
    if (IsAsciiOnly(piece)) continue;
    if (!first) {
      first = &piece;
    } else if (!SameCharset(*first, piece)) {
      return true;
    }
  }
  return false;
}

GwText JoinInCharsets(const std::vector<GwText>& pieces) {
  if (!HasSeveralCharsets(pieces)) return JoinAsTheyAre(pieces);
  const std::optional<std::string> utf8 = JoinedUtf8(pieces);
  if (!utf8) return JoinAsTheyAre(pieces);
  if (std::optional<std::string> win1251 = Utf8ToWin1251Exactly(*utf8)) return GwText{std::move(*win1251), kWin1251};
  return GwText{*utf8, "UTF-8"};
}

GwText InWin1251WhenPossible(GwText text) {
  if (IsUsAsciiCharset(text.charset) || IsWin1251Charset(text.charset)) return text;
  if (const std::optional<std::string> utf8 = CharsetToUtf8(text.text, text.charset)) {
    if (std::optional<std::string> win1251 = Utf8ToWin1251Exactly(*utf8)) return GwText{std::move(*win1251), kWin1251};
  }
  return text;
}

}  // namespace stz::message
