#include "mime/mailbox.h"

#include <memory>

#include "mime/char_classes.h"
#include "mime/text.h"
#include "mime/tokenizer.h"

namespace stz::mime {
namespace {

// Line ends inside a name or local part would break the header line.
MimeString LineEndsToSpaces(const MimeString& s) {
  if (s.FindFirstOf("\r\n") == MimeString::npos) return s;
  MimeString out = s;
  char* d = out.MutableData();
  for (size_t i = 0; i < out.Length(); ++i)
    if (d[i] == '\r' || d[i] == '\n') d[i] = ' ';
  return out;
}

// A full name that an address parser would not read back as one phrase.
// Encoded words are read whole by the tokenizer and stay unquoted.
bool NeedsQuotes(const MimeString& name) {
  size_t n = name.Length();
  if (n >= 4 && name[0] == '=' && name[1] == '?' && name[n - 2] == '?' && name[n - 1] == '=') return false;
  for (size_t i = 0; i < name.Length(); ++i) {
    char c = name[i];
    if (IsSpecialChar(c) || (IsControlChar(c) && c != '\t')) return true;
  }
  return false;
}

enum class State { kPhrase, kBareDomain, kAngleStart, kRoute, kLocal, kDomain, kAfter };

}  // namespace

MimeMailbox::MimeMailbox() : MimeMailbox(MimeString(), nullptr) {}

MimeMailbox::MimeMailbox(const MimeString& text, MimeMessageComponent* parent)
    : MimeAddress(text, parent, kMimeMailboxClass, "MimeMailbox") {}

MimeMailbox::~MimeMailbox() = default;

void MimeMailbox::Parse() {
  ClearModified();
  MimeString phrase, comment, route, local, domain;
  bool angle = false;
  State state = State::kPhrase;
  MimeRfc822Tokenizer tok(text_);
  auto add_phrase = [&phrase](const MimeString& word) {
    if (!phrase.IsEmpty()) phrase += ' ';
    phrase += word;
  };
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next()) {
    const MimeString& t = tok.Token();
    bool special = kind == kTokenSpecial;
    char c = t[0];
    if (kind == kTokenComment) {
      MimeString inner = StripDelimiters(t);
      if (!inner.IsEmpty() && (comment.IsEmpty() || state == State::kAfter)) comment = inner;
      continue;
    }
    if (kind == kTokenError) break;
    if (state != State::kRoute && state != State::kAfter && special && c == '<') {
      angle = true;
      local = MimeString();
      domain = MimeString();
      route = MimeString();
      state = State::kAngleStart;
      continue;
    }
    // An encoded word read as a quoted string keeps its "=?...?=".
    bool quoted = kind == kTokenQuotedString;
    bool encoded_word = quoted && t[0] == '=' && t[1] == '?';
    switch (state) {
      case State::kPhrase:
        if (kind == kTokenAtom) {
          add_phrase(t);
          local += t;
        } else if (quoted) {
          add_phrase(encoded_word ? t : UnescapeQuoted(t));
          if (!encoded_word) {
            local += '"';
            local += t;
            local += '"';
          }
        } else if (special && c == '.') {
          phrase += '.';
          local += '.';
        } else if (special && c == '@') {
          state = State::kBareDomain;
        }
        break;
      case State::kBareDomain:
        if (kind == kTokenAtom || kind == kTokenDomainLiteral || (special && c == '.')) domain += t;
        break;
      case State::kAngleStart:
        if (special && c == '@') {
          route += t;
          state = State::kRoute;
          break;
        }
        state = State::kLocal;
        [[fallthrough]];
      case State::kLocal:
        if (kind == kTokenAtom || (special && c == '.')) {
          local += t;
        } else if (quoted) {
          local += '"';
          local += t;
          local += '"';
        } else if (special && c == '@') {
          state = State::kDomain;
        } else if (special && c == '>') {
          state = State::kAfter;
        }
        break;
      case State::kRoute:
        if (special && c == ':') state = State::kLocal;
        else if (kind == kTokenAtom || kind == kTokenDomainLiteral ||
                 (special && (c == '@' || c == ',' || c == '.')))
          route += t;
        break;
      case State::kDomain:
        if (kind == kTokenAtom || kind == kTokenDomainLiteral || (special && c == '.')) domain += t;
        else if (special && c == '>') state = State::kAfter;
        break;
      case State::kAfter:
        break;
    }
  }
  full_name_ = LineEndsToSpaces(angle && !phrase.IsEmpty() ? phrase : comment);
  route_ = route;
  local_part_ = LineEndsToSpaces(local);
  domain_ = domain;
  DecodeFullName();
  UpdateValid();
}

void MimeMailbox::DecodeFullName() {
  if (full_name_.IsEmpty()) {
    decoded_name_ = MimeString();
    charset_ = MimeString();
    return;
  }
  MimeText words(full_name_, nullptr);
  words.Parse();
  decoded_name_ = words.DecodedText();
  charset_ = words.Charset();
}

void MimeMailbox::Assemble() {
  if (!IsModified()) return;
  UpdateValid();
  MimeString out;
  if (is_valid_) {
    if (!full_name_.IsEmpty()) {
      out += NeedsQuotes(full_name_) ? QuoteText(full_name_) : full_name_;
      out += ' ';
    }
    out += '<';
    if (!route_.IsEmpty()) {
      out += route_;
      out += ':';
    }
    out += local_part_;
    out += '@';
    out += domain_;
    out += '>';
  }
  text_ = out;
  ClearModified();
}

MimeMailbox* MimeMailbox::Clone() const {
  auto* copy = new MimeMailbox(text_, nullptr);
  copy->CopyAddressFrom(*this);
  copy->full_name_ = full_name_;
  copy->decoded_name_ = decoded_name_;
  copy->charset_ = charset_;
  copy->route_ = route_;
  copy->local_part_ = local_part_;
  copy->domain_ = domain_;
  return copy;
}

void MimeMailbox::SetFullName(const MimeString& written) {
  full_name_ = LineEndsToSpaces(written);
  DecodeFullName();
  SetModified();
}

void MimeMailbox::SetFullName(const MimeString& decoded, const MimeString& charset, char letter) {
  decoded_name_ = decoded;
  charset_ = charset;
  full_name_ = LineEndsToSpaces(MimeEncodedWord::Encode(decoded, charset, letter));
  SetModified();
}

void MimeMailbox::SetRoute(const MimeString& route) {
  route_ = route;
  SetModified();
}

void MimeMailbox::SetLocalPart(const MimeString& local_part) {
  local_part_ = LineEndsToSpaces(local_part);
  UpdateValid();
  SetModified();
}

void MimeMailbox::SetDomain(const MimeString& domain) {
  domain_ = domain;
  UpdateValid();
  SetModified();
}

}  // namespace stz::mime
