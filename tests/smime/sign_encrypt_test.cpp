/*
 * Exercises the S/MIME producing routines against the test PKI home. QSM_SignMultipartEx and
 * QSM_SignOpaqueEx are checked for their header layout and for signatures that verify. The plain
 * QSM_Sign calls are checked for which signing certificate they pick from the CurrentUser and
 * LocalMachine My stores. QSM_Encrypt is checked for how it finds recipients in the address books.
 * Each test points TestPki at a home, produces a MimeString, then parses it back with ParseMessage
 * and verifies or decrypts it with the platform CMS helpers. Tests that strip stores work on a
 * CopyHome copy and switch back to the default home at the end.
 */
#include "smime/sign_encrypt.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/headers.h"
#include "mime/message.h"
#include "platform/crypto/cms.h"
#include "smime/qsm_mime.h"
#include "tests/smime/smime_fixture.h"

namespace {

using stz::mime::MimeString;
using stz_test::Mime;
using stz_test::PlainMessage;
using stz_test::QsmLines;
using stz_test::TestPki;
using stz_test::ToCrlf;

// Keeps the header lines with the CRLF of the last one: find returns the offset of the CRLFCRLF
// pair, and +2 keeps only its first CRLF.
std::string HeaderBlock(const std::string& text) { return text.substr(0, text.find("\r\n\r\n") + 2); }

TEST(SignMultipartTest, StructureAndDetachedSignatureOverTheFirstPart) {
  TestPki::UseHome();
  const std::string input = PlainMessage();
  MimeString out;
  // Seeded non-zero so that the check below proves a successful call writes 0 rather than leaving
  // the value alone.
  uint32_t reason = 7;
  ASSERT_EQ(QSM_SignMultipartEx(Mime(input), &out, &reason), 1);
  EXPECT_EQ(reason, 0u);
  const std::string text = out.ToStdString();
  const std::string head = HeaderBlock(text);
  // The outer header block keeps every other field, the transfer encoding too.
  EXPECT_NE(head.find("Subject: quarterly report\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Transfer-Encoding: quoted-printable\r\n"), std::string::npos);
  // Only the start of the field is matched because the boundary's tail after the underscore
  // varies; parameters are folded onto continuation lines indented by two spaces.
  const std::string type_start =
      "Content-Type: multipart/signed;\r\n  protocol=\"application/pkcs7-signature\";\r\n  micalg=\"SHA1\";\r\n  "
      "boundary=\"------------Boundary-00=_";
  ASSERT_NE(head.find(type_start), std::string::npos) << head;
  EXPECT_EQ(head.find("charset"), std::string::npos);  // only the three parameters outside

  // Parsing the output again proves the boundary really splits it into the content part and the
  // signature part.
  auto message = stz::smime::ParseMessage(out);
  ASSERT_EQ(message->Body().BodyPartCount(), 2);
  const std::string first = message->Body().BodyPartAt(0).AsString().ToStdString();
  // rfind at position 0 is a starts-with test: the first part must begin with the original content
  // headers and body, trailing spaces kept, since the detached signature covers these exact bytes.
  EXPECT_EQ(first.rfind("Content-Type: text/plain; charset=\"windows-1251\"; format=flowed\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n\r\nLine one with trailing spaces   \r\n",
                        0),
            0u)
      << first;
  EXPECT_EQ(first.find("Subject"), std::string::npos);  // not protected, not inside

  const auto& second = message->Body().BodyPartAt(1);
  // Compares the whole header block, so the field order, the folding and the capital F of Filename
  // are all fixed.
  EXPECT_EQ(second.Headers().AsString().ToStdString(),
            "Content-Type: application/pkcs7-signature;\r\n  name=\"smime.p7s\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-Disposition: attachment;\r\n  Filename=\"smime.p7s\"\r\n");
  stz::crypto::Certificate signer;
  // DecodedBody undoes the part's base64; the signature must verify over the first part's full
  // text, headers included.
  ASSERT_TRUE(stz::crypto::VerifyDetached(stz::smime::DecodedBody(second), first, &signer));
  EXPECT_EQ(signer.EmailName(), stz::crypto::kTestGateway1Email);
}

// The original Content-Disposition keeps its size=12 parameter while its type and filename become
// attachment and smime.p7m.
TEST(SignOpaqueTest, Pkcs7MimeHeadersReplaceTheOldOnes) {
  TestPki::UseHome();
  const std::string input = PlainMessage("Content-Disposition: inline; filename=\"note.txt\"; size=12\n");
  MimeString out;
  uint32_t reason = 7;
  ASSERT_EQ(QSM_SignOpaqueEx(Mime(input), &out, &reason), 1);
  EXPECT_EQ(reason, 0u);
  const std::string head = HeaderBlock(out.ToStdString());
  EXPECT_NE(head.find("Content-Type: application/pkcs7-mime;\r\n  smime-type=\"signed-data\";\r\n  "
                      "name=\"smime.p7m\"\r\n"),
            std::string::npos)
      << head;
  EXPECT_NE(head.find("Content-Transfer-Encoding: base64\r\n"), std::string::npos);
  EXPECT_NE(head.find("Content-Disposition: attachment;\r\n  filename=\"smime.p7m\";\r\n  size=12\r\n"),
            std::string::npos)
      << head;
  auto message = stz::smime::ParseMessage(out);
  std::string content;
  stz::crypto::Certificate signer;
  // An opaque signature embeds the content, so VerifyAttached hands it back in content, starting
  // with the original Content-Type.
  ASSERT_TRUE(stz::crypto::VerifyAttached(stz::smime::DecodedBody(*message), &content, &signer));
  EXPECT_EQ(content.rfind("Content-Type: text/plain;", 0), 0u);
}

// Three stages on one copied home, each stripping more: without the CurrentUser certificate the
// signer falls back to LocalMachine My, without either certificate signing fails, and without the
// store folders opening the stores fails.
TEST(SignTest, FallsBackToTheMachineCertificateOrFails) {
  std::string home = TestPki::CopyHome("sign-machine");
  std::filesystem::remove(home + "/certs/CurrentUser/My/gw1.pem");
  TestPki::UseHome(home);
  {
    QsmLines lines;
    MimeString out;
    // Still returns 1, logging an error for QSM_GetWorkingCert[0] and success for
    // QSM_GetWorkingCert[1]; the verified signer is gateway 2.
    ASSERT_EQ(QSM_SignMultipart(Mime(PlainMessage()), &out), 1);
    EXPECT_TRUE(lines.Has("error: QSM_GetWorkingCert[0] error."));
    EXPECT_TRUE(lines.Has("QSM_GetWorkingCert[1] succeeded."));
    auto message = stz::smime::ParseMessage(out);
    stz::crypto::Certificate signer;
    ASSERT_TRUE(stz::crypto::VerifyDetached(stz::smime::DecodedBody(message->Body().BodyPartAt(1)),
                                            message->Body().BodyPartAt(0).AsString().ToStdString(), &signer));
    EXPECT_EQ(signer.EmailName(), stz::crypto::kTestGateway2Email);
  }
  std::filesystem::remove(home + "/certs/LocalMachine/My/gw2.pem");
  {
    QsmLines lines;
    // Seeded so the check below shows that a failed call leaves the output as it was.
    MimeString out("untouched");
    EXPECT_EQ(QSM_SignOpaque(Mime(PlainMessage()), &out), 0);
    EXPECT_EQ(out.ToStdString(), "untouched");
    EXPECT_TRUE(lines.Has("error: QSM_GetWorkingCert[1] error."));
  }
  // Removing the folders, not just their files, makes opening each system store fail, which is
  // logged for both Current_User and Local_Machine.
  std::filesystem::remove_all(home + "/certs/CurrentUser/My");
  std::filesystem::remove_all(home + "/certs/LocalMachine/My");
  {
    QsmLines lines;
    MimeString out;
    EXPECT_EQ(QSM_SignMultipart(Mime(PlainMessage()), &out), 0);
    EXPECT_TRUE(lines.Has("error: CertOpenExistingSystemStore(Current_User,My) error."));
    EXPECT_TRUE(lines.Has("error: CertOpenExistingSystemStore(Local_Machine,My) error."));
  }
  // Restores the default home so later tests see the full PKI again.
  TestPki::UseHome();
}

// Decrypts an encrypted message with one of the test keys.
std::string DecryptWith(const MimeString& text, const char* party) {
  // Decrypts the decoded body with only party's key and records a non-fatal failure naming party
  // when that key cannot decrypt it.
  auto message = stz::smime::ParseMessage(text);
  std::string content;
  stz::crypto::Certificate used;
  EXPECT_TRUE(stz::crypto::DecryptData(stz::smime::DecodedBody(*message), {TestPki::Load(party)}, &content, &used))
      << party;
  return content;
}

// The quoted display name holding a comma counts as one address, the empty group Staff adds
// nobody, and the mixed-case address is looked up as written.
TEST(EncryptTest, RecipientsOfToCcAndBcc) {
  TestPki::UseHome();
  const std::string input = ToCrlf(
      "From: gateway1@stz.test\n"
      "To: \"Peer, User\" <USER@Peer.Test>, Staff: ;\n"
      "Bcc: Gateway Two <gateway2@stz.test>\n"
      "Subject: secret\n"
      "Content-Type: text/plain\n"
      "\n"
      "the secret\n");
  QsmLines lines;
  MimeString out;
  ASSERT_EQ(QSM_Encrypt(Mime(input), &out), 1) << lines.All();
  EXPECT_TRUE(lines.Has("QSM_FindByEmail(USER@Peer.Test) succeeded."));
  const std::string head = HeaderBlock(out.ToStdString());
  // Bcc stays in the outer headers.
  EXPECT_NE(head.find("Bcc: Gateway Two <gateway2@stz.test>\r\n"), std::string::npos);
  EXPECT_NE(head.find("smime-type=\"enveloped-data\""), std::string::npos);
  // Only the Content-Type and the body are encrypted; both recipients can decrypt, one envelope
  // per address.
  EXPECT_EQ(DecryptWith(out, "user"), "Content-Type: text/plain\r\n\r\nthe secret\r\n");
  EXPECT_EQ(DecryptWith(out, "gw2"), "Content-Type: text/plain\r\n\r\nthe secret\r\n");
}

TEST(EncryptTest, ARecipientWithoutCertificateStopsIt) {
  TestPki::UseHome();
  for (const char* headers : {"To: user@peer.test\nCc: Nobody <nobody@peer.test>\n",
                              "To: user@peer.test, expired@peer.test\n"}) {
    QsmLines lines;
    MimeString out("untouched");
    EXPECT_EQ(QSM_Encrypt(Mime(ToCrlf(std::string(headers) + "Content-Type: text/plain\n\nx\n")), &out), 0);
    EXPECT_EQ(out.ToStdString(), "untouched");
    EXPECT_NE(lines.All().find("error: QSM_FindByEmail("), std::string::npos) << headers;
  }
  // No AddressBook store at all.
  std::string home = TestPki::CopyHome("no-book");
  // With neither AddressBook store, even the known peer user cannot be found, so encryption
  // returns 0.
  std::filesystem::remove_all(home + "/certs/CurrentUser/AddressBook");
  std::filesystem::remove_all(home + "/certs/LocalMachine/AddressBook");
  TestPki::UseHome(home);
  MimeString out;
  EXPECT_EQ(QSM_Encrypt(Mime(PlainMessage()), &out), 0);
  TestPki::UseHome();
}

}  // namespace
