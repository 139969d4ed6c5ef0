#include "mime/mailbox.h"

#include <memory>
#include <string_view>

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

// True when every byte is an atom byte or '.', and no "=?" could start an
// encoded word: the tokenizer reads such a text as atoms and dots, with
// nothing between them, whatever the text is part of.
bool IsPlainDotAtoms(std::string_view text) {
  constexpr uint8_t kStop = kCharControl | kCharWhite | kCharSpecial;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '.' && (kCharClasses[static_cast<uint8_t>(c)] & kStop)) return false;
    if (c == '=' && i + 1 < text.size() && text[i + 1] == '?') return false;
  }
  return true;
}

enum class Part { kRoute, kLocal, kDomain };

// True when the tokenizer reads `part` back as the same run of tokens it is
// made of (words and dots; quoted strings in a local part, domain literals
// in a domain, also '@' and ',' in a route), so that it can be written as
// it is.
bool ReadsBackWhole(const MimeString& part, Part kind_of_part) {
  MimeRfc822Tokenizer tok(part);
  size_t expected = 0;
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next()) {
    bool ok = kind == kTokenAtom || tok.IsSpecial('.');
    if (kind_of_part == Part::kLocal) ok = ok || (kind == kTokenQuotedString && !tok.IsEncodedWord());
    else ok = ok || (kind == kTokenDomainLiteral && tok.Closed());
    if (kind_of_part == Part::kRoute) ok = ok || tok.IsSpecial('@') || tok.IsSpecial(',');
    if (!ok || tok.TokenStart() != expected) return false;
    expected = tok.Position();
  }
  return expected == part.Length();
}

// A domain that would not read back whole, as one domain literal.
MimeString AsDomainLiteral(const MimeString& domain) {
  MimeString out("[");
  for (size_t i = 0; i < domain.Length(); ++i) {
    char c = domain[i];
    if (c == '[' || c == ']' || c == '\\') out += '\\';
    out += c;
  }
  out += ']';
  return out;
}

// True when a word of `part` starts with "=?": written bare, it may run on
// as an encoded word into what follows it.
bool HasEncodedWordStart(const MimeString& part) {
  MimeRfc822Tokenizer tok(part);
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next()) {
    const MimeString& t = tok.Token();
    if ((kind == kTokenAtom || tok.IsEncodedWord()) && t.Length() >= 2 && t[0] == '=' && t[1] == '?')
      return true;
  }
  return false;
}

bool HasEncodedWord(const MimeString& text) {
  MimeRfc822Tokenizer tok(text);
  for (int32_t kind = tok.Next(); kind != kTokenNull; kind = tok.Next())
    if (tok.IsEncodedWord()) return true;
  return false;
}

// '<' [route ':'] local '@' domain '>'. Each part is written as it is when
// it reads back whole, else quoted (local part) or as a domain literal. A
// bare word starting with "=?" can still run on past '@' or ':' up to a
// "?=" and a blank inside a later quoted string or literal: then every part
// holding such a word is written in its quoted or literal form as well.
MimeString AngleAddress(const MimeString& route, const MimeString& local, const MimeString& domain) {
  auto route_as_literal = [](const MimeString& r) {
    return MimeString("@") + AsDomainLiteral(r[0] == '@' ? r.SubString(1) : r);
  };
  MimeString r = route, l = local, d = domain;
  auto join = [&]() {
    MimeString out("<");
    if (!r.IsEmpty()) {
      out += r;
      out += ':';
    }
    out += l;
    out += '@';
    out += d;
    out += '>';
    return out;
  };
  // The common case, which every check below would pass unchanged.
  if (route.IsEmpty() && IsPlainDotAtoms(local.View()) && IsPlainDotAtoms(domain.View())) return join();
  if (!route.IsEmpty() && !ReadsBackWhole(route, Part::kRoute)) r = route_as_literal(route);
  if (!ReadsBackWhole(local, Part::kLocal)) l = QuoteText(local);
  if (!ReadsBackWhole(domain, Part::kDomain)) d = AsDomainLiteral(domain);
  MimeString out = join();
  if (!HasEncodedWord(out)) return out;
  if (HasEncodedWordStart(r)) r = route_as_literal(route);
  if (HasEncodedWordStart(l)) l = QuoteText(local);
  if (HasEncodedWordStart(d)) d = AsDomainLiteral(domain);
  return join();
}

enum class State { kPhrase, kBareDomain, kAngleStart, kRoute, kLocal, kDomain, kAfter };

}  // namespace

MimeMailbox::MimeMailbox() : MimeMailbox(MimeString(), nullptr) {}

MimeMailbox::MimeMailbox(const MimeString& text, MimeMessageComponent* parent)
    : MimeAddress(text, parent, kMimeMailboxClass, "MimeMailbox") {}

MimeMailbox::~MimeMailbox() = default;

void MimeMailbox::Parse() {
  ClearModified();
  // The common bare form local@domain of atoms and dots, which the general
  // reading below would take apart into exactly these two pieces.
  const size_t at = text_.Find('@');
  if (at != MimeString::npos && text_.Find('@', at + 1) == MimeString::npos &&
      IsPlainDotAtoms(text_.View().substr(0, at)) && IsPlainDotAtoms(text_.View().substr(at + 1))) {
    full_name_ = MimeString();
    route_ = MimeString();
    local_part_ = text_.SubString(0, at);
    domain_ = text_.SubString(at + 1);
    DecodeFullName();
    UpdateValid();
    return;
  }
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
    // Nothing after an unterminated quote or domain literal can be trusted.
    if (kind == kTokenError || (kind == kTokenDomainLiteral && !tok.Closed())) break;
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
    bool encoded_word = tok.IsEncodedWord();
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
          // A quoted string keeps its escapes; an encoded word gets them.
          if (encoded_word) {
            local += QuoteText(t);
          } else {
            local += '"';
            local += t;
            local += '"';
          }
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
      out += PhraseForOutput(full_name_);
      out += ' ';
    }
    out += AngleAddress(route_, local_part_, domain_);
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
