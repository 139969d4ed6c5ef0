/*
 * Checks which kind number QSM_AnalyseContent gives a message, first from its headers alone and
 * then, where the headers leave it open, from the CMS body inside it. Messages are written as LF
 * text and turned into CRLF. Some cases also expect a trace or error line.
 */
#include "smime/content_analysis.h"

#include <gtest/gtest.h>

#include "platform/crypto/cms.h"
#include "smime/qsm_mime.h"
#include "tests/smime/smime_fixture.h"

namespace {

using stz_test::Mime;
using stz_test::QsmLines;
using stz_test::TestPki;
using stz_test::ToCrlf;

// Puts a From header before the given headers, which must each end in a newline, then adds the
// blank line and the body and turns the whole into CRLF.
std::string WithHeaders(const std::string& headers, const std::string& body = "body\n") {
  return ToCrlf("From: a@b.test\n" + headers + "\n" + body);
}

TEST(AnalyseContentTest, KindsFromTheHeaders) {
  TestPki::UseHome();
  // The .P7C name and the x.p7c filename both give 8, so the case of the extension does not
  // matter, and a Content-Disposition filename wins over the Content-Type name. smime-type values
  // match whatever their case or quotes, and a missing Content-Type gives 32.
  struct Case {
    const char* headers;
    int32_t kind;
    const char* line;  // a trace or error line it must write, or null
  } cases[] = {
      {"Content-Type: application/octet-stream; name=\"certs.P7C\"\n", 8, nullptr},
      {"Content-Type: application/octet-stream; name=\"smime.p7s\"\n", -1, nullptr},
      {"Content-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"sln$vlzh.qnt\"\n", 16,
       nullptr},
      {"Content-Type: application/octet-stream; name=\"report.pdf\"\n", 0, nullptr},
      {"Content-Type: application/octet-stream; name=\"report.pdf\"\nContent-Disposition: attachment; "
       "filename=\"x.p7c\"\n",
       8, nullptr},
      {"Content-Type: application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\n", 4, nullptr},
      {"Content-Type: application/x-pkcs7-mime; SMIME-TYPE=\"Enveloped-Data\"\n", 2, nullptr},
      {"Content-Type: application/pkcs7-mime; smime-type=certs-only\n", 8, nullptr},
      {"Content-Type: application/pkcs7-mime; smime-type=other; name=\"keys.p7c\"\n", 8, nullptr},
      {"Content-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; micalg=sha1; boundary=b\n", 1,
       nullptr},
      {"Content-Type: multipart/signed; micalg=sha1; protocol=\"application/pgp-signature\"; boundary=b\n", -1,
       "error: Bad protocol value"},
      {"Content-Type: multipart/signed\n", 16, nullptr},
      {"Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; boundary=b\n", 16, nullptr},
      {"Content-Type: multipart/octet-stream\n", -1, "error: multipart type cannot have octet-stream subtype"},
      {"Content-Type: application/signed\n", -1, "error: application type cannot have signed subtype"},
      {"Content-Type: Text/Plain\n", 0, "No S/MIME can have content type Text/Plain"},
      {"Content-Type: multipart/mixed; boundary=b\n", 0, "No S/MIME can have content type multipart/mixed"},
      {"Content-Type: application/x-unheard-of\n", 0, "Unknown content subtype"},
      {"Content-Type: chemical/x-pdb\n", 0, "Unknown content type"},
      {"Subject: no type\n", 32, "error: No content type"},
  };
  for (const auto& c : cases) {
    // The line collector is made before each call so that the trace of that case can be checked.
    QsmLines lines;
    EXPECT_EQ(QSM_AnalyseContent(Mime(WithHeaders(c.headers))), c.kind) << c.headers;
    if (c.line) {
      EXPECT_TRUE(lines.Has(c.line)) << c.headers << lines.All();
    }
  }
  // Without any header at all.
  EXPECT_EQ(QSM_AnalyseContent(Mime("\r\njust a body\r\n")), 32);
  // An empty message gives the same 32 as one with no headers.
  EXPECT_EQ(QSM_AnalyseContent(Mime("")), 32);
}

TEST(AnalyseContentTest, TheBodyDecidesWithoutTypeOrName) {
  TestPki::UseHome();
  const std::string plain = "Content-Type: text/plain\r\n\r\nhi\r\n";
  std::string signed_der, for_us, for_other;
  // The signed body comes from gw2, one envelope is made for gw1 and one for user. From the body
  // alone the first two give 4 and 2, while the envelope for user and plain garbage both give -1,
  // and BASE64 in upper case is read like base64.
  ASSERT_TRUE(stz::crypto::SignData(TestPki::Load("gw2"), plain, false, &signed_der));
  ASSERT_TRUE(stz::crypto::EncryptData({TestPki::Load("gw1")}, plain, &for_us));
  ASSERT_TRUE(stz::crypto::EncryptData({TestPki::Load("user")}, plain, &for_other));
  auto message = [](const std::string& der) {
    return WithHeaders("Content-Type: application/pkcs7-mime\nContent-Transfer-Encoding: base64\n",
                       stz::smime::Base64Lines(der).ToStdString());
  };
  EXPECT_EQ(QSM_AnalyseContent(Mime(message(signed_der))), 4);
  EXPECT_EQ(QSM_AnalyseContent(Mime(message(for_us))), 2);
  // Not a recipient: the decoder refuses it, as it refuses garbage.
  EXPECT_EQ(QSM_AnalyseContent(Mime(message(for_other))), -1);
  EXPECT_EQ(QSM_AnalyseContent(Mime(message("not a CMS message"))), -1);
  // A .p7m name asks the body too.
  EXPECT_EQ(QSM_AnalyseContent(Mime(WithHeaders(
                "Content-Type: application/octet-stream; name=\"smime.p7m\"\nContent-Transfer-Encoding: BASE64\n",
                stz::smime::Base64Lines(signed_der).ToStdString()))),
            4);
}

}  // namespace
