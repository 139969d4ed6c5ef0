#include <gtest/gtest.h>

#include <string>

#include "mime/base64.h"
#include "mime/codec_strings.h"
#include "mime/uudecode.h"

namespace stz::mime {
namespace {

struct Coded {
  int rc;
  std::string out;
};

template <int (*Codec)(const MimeString&, MimeString*)>
Coded Code(std::string_view in) {
  MimeString out;
  int rc = Codec(MimeString(in), &out);
  return {rc, out.ToStdString()};
}

TEST(Base64Test, EncodeBreaksLinesAfter76AndAlwaysEndsWithCrlf) {
  EXPECT_EQ(Code<EncodeBase64>("").out, "\r\n");
  EXPECT_EQ(Code<EncodeBase64>("Man").out, "TWFu\r\n");
  EXPECT_EQ(Code<EncodeBase64>("Ma").out, "TWE=\r\n");
  EXPECT_EQ(Code<EncodeBase64>("M").out, "TQ==\r\n");

  std::string line57(57, 'x');
  std::string enc57 = Code<EncodeBase64>(line57).out;
  ASSERT_EQ(enc57.size(), 76u + 4);
  EXPECT_EQ(enc57.substr(76), "\r\n\r\n");  // a full last line leaves an empty one

  std::string enc58 = Code<EncodeBase64>(line57 + "y").out;
  EXPECT_EQ(enc58.substr(76), "\r\neQ==\r\n");
  EXPECT_EQ(Code<EncodeBase64NoBreaks>(line57 + "y").out.find('\r'), std::string::npos);
}

TEST(Base64Test, DecodeTable) {
  struct Case {
    const char* in;
    int rc;
    std::string out;
  } cases[] = {
      {"TWFu", 0, "Man"},
      {"TW\r\nF u\t", 0, "Man"},         // blanks and line ends are skipped
      {"TWE=", 0, "Ma"},
      {"TQ==", 0, "M"},
      {"TQ=", 0, "M"},                   // a short padding still ends the group
      {"TQ", 0, "M"},                    // so does the end of the data
      {"TWE", 0, "Ma"},
      {"TWFuTWE\r\n", 0, "ManMa"},
      {"TWFuT", 0, "Man"},               // one character makes no byte
      {"TWFu=TWFu", 0, "Man"},           // '=' ends the data
      {"TW*Fu", -1, "Man"},              // a foreign byte marks it bad, decoding goes on
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    Coded r = Code<DecodeBase64>(c.in);
    EXPECT_EQ(r.rc, c.rc) << c.in;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  using Encoder = int (*)(const MimeString&, MimeString*);
  for (Encoder enc : {Encoder{EncodeBase64}, Encoder{EncodeBase64NoBreaks}}) {
    MimeString coded, back;
    ASSERT_EQ(enc(MimeString(all), &coded), 0);
    ASSERT_EQ(DecodeBase64(coded, &back), 0);
    EXPECT_EQ(back.ToStdString(), all);
  }
}

// The encoder works on several bytes at a time; every length, across its
// block and line boundaries, must give what one group at a time gives.
std::string NaiveBase64(std::string_view in, bool breaks) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < in.size(); i += 3) {
    uint32_t v = 0;
    for (size_t k = 0; k < 3; ++k) v = v << 8 | (i + k < in.size() ? static_cast<uint8_t>(in[i + k]) : 0);
    for (size_t k = 0; k < 4; ++k) out += k <= in.size() - i ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    // After every line of 57 whole bytes, the last one too.
    if (breaks && (i / 3 + 1) % 19 == 0 && i + 3 <= in.size()) out += "\r\n";
  }
  return breaks ? out + "\r\n" : out;
}

TEST(Base64Test, EveryLengthMatchesGroupAtATime) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i * 167 + 13);
  for (size_t n = 0; n <= bytes.size(); ++n) {
    const std::string_view in(bytes.data(), n);
    const std::string lines = Code<EncodeBase64>(in).out, flat = Code<EncodeBase64NoBreaks>(in).out;
    EXPECT_EQ(lines, NaiveBase64(in, true)) << n;
    EXPECT_EQ(flat, NaiveBase64(in, false)) << n;
    EXPECT_EQ(Base64EncodedSize(n), lines.size()) << n;  // the sizes are exact
    EXPECT_EQ(Base64EncodedSizeNoBreaks(n), flat.size()) << n;
  }
}

TEST(RangeCodecTest, RefusesNullAndShortBuffers) {
  char out[8];
  size_t len = 99;
  EXPECT_EQ(EncodeBase64(nullptr, 3, out, sizeof out, &len), -1);
  EXPECT_EQ(len, 0u);
  EXPECT_EQ(EncodeBase64("abcdef", 6, out, sizeof out, &len), -1);  // needs 10
  EXPECT_EQ(DecodeBase64("TWFuTWFuTWFu", 12, out, 4, &len), -1);
  EXPECT_EQ(std::string(out, len), "Man");  // what fitted is kept
}

TEST(QuotedPrintableTest, EncodeTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a=b\tc", "a=3Db=09c"},
      {"\xE9t\xE9", "=E9t=E9"},
      {"end \r\nnext ", "end=20\r\nnext=20"},  // spaces before CRLF and at the end
      {"a b", "a b"},
      {"x\ny\rz", "x=0Ay=0Dz"},                // lone line-end bytes are data
      {".\r\n.x", "=2E\r\n=2Ex"},
      {"From me\r\nFromage", "=46rom me\r\nFromage"},
  };
  for (const auto& c : cases) EXPECT_EQ(Code<EncodeQuotedPrintable>(c.in).out, c.out) << c.in;
}

TEST(QuotedPrintableTest, EncodeBreaksLongLinesSoftlyAndRoundTrips) {
  std::string in(200, 'a');
  in += "\r\n" + std::string(72, 'b') + "\xE9\xE9" + "\r\n";
  Coded enc = Code<EncodeQuotedPrintable>(in);
  size_t start = 0;
  while (start < enc.out.size()) {
    size_t end = enc.out.find("\r\n", start);
    ASSERT_NE(end, std::string::npos);
    EXPECT_LE(end - start, 76u);
    start = end + 2;
  }
  EXPECT_NE(enc.out.find("=\r\n"), std::string::npos);
  // No soft break just before a hard one.
  EXPECT_EQ(enc.out.find("=\r\n\r\n"), std::string::npos);
  EXPECT_EQ(Code<DecodeQuotedPrintable>(enc.out).out, in);
}

TEST(QuotedPrintableTest, DecodeTable) {
  struct Case {
    std::string in;
    int rc;
    std::string out;
  } cases[] = {
      {"a=3Db=3db", 0, "a=b=b"},            // either case of hex
      {"soft=\r\nbreak\r\n", 0, "softbreak\r\n"},
      {"trail  \t\r\nx", 0, "trail\r\nx"},
      {"lf only\n", 0, "lf only\r\n"},
      {"\xE9", 0, "\x69"},                  // a literal 8-bit byte loses its top bit
      {"=E9", 0, "\xE9"},                   // an escaped one is kept
      {"bad=G1 =4", -1, "bad=G1 =4"},
      {std::string("cut\0off", 7), 0, "cut"},
  };
  for (const auto& c : cases) {
    Coded r = Code<DecodeQuotedPrintable>(c.in);
    EXPECT_EQ(r.rc, c.rc) << c.in;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

TEST(QEncodingTest, EncodeAndDecode) {
  EXPECT_EQ(Code<EncodeQ>("a b=c?d_e\xCF").out, "a_b=3Dc=3Fd=5Fe=CF");
  EXPECT_EQ(Code<EncodeQKeepSpaces>("a b=").out, "a b=3D");

  struct Case {
    std::string in;
    int rc;
    std::string out;
  } cases[] = {
      {"a_b=3Dc=CF", 0, "a b=c\xCF"},
      {"=cf", -1, "=cf"},                   // lower-case hex is not accepted
      {"a b?\x01\x7F\x90\xA0", 0, "ab\xA0"},  // blanks, '?', controls and 127..159 drop
      {"x=", -1, "x="},
  };
  for (const auto& c : cases) {
    Coded r = Code<DecodeQ>(c.in);
    EXPECT_EQ(r.rc, c.rc) << c.in;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

TEST(LineEndsTest, EveryLoneLineEndBecomesCrlf) {
  EXPECT_EQ(Code<ConvertToCrlf>("a\nb\rc\r\nd\n\r").out, "a\r\nb\r\nc\r\nd\r\n\r\n");
  EXPECT_EQ(Code<ConvertToCrlf>("").out, "");
}

TEST(HexTest, LowerCaseDigits) { EXPECT_EQ(HexOf(MimeString("\x00\xAB\x7f", 3)), "00ab7f"); }

TEST(CodecStringsTest, OutputMayBeTheInput) {
  MimeString s("Man");
  MimeString shared = s;
  EXPECT_EQ(EncodeBase64NoBreaks(s, &s), 0);
  EXPECT_EQ(s, "TWFu");
  EXPECT_EQ(shared, "Man");

  // An output sharing its buffer with the input leaves the input intact.
  MimeString other = shared;
  EXPECT_EQ(EncodeBase64NoBreaks(shared, &other), 0);
  EXPECT_EQ(other, "TWFu");
  EXPECT_EQ(shared, "Man");
}

TEST(UudecoderTest, DecodesFileAfterBeginLine) {
  MimeUudecoder uu;
  const char text[] =
      "Some preamble\r\n"
      "begin 600 cat.txt\r\n"
      "#0V%T\r\n"
      "`\r\n"
      "end\r\n";
  EXPECT_EQ(uu.Decode(text), 0);
  EXPECT_EQ(uu.FileName(), "cat.txt");
  EXPECT_EQ(uu.Mode(), 0600u);
  EXPECT_EQ(uu.Bytes(), "Cat");
}

TEST(UudecoderTest, MissingEndOrBeginFails) {
  MimeUudecoder uu;
  EXPECT_EQ(uu.Decode("begin 644 a\n#0V%T\n`\n"), -1);
  EXPECT_EQ(uu.Bytes(), "Cat");  // decoded bytes are kept
  EXPECT_EQ(uu.Decode("xbegin 644 a\n#0V%T\n`\nend\n"), -1);
  EXPECT_EQ(uu.Bytes(), "");
  EXPECT_EQ(uu.Decode("begin 644 a\n#0V%T\n"), -1);  // no count-0 line
}

}  // namespace
}  // namespace stz::mime
