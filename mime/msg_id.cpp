/*
 * Parses a message-id field body of the form "<local@domain>" into its local part and domain,
 * rebuilds the text from those parts, and makes new identifiers. Parse fills local_part_ and
 * domain_ from text_; the setters and CreateDefault mark the body modified. Assemble rewrites
 * text_ only while the body is marked modified, then clears the mark.
 */
#include "mime/msg_id.h"

#include <cstdio>
#include <string>

#include "mime/boundary.h"
#include "mime/tokenizer.h"
#include "platform/os/env.h"

namespace stz::mime {
namespace {

constexpr size_t kMaxIdLength = 78;        // without the closing '>'
// A computer name longer than this is cut to this many characters; a host name is never cut here.
constexpr size_t kMaxComputerName = 15;

std::string LocalHostName() {
  platform::Env* env = platform::env();
  std::string name;
  if (env->HostName(&name) && !name.empty()) return name;
  if (env->ComputerName(&name) && !name.empty()) return name.substr(0, kMaxComputerName);
  return "noname";
}

}  // namespace

MimeMsgId::MimeMsgId() : MimeMsgId(MimeString(), nullptr) {}

MimeMsgId::MimeMsgId(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeMsgIdClass, "MimeMsgId") {}

MimeMsgId::~MimeMsgId() = default;

void MimeMsgId::Parse() {
  ClearModified();
  local_part_ = MimeString();
  domain_ = MimeString();
  MimeRfc822Tokenizer tok(text_);
  int32_t kind = tok.Next();
  while (kind != kTokenNull && kind != kTokenError && !tok.IsSpecial('<')) kind = tok.Next();
  // With no '<' the loop stops at the null or error token, so both parts stay empty.
  if (kind != kTokenSpecial) return;
  MimeString local, domain;
  bool in_domain = false;
  for (kind = tok.Next(); kind != kTokenNull && kind != kTokenError; kind = tok.Next()) {
    // Reaching the end without a '>' still keeps the parts read so far, so "<abc@x" gives "abc"
    // and "x".
    if (tok.IsSpecial('>') || (kind == kTokenDomainLiteral && !tok.Closed())) break;
    if (!in_domain) {
      // Only the first '@' switches to the domain; a later '@' is neither an atom nor a dot, so it
      // is dropped.
      if (tok.IsSpecial('@')) in_domain = true;
      else if (kind == kTokenAtom || tok.IsSpecial('.')) local += tok.Token();
      else if (tok.IsEncodedWord()) local += QuoteText(tok.Token());
      else if (kind == kTokenQuotedString) {
        local += '"';
        local += tok.Token();
        local += '"';
      }
    } else if (kind == kTokenAtom || kind == kTokenDomainLiteral || tok.IsSpecial('.')) {
      domain += tok.Token();
    }
  }
  local_part_ = local;
  domain_ = domain;
}

void MimeMsgId::Assemble() {
  if (!IsModified()) return;
  MimeString out;
  // Both parts empty gives empty text; otherwise the brackets and '@' are always written, so local
  // "a" with no domain gives "<a@>".
  if (!local_part_.IsEmpty() || !domain_.IsEmpty()) {
    out = "<";
    out += local_part_;
    out += "@";
    out += domain_;
    out += ">";
  }
  text_ = out;
  ClearModified();
}

MimeMsgId* MimeMsgId::Clone() const {
  auto* copy = new MimeMsgId(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->local_part_ = local_part_;
  copy->domain_ = domain_;
  return copy;
}

void MimeMsgId::SetLocalPart(const MimeString& local_part) {
  local_part_ = local_part;
  SetModified();
}

void MimeMsgId::SetDomain(const MimeString& domain) {
  domain_ = domain;
  SetModified();
}

void MimeMsgId::CreateDefault() {
  platform::Env* env = platform::env();
  uint32_t now = static_cast<uint32_t>(env->NowUnix());
  // The masks and the modulo keep each value within its field width: 24 bits fit six hex digits,
  // and below 100000 fits five decimal digits.
  uint32_t serial = NextMimeSerial() & 0xFFFFFF;
  unsigned thread = static_cast<unsigned>(env->ThreadId() % 100000);
  char head[32];
  int len = std::snprintf(head, sizeof head, "<%08X.%06X.%05u@", now, serial, thread);
  std::string id(head, static_cast<size_t>(len));
  std::string host = LocalHostName();
  // The head is always 23 characters ("<", 8, ".", 6, ".", 5, "@"), so the host is cut to 78 - 23
  // = 55 characters.
  if (id.size() + host.size() > kMaxIdLength) host.resize(kMaxIdLength - id.size());
  id += host;
  id += '>';
  text_ = MimeString(id);
  // Parse fills both parts from the new text and clears the mark; marking the body again makes the
  // next Assemble rebuild text_ from those parts.
  Parse();
  SetModified();
}

}  // namespace stz::mime
