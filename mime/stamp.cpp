/*
 * Reads and writes the body of a Received field. Parse splits the text at its last ';', gives the
 * rest to a fresh MimeDateTime and sorts the words before it into the six clause slots. SetValue
 * marks the stamp modified, and only then does Assemble rebuild and fold the text. The date is
 * owned by the stamp and parented to it after construction, Parse and Clone.
 */
#include "mime/stamp.h"

#include "mime/char_classes.h"
#include "mime/folding.h"

namespace stz::mime {
namespace {

constexpr size_t kFirstLineAllowance = 10;  // room for "Received: "
// Indexed by Clause. Parse searches only the entries after the open clause, so this is also the
// order in which keywords must appear.
constexpr const char* kKeywords[MimeStamp::kClauseCount] = {"from", "by", "via", "with", "id", "for"};

// Past the comment that starts at i (nested, backslash quoting).
size_t SkipComment(const char* d, size_t n, size_t i) {
  // Depth starts at 0, so the '(' at i makes it 1. A backslash skips the next byte, so an escaped
  // ')' never closes. An unclosed comment runs to n, which Parse passes as the end of the words.
  int depth = 0;
  for (; i < n; ++i) {
    if (d[i] == '\\') ++i;
    else if (d[i] == '(') ++depth;
    else if (d[i] == ')' && --depth == 0) return i + 1;
  }
  return n;
}

}  // namespace

MimeStamp::MimeStamp()
    : MimeFieldBody(MimeString(), nullptr, kMimeStampClass, "MimeStamp"),
      date_(std::make_unique<MimeDateTime>(MimeDateTime::Zone::kLocal)) {
  date_->SetParent(this);
}

// Parse replaces the date, so a stamp read from text does not ask the clock.
MimeStamp::MimeStamp(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeStampClass, "MimeStamp"),
      date_(std::make_unique<MimeDateTime>(MimeString(), nullptr)) {
  date_->SetParent(this);
}

MimeStamp::~MimeStamp() = default;

void MimeStamp::Parse() {
  ClearModified();
  for (MimeString& c : clauses_) c = MimeString();
  // The last ';' is taken, so an earlier ';' stays among the words. With none, all the text is
  // words and the date text is empty.
  size_t semi = text_.RFind(';');
  size_t words_end = semi == MimeString::npos ? text_.Length() : semi;
  MimeString date_text;
  if (semi != MimeString::npos) {
    size_t start = semi + 1;
    while (start < text_.Length() && IsWhiteChar(text_[start])) ++start;
    date_text = text_.SubString(start);
  }
  date_ = std::make_unique<MimeDateTime>(date_text, this);
  date_->Parse();

  const char* d = text_.Data();
  int current = -1;  // the open clause
  size_t value_start = 0, value_end = 0;
  auto close = [&]() {
    if (current >= 0 && value_end > value_start)
      clauses_[current] = text_.SubString(value_start, value_end - value_start);
  };
  for (size_t i = 0; i < words_end;) {
    while (i < words_end && IsWhiteChar(d[i])) ++i;
    if (i >= words_end) break;
    size_t start = i;
    if (d[i] == '(') {
      i = SkipComment(d, words_end, i);
    } else {
      while (i < words_end && !IsWhiteChar(d[i]) && d[i] != '(') ++i;
      MimeString word = text_.SubString(start, i - start);
      int keyword = -1;
      // Starting at current + 1 makes a repeated or out-of-order keyword, such as "by" after
      // "with", a plain word of the open clause.
      for (int k = current + 1; k < kClauseCount && keyword < 0; ++k)
        if (word.EqualsNoCase(kKeywords[k])) keyword = k;
      if (keyword >= 0) {
        close();
        current = keyword;
        value_start = value_end = i;
        continue;
      }
    }
    if (current >= 0) {
      // Words before the first keyword have no clause and are dropped. A value runs from its first
      // word to the end of its last, keeping the spacing and comments between them: "from a (x) by
      // b" gives from "a (x)" and by "b".
      if (value_end == value_start) value_start = start;
      value_end = i;
    }
  }
  close();
}

void MimeStamp::Assemble() {
  if (!IsModified()) return;
  date_->Assemble();
  MimeString out;
  for (int k = 0; k < kClauseCount; ++k) {
    if (clauses_[k].IsEmpty()) continue;
    if (!out.IsEmpty()) out += ' ';
    out += kKeywords[k];
    out += ' ';
    out += clauses_[k];
  }
  out += "; ";
  out += date_->AsString();
  text_ = FoldText(out, kFirstLineAllowance);
  ClearModified();
}

MimeStamp* MimeStamp::Clone() const {
  // The copy takes the clauses and a cloned date directly, so it needs no Parse. The date made by
  // the constructor is replaced, and the clone is reparented to the copy.
  auto* copy = new MimeStamp(text_, nullptr);
  copy->CopyStateFrom(*this);
  for (int k = 0; k < kClauseCount; ++k) copy->clauses_[k] = clauses_[k];
  copy->date_.reset(date_->Clone());
  copy->date_->SetParent(copy);
  return copy;
}

void MimeStamp::SetValue(Clause clause, const MimeString& value) {
  clauses_[clause] = value;
  SetModified();
}

}  // namespace stz::mime
