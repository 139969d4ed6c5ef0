/*
 * Parses a group "name: members;" with the RFC 822 tokenizer. Tokens before the first ':' build
 * the display name, and the text after it up to a ';' outside angle brackets goes to a fresh
 * MimeMailboxList. Assemble writes the name, ": ", the assembled members and ";". unclosed_
 * records that no such ';' was found, and is_valid_ follows whether the name is empty.
 */
#include "mime/group.h"

#include "mime/char_classes.h"
#include "mime/tokenizer.h"

namespace stz::mime {

MimeGroup::MimeGroup() : MimeGroup(MimeString(), nullptr) {}

MimeGroup::MimeGroup(const MimeString& text, MimeMessageComponent* parent)
    : MimeAddress(text, parent, kMimeGroupClass, "MimeGroup"),
      members_(std::make_unique<MimeMailboxList>(MimeString(), this)) {}

MimeGroup::~MimeGroup() = default;

void MimeGroup::Parse() {
  ClearModified();
  MimeString name;
  MimeRfc822Tokenizer tok(text_);
  size_t members_start = MimeString::npos, members_end = MimeString::npos;
  int angle = 0;
  // The loop stops on the end of the tokens or on a tokenizer error.
  for (int32_t kind = tok.Next(); kind != kTokenNull && kind != kTokenError; kind = tok.Next()) {
    bool special = kind == kTokenSpecial;
    char c = tok.First();
    if (members_start == MimeString::npos) {
      if (special && c == ':') {
        members_start = tok.Position();
      } else if (kind == kTokenAtom || kind == kTokenQuotedString) {
        if (!name.IsEmpty()) name += ' ';
        // Atoms and encoded words are kept as written, other quoted strings are unescaped, words
        // are joined with one space, and a '.' is added without one.
        name += kind == kTokenAtom || tok.IsEncodedWord() ? tok.Token() : UnescapeQuoted(tok.Token());
      } else if (special && c == '.') {
        name += '.';
      }
      continue;
    }
    // angle tracks the depth of "<...>" so that a ';' inside a route address does not end the
    // members.
    if (special && c == '<') ++angle;
    else if (special && c == '>' && angle > 0) --angle;
    else if (special && c == ';' && angle == 0) members_end = tok.TokenStart();
  }
  name_ = name;
  MimeString members;
  if (members_start != MimeString::npos) {
    // With no ';', the members run to the end of the text; white space is trimmed at both ends.
    size_t end = members_end == MimeString::npos ? text_.Length() : members_end;
    while (members_start < end && IsWhiteChar(text_[members_start])) ++members_start;
    while (end > members_start && IsWhiteChar(text_[end - 1])) --end;
    members = text_.SubString(members_start, end - members_start);
  }
  unclosed_ = members_end == MimeString::npos;
  members_ = std::make_unique<MimeMailboxList>(members, this);
  members_->Parse();
  // A group counts as valid only with a non-empty name; empty members are allowed.
  is_valid_ = !name_.IsEmpty();
}

void MimeGroup::Assemble() {
  if (!IsModified()) return;
  // The members of a group read without its closing ';' are written
  // afresh: their text as read may hold anything up to the end.
  if (unclosed_) {
    // Marking every member modified makes the list write them from their parsed values rather than
    // from the text as read.
    for (size_t i = 0; i < members_->Count(); ++i) members_->At(i).SetModified();
    unclosed_ = false;
  }
  members_->Assemble();
  MimeString out;
  is_valid_ = !name_.IsEmpty();
  // An empty name makes the whole group text empty.
  if (is_valid_) {
    out = PhraseForOutput(name_);
    // An encoded word ends only before white space or '<' when read back.
    size_t n = out.Length();
    // Example: a name written as "=?UTF-8?Q?x?=" gets a space before ": ".
    if (n >= 2 && out[n - 2] == '?' && out[n - 1] == '=') out += ' ';
    out += ": ";
    out += members_->AsString();
    out += ";";
  }
  text_ = out;
  ClearModified();
}

MimeGroup* MimeGroup::Clone() const {
  auto* copy = new MimeGroup(text_, nullptr);
  copy->CopyAddressFrom(*this);
  copy->name_ = name_;
  copy->unclosed_ = unclosed_;
  // The member list is deep-copied and reparented to the copy.
  copy->members_.reset(members_->Clone());
  copy->members_->SetParent(copy);
  return copy;
}

void MimeGroup::SetGroupName(const MimeString& name) {
  name_ = name;
  is_valid_ = !name_.IsEmpty();
  SetModified();
}

}  // namespace stz::mime
