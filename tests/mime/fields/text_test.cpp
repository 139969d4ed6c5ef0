/*
 * Checks the header-text layer: the two tokenizers split field text into token kinds,
 * MimeEncodedWord parses and assembles single encoded words, MimeText splits a field value into
 * plain runs and encoded words and joins them back with folding, and the folding helpers limit
 * line length and drop line breaks that are not folds. Each test builds its input inline, calls
 * Parse before reading results or Assemble before AsString, and compares strings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/encoded_word.h"
#include "mime/exceptions.h"
#include "mime/field.h"
#include "mime/folding.h"
#include "mime/text.h"
#include "mime/tokenizer.h"

namespace stz::mime {
namespace {

// The input mixes every RFC 822 token kind. White space between tokens yields no token. A quoted
// string loses its outer quotes but keeps its backslash escapes. A comment keeps its parentheses,
// its nested pair and its escaped closing paren.
TEST(TokenizerTest, Rfc822Kinds) {
  MimeRfc822Tokenizer tok(
      " \"a \\\" b\" (c (nested) \\) x) [1.2] atom.x =?utf-8?Q?a.b,c?= <x@y> =?no end");
  std::vector<std::pair<int32_t, std::string>> got;
  // Next returns the kind of each token and Token the text of the last one; kTokenNull ends the
  // walk.
  for (int32_t k = tok.Next(); k != kTokenNull; k = tok.Next()) got.emplace_back(k, tok.Token().ToStdString());
  std::vector<std::pair<int32_t, std::string>> want = {
      {kTokenQuotedString, "a \\\" b"},
      {kTokenComment, "(c (nested) \\) x)"},
      {kTokenDomainLiteral, "[1.2]"},
      {kTokenAtom, "atom"},
      {kTokenSpecial, "."},
      {kTokenAtom, "x"},
      {kTokenQuotedString, "=?utf-8?Q?a.b,c?="},  // an encoded word stays whole
      {kTokenSpecial, "<"},
      {kTokenAtom, "x"},
      {kTokenSpecial, "@"},
      {kTokenAtom, "y"},
      {kTokenSpecial, ">"},
      {kTokenAtom, "=?no"},                        // no "?=": an ordinary atom
      {kTokenAtom, "end"},
  };
  EXPECT_EQ(got, want);

  // The first Next gives the atom x, the next reports the unclosed quoted string as kTokenError,
  // and the call after that gives kTokenNull.
  MimeRfc822Tokenizer open("x \"never closed");
  open.Next();
  EXPECT_EQ(open.Next(), kTokenError);
  EXPECT_EQ(open.Next(), kTokenNull);
}

TEST(TokenizerTest, MimeTokensSplitAtTspecials) {
  // Under tspecial rules '.' stays inside a token, as in "a.b", and tab counts as white space. An
  // unclosed comment "(x" still comes back as a comment with its opening paren.
  MimeTspecialTokenizer tok("text/plain;\tname=a.b?c (x");
  std::vector<std::pair<int32_t, std::string>> got;
  for (int32_t k = tok.Next(); k != kTokenNull; k = tok.Next()) got.emplace_back(k, tok.Token().ToStdString());
  std::vector<std::pair<int32_t, std::string>> want = {
      {kTokenToken, "text"}, {kTokenTSpecial, "/"}, {kTokenToken, "plain"}, {kTokenTSpecial, ";"},
      {kTokenToken, "name"}, {kTokenTSpecial, "="}, {kTokenToken, "a.b"},   {kTokenTSpecial, "?"},
      {kTokenToken, "c"},    {kTokenComment, "(x"},
  };
  EXPECT_EQ(got, want);
  // StripDelimiters removes the opening delimiter and, where there is one, the closing delimiter.
  EXPECT_EQ(StripDelimiters("(x"), "x");
  EXPECT_EQ(StripDelimiters("[a]"), "a");
  // TokenKindName returns space-padded names of one width, with a catch-all name for an unknown
  // kind such as 42.
  EXPECT_STREQ(TokenKindName(kTokenDomainLiteral), "domain literal ");
  EXPECT_STREQ(TokenKindName(42), "unknown        ");
}

// Each row gives an input and the expected charset, language, encoding letter and decoded bytes.
// The letter keeps its case, and a language follows the charset between single quotes. Base64
// accepts short or missing padding. A word with an unknown letter, a payload that fails to decode,
// or a cut-off end falls back to US-ASCII, letter 0 and the raw text.
TEST(EncodedWordTest, ParseTable) {
  struct Case {
    const char* text;
    const char *charset, *language;
    char letter;
    std::string decoded;
  } cases[] = {
      {"=?koi8-r?Q?=F0=D2=C9_x?=", "koi8-r", "", 'Q', "\xF0\xD2\xC9 x"},
      {"=?UTF-8?b?0J8=?=", "UTF-8", "", 'b', "\xD0\x9F"},
      {"=?NONE?B?VEVTVA=?=", "NONE", "", 'B', "TEST"},                 // short padding
      {"=?utf-8?B?VEVTVA?=", "utf-8", "", 'B', "TEST"},                // none at all
      {"=?utf-8'en'?Q?a=20b?=", "utf-8", "en", 'Q', "a b"},
      {"=?utf-8''?Q?=D0=9F?=", "utf-8", "", 'Q', "\xD0\x9F"},
      {"=?utf-8?X?abc?=", "US-ASCII", "", 0, "=?utf-8?X?abc?="},    // unknown letter
      {"=?utf-8?Q?bad=zz?=", "US-ASCII", "", 0, "=?utf-8?Q?bad=zz?="},  // does not decode
      {"=?utf-8?B?a*b=?=", "US-ASCII", "", 0, "=?utf-8?B?a*b=?="},
      {"=?utf-8?Q", "US-ASCII", "", 0, "=?utf-8?Q"},                  // truncated
      {"plain words", "US-ASCII", "", 0, "plain words"},
  };
  for (const auto& c : cases) {
    MimeEncodedWord w(c.text, nullptr);
    w.Parse();
    EXPECT_EQ(w.Charset(), c.charset) << c.text;
    EXPECT_EQ(w.Language(), c.language) << c.text;
    EXPECT_EQ(w.EncodingLetter(), c.letter) << c.text;
    EXPECT_EQ(w.DecodedText().ToStdString(), c.decoded) << c.text;
  }
}

// One word is reassembled under each letter. Q writes space as '_' and writes '=' and high bytes
// as =XX. b gives base64. L writes charset'language' before the text only when a language is set,
// and leaves spaces as they are. Letter 0 writes the decoded bytes raw.
TEST(EncodedWordTest, AssembleByLetter) {
  MimeEncodedWord w;
  w.SetDecodedText("a b=\xCF");
  w.SetCharset("windows-1251");
  struct Case {
    char letter;
    const char* language;
    const char* text;
  } cases[] = {
      {'Q', "", "=?windows-1251?Q?a_b=3D=CF?="},
      {'b', "", "=?windows-1251?b?YSBiPc8=?="},
      {'L', "ru", "windows-1251'ru'a b=3D=CF"},
      {'L', "", "a b=3D=CF"},
      {0, "", "a b=\xCF"},
  };
  for (const auto& c : cases) {
    // The same word object is reused, so each case depends only on the letter and language set
    // here; AsString reflects them only after Assemble.
    w.SetEncodingLetter(c.letter);
    w.SetLanguage(c.language);
    w.Assemble();
    EXPECT_EQ(w.AsString(), c.text) << c.letter;
  }
}

TEST(TextTest, SplitsPlainRunsAndEncodedWords) {
  // Adjacent encoded words separated only by white space decode with nothing between them ("ab").
  // The space between a plain run and an encoded word is kept. The charset comes from the encoded
  // words.
  MimeText t("Re: =?utf-8?Q?a?= =?utf-8?Q?b?=  tail  =x y", nullptr);
  t.Parse();
  ASSERT_EQ(t.WordCount(), 4u);
  EXPECT_EQ(t.WordAt(0).AsString(), "Re:");
  EXPECT_EQ(t.WordAt(1).DecodedText(), "a");
  EXPECT_EQ(t.WordAt(2).DecodedText(), "b");
  // White space before a word starting with '=' is dropped.
  EXPECT_EQ(t.WordAt(3).AsString(), "  tail=x y");
  // WordAt checks its index and throws MimeBoundsException past the end.
  EXPECT_THROW(t.WordAt(4), MimeBoundsException);
  EXPECT_EQ(t.DecodedText(), "Re: ab tail=x y");
  EXPECT_EQ(t.Charset(), "utf-8");

  // Text with no encoded word is a single word holding the whole string, outer white space
  // included, and the charset falls back to US-ASCII.
  MimeText plain("  just text  ", nullptr);
  plain.Parse();
  ASSERT_EQ(plain.WordCount(), 1u);
  EXPECT_EQ(plain.WordAt(0).AsString(), "  just text  ");
  EXPECT_EQ(plain.Charset(), "US-ASCII");
}

// The first word has no charset or letter, so it is written raw; the second is Q-encoded into 37
// bytes. Since 40 + 1 + 37 = 78 passes 76, a fold goes between them.
TEST(TextTest, AssembleJoinsWordsAndFolds) {
  MimeText t;
  auto* first = new MimeEncodedWord();
  first->SetDecodedText(std::string(40, 'x').c_str());
  t.AppendWord(first);
  auto* second = new MimeEncodedWord();
  second->SetDecodedText("\xCF\xF0\xE8\xE2\xE5\xF2");
  second->SetCharset("windows-1251");
  second->SetEncodingLetter('Q');
  t.AppendWord(second);
  t.Assemble();
  EXPECT_EQ(t.AsString(), std::string(40, 'x') + "\r\n =?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=");

  // Parsing the folded result turns the fold into one space before the decoded bytes, so assembled
  // text reads back as written.
  MimeText back(t.AsString(), nullptr);
  back.Parse();
  EXPECT_EQ(back.DecodedText(), std::string(40, 'x') + " \xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST(FoldingTest, BreaksBefore76AndCollapsesWhiteSpace) {
  // FoldText trims both ends and collapses each run of spaces, tabs and line breaks to one space.
  // The second argument is the column where the text starts.
  EXPECT_EQ(FoldText("  a \t b\r\n c  ", 0), "a b c");
  std::string word(30, 'w');
  std::string text = word + " " + word + " " + word;
  // 15 + 30 + 30 + 1 reaches 76: the second word starts a new line.
  EXPECT_EQ(FoldText(text, 15), word + "\r\n " + word + " " + word);
  // From column 14 the first two words and their space reach 14 + 30 + 1 + 30 = 75, below 76, so
  // only the third word moves.
  EXPECT_EQ(FoldText(text, 14), word + " " + word + "\r\n " + word);
  std::string huge(200, 'h');
  EXPECT_EQ(FoldText(huge, 10), huge);  // a word never breaks
}

// A CRLF is kept only when a space or tab follows it directly. Any other CR or LF is deleted with
// nothing in its place, so the text on both sides joins, as in "c@dBcc:".
TEST(FoldingTest, OnlyFoldsStayInAFieldValue) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a\r\n b\r\n\tc", "a\r\n b\r\n\tc"},  // folds stay
      {"c@d\r\nBcc: e@f", "c@dBcc: e@f"},
      {"a\nb\rc", "abc"},
      {"a\n b", "a b"},       // a fold needs its CR
      {"a\r \r\n", "a "},   // a lone CR; a line end with nothing after it
      {"\r\n\r\nx", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutBareLineBreaks(MimeString(c.in)), c.out) << c.in;
}

// SetFieldBodyText keeps the bare CRLF in the value, but Assemble removes it, so the output has no
// second header line. The real fold and the final CRLF survive.
TEST(FieldTest, AssembledFieldHasNoLineBreakButFolds) {
  MimeField field;
  field.SetFieldName("X-Note");
  field.SetFieldBodyText("c@d\r\nBcc: evil@attacker.example\r\n folded");
  field.Assemble();
  EXPECT_EQ(field.AsString(), "X-Note: c@dBcc: evil@attacker.example\r\n folded\r\n");
}

}  // namespace
}  // namespace stz::mime
