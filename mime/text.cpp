/*
 * Holds an unstructured header text as an owned list of plain runs and encoded words, each parsed
 * as it is appended. Parse builds the list from the text. AppendWord and ClearWords edit the list
 * and mark the body modified, and Assemble then rebuilds the text from it. DecodedText and Charset
 * read the list without changing it.
 */
#include "mime/text.h"

#include "mime/char_classes.h"
#include "mime/folding.h"

namespace stz::mime {
namespace {

constexpr size_t kFirstLineAllowance = 15;  // room for the field name

bool LooksEncoded(const char* w, size_t len) {
  // Only the two bytes at each end are checked; what lies between is left to MimeEncodedWord.
  return len >= 8 && w[0] == '=' && w[1] == '?' && w[len - 2] == '?' && w[len - 1] == '=';
}

MimeString TrimWhite(const MimeString& s) {
  size_t b = 0, e = s.Length();
  while (b < e && IsWhiteChar(s[b])) ++b;
  while (e > b && IsWhiteChar(s[e - 1])) --e;
  return s.SubString(b, e - b);
}

}  // namespace

MimeText::MimeText() : MimeText(MimeString(), nullptr) {}

MimeText::MimeText(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeTextClass, "MimeText") {}

MimeText::~MimeText() = default;

void MimeText::ClearWords() {
  words_.Clear();
  SetModified();
}

void MimeText::Parse() {
  ClearModified();
  words_.Clear();
  const char* d = text_.Data();
  size_t n = text_.Length();
  // The open plain run: contiguous pieces stay one substring of the text.
  size_t run_start = 0, run_end = 0;
  bool run_open = false;
  MimeString run;  // used once the run stops being contiguous
  auto add = [this](const MimeString& t) { words_.Append(new MimeEncodedWord(t, this), this)->Parse(); };
  auto close_run = [&]() {
    if (!run_open) return;
    if (run.IsEmpty()) add(text_.SubString(run_start, run_end - run_start));
    else add(run);
    // Cleared so that the next run starts again as a plain substring of the text.
    run = MimeString();
    run_open = false;
  };
  // A piece that begins where the run ends only moves run_end. Otherwise the run is copied out
  // once and the piece appended: "a =b" gives "a" at 0..1, then "=b" from 2, so the run becomes
  // "a=b".
  auto extend_run = [&](size_t from, size_t to) {
    if (!run_open) {
      run_open = true;
      run_start = from;
      run_end = to;
    } else if (run.IsEmpty() && from == run_end) {
      run_end = to;
    } else {
      if (run.IsEmpty()) run = text_.SubString(run_start, run_end - run_start);
      run.Append(d + from, to - from);
    }
  };
  for (size_t i = 0; i < n;) {
    size_t blank = i;
    while (i < n && IsWhiteChar(d[i])) ++i;
    size_t start = i;
    while (i < n && !IsWhiteChar(d[i])) ++i;
    if (start == i) {  // trailing white space belongs to an open run
      if (run_open) extend_run(blank, n);
      break;
    }
    // An encoded word ends the open run and stands alone without the white space before it, while
    // a plain word's run keeps it. "Hi =?x?q?a?= there" gives "Hi", the encoded word and " there".
    if (LooksEncoded(d + start, i - start)) {
      close_run();
      add(text_.SubString(start, i - start));
    } else {
      extend_run(d[start] == '=' ? start : blank, i);
    }
  }
  close_run();
}

void MimeText::Assemble() {
  if (!IsModified()) return;
  // Empty plain words still take their place between the others.
  MimeString joined;
  for (size_t k = 0; k < words_.Count(); ++k) {
    // Each word is assembled before its text is read, so an edited word is current in the join.
    words_.At(k).Assemble();
    if (k) joined += ' ';
    joined += words_.At(k).AsString();
  }
  text_ = FoldText(joined, kFirstLineAllowance);
  ClearModified();
}

MimeText* MimeText::Clone() const {
  auto* copy = new MimeText(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->words_.CopyFrom(words_, copy);
  return copy;
}

void MimeText::AppendWord(MimeEncodedWord* word) {
  words_.Append(word, this);
  SetModified();
}

MimeString MimeText::DecodedText() const {
  MimeString out;
  bool any = false, previous_encoded = false;
  for (const auto& w : words_) {
    bool encoded = w->IsEncoded();
    // Plain runs are trimmed and skipped when empty, and a skipped run leaves previous_encoded
    // alone. Two encoded words around one still join with no space: "Hi", "a", "b", " there" (the
    // middle two encoded) give "Hi ab there".
    MimeString piece = encoded ? w->DecodedText() : TrimWhite(w->DecodedText());
    if (!encoded && piece.IsEmpty()) continue;
    if (any && !(encoded && previous_encoded)) out += ' ';
    out += piece;
    any = true;
    previous_encoded = encoded;
  }
  return out;
}

MimeString MimeText::Charset() const {
  for (const auto& w : words_)
    if (!w->Charset().EqualsNoCase("us-ascii")) return w->Charset();
  return "US-ASCII";
}

}  // namespace stz::mime
