/*
 * Tests msg_from_p7m, which wraps a container in a mail whose header is built from selected fields
 * of a parsed source message. With flags 0 the result is a multipart/Mixed holding an empty
 * windows-1251 text part and the container as a base64 attachment. With kOutputBinaryAttachments
 * it is the container itself, raw, under the attachment headers. Wrap parses the source and wraps
 * it. The round-trip test reads each result back three ways: with p7m_from_msg, with
 * GwMessage::ParseFrom and with QSM_AnalyseContent.
 */
#include "pipeline/transport_wrapper.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "message/gw_message.h"
#include "pipeline/protected_content.h"
#include "smime/content_analysis.h"
#include "smime/qsm_mime.h"

namespace stz::outgoing {
namespace {

using namespace pipeline;  // the code under test

using mime::MimeString;

// Built to exercise header copying: two From mailboxes, a To with a group and a folded
// continuation, a second To field, an unrelated X-Extra field, a Bcc and a folded encoded Subject.
// kCopiedHeader shows which of these survive.
const char kSource[] =
    "Received: from relay by gw; Sun, 13 Dec 2026 05:00:00 +0000\r\n"
    "From: \"=?windows-1251?Q?=C8=E2=E0=ED?=\" <ivan@example.org>, other@example.org\r\n"
    "To: Anna <anna@peer.test>, list: x@y.test, z@y.test;,\r\n"
    " bob@peer.test\r\n"
    "Date: Sun, 13 Dec 2026 05:00:00 +0300\r\n"
    "Subject: =?windows-1251?B?z/Do4uXy?= and\r\n more\r\n"
    "Cc: carol@peer.test\r\n"
    "X-Extra: dropped\r\n"
    "Message-ID: <abc.123@gw.example.org>\r\n"
    "To: dave@peer.test\r\n"
    "Bcc: eve@peer.test\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n"
    "\r\n"
    "body\r\n";

// What the source's header becomes: From's first mailbox, every mailbox of
// To (both fields), Cc and Bcc without the group, the Message-Id, the
// Subject as written; in this order, nothing else.
const char kCopiedHeader[] =
    "From: \"=?windows-1251?Q?=C8=E2=E0=ED?=\" <ivan@example.org>\r\n"
    "To: Anna <anna@peer.test>,\r\n"
    " bob@peer.test,\r\n"
    " dave@peer.test\r\n"
    "Cc: carol@peer.test\r\n"
    "Bcc: eve@peer.test\r\n"
    "Message-Id: <abc.123@gw.example.org>\r\n"
    "Subject: =?windows-1251?B?z/Do4uXy?= and\r\n"
    " more\r\n";

// The container's own headers, the same in both forms; each parameter is folded onto a line
// indented by two spaces.
const char kContainerHeaders[] =
    "Content-Type: application/octet-stream;\r\n"
    "  name=\"sln$vlzh.qnt\"\r\n"
    "Content-Disposition: attachment;\r\n"
    "  Filename=\"sln$vlzh.qnt\"\r\n";

std::unique_ptr<mime::MimeMessage> Parse(const MimeString& text) { return smime::ParseMessage(text); }

// The source defaults to kSource, and flags picks the form, so each test names only what it
// varies.
std::string Wrap(const std::string& container, uint32_t flags, const char* source = kSource) {
  return msg_from_p7m(*Parse(MimeString(source)), container, flags).ToStdString();
}

// The boundary is not fixed, so the layout test reads it back from the text. 10 is the length of
// `boundary="`, and the value runs up to the next quote.
std::string BoundaryOf(const std::string& text) {
  const size_t at = text.find("boundary=\"");
  EXPECT_NE(at, std::string::npos);
  return text.substr(at + 10, text.find('"', at + 10) - at - 10);
}

TEST(TransportWrapperTest, MultipartLayout) {
  // The explicit length 9 keeps the embedded NUL. The container holds a NUL, CR LF and 0xFF, so
  // its base64 line (9 bytes, 12 characters, no padding) shows that no byte is altered.
  const std::string text = Wrap(std::string("STZQ\x01\0\r\n\xFF", 9), 0);
  const std::string b = "--" + BoundaryOf(text);
  // The text part has headers and an empty body. Both the outer boundary value and each delimiter
  // line come from the same boundary b.
  EXPECT_EQ(text, std::string(kCopiedHeader) +
                      "MIME-Version: 1.0\r\n"
                      "Content-Type: multipart/Mixed;\r\n"
                      "  boundary=\"" + b.substr(2) + "\"\r\n"
                      "\r\n" +
                      b + "\r\n"
                      "Content-Transfer-Encoding: base64\r\n"
                      "Content-Type: text/Plain;\r\n"
                      "  charset=\"windows-1251\"\r\n"
                      "\r\n"
                      "\r\n" +
                      b + "\r\n"
                      "Content-Transfer-Encoding: base64\r\n" +
                      kContainerHeaders +
                      "\r\n"
                      "U1RaUQEADQr/\r\n"
                      "\r\n" +
                      b + "--\r\n");
}

TEST(TransportWrapperTest, BareContainerLayout) {
  const std::string container("STZQ\x01\0\r\n\xFF", 9);
  // In binary form there is no MIME-Version, no transfer encoding and no closing boundary: the raw
  // bytes follow the blank line directly.
  EXPECT_EQ(Wrap(container, kOutputBinaryAttachments), kCopiedHeader + std::string(kContainerHeaders) + "\r\n" + container);
}

TEST(TransportWrapperTest, SourceWithoutAddressesGivesOnlyTheContainer) {
  // The only To is an empty group and there is no From, so no header field is copied and the text
  // starts with the container headers.
  const std::string text =
      Wrap("STZQ", kOutputBinaryAttachments, "Date: Sun, 13 Dec 2026 05:00:00 +0300\r\nTo: list: ;\r\n\r\nx");
  EXPECT_EQ(text, kContainerHeaders + std::string("\r\nSTZQ"));
}

// The samples are empty, every byte value four times over (1024 bytes), 200000 pseudo-random
// bytes, and texts that start or end with line ends or look like a header. The fixed seed 12 makes
// the random sample the same on every run.
std::vector<std::string> Containers() {
  std::string all;
  for (int i = 0; i < 1024; ++i) all += static_cast<char>(i & 0xFF);
  std::mt19937 random(12);
  std::string big(200000, '\0');
  for (char& c : big) c = static_cast<char>(random());
  return {"", "STZQ", all, big, "\r\nstarts with a line end", "\r\n\r\n", "ends with one\r\n", "From: x\r\n\r\n"};
}

TEST(TransportWrapperTest, BothFormsGiveTheContainerBack) {
  for (uint32_t flags : {0u, kOutputBinaryAttachments}) {
    for (const std::string& container : Containers()) {
      SCOPED_TRACE(::testing::Message() << "flags " << flags << ", " << container.size() << " bytes");
      const MimeString text(Wrap(container, flags));
      // The MIME library's parse, as the inbox reads it.
      std::optional<MimeString> found;
      // by_name is p7m_from_msg's result, checked against the form below.
      const int32_t by_name = p7m_from_msg(0, *Parse(text), &found);
      ASSERT_TRUE(found.has_value());
      EXPECT_EQ(found->ToStdString(), container);
      // Only the binary form of a container that does not start with CR LF counts as bare. For
      // example, "\r\nstarts with a line end" under kOutputBinaryAttachments gives bare false, so
      // by_name must be 0 and the analysis kQsmNotSmime. Under flags 0 every sample is multipart.
      const bool bare = flags && container.substr(0, 2) != "\r\n";
      EXPECT_EQ(by_name, bare ? 1 : 0);
      // The message object's parse, as a connector's.
      message::GwMessage gw;
      ASSERT_TRUE(gw.ParseFrom(text));
      ASSERT_FALSE(gw.attachments.empty());
      EXPECT_EQ(gw.attachments.back().file_name, kContainerFileName);
      EXPECT_EQ(gw.attachments.back().content.ToStdString(), container);
      // The content analysis: the bare container is the engine's, the
      // multipart is no S/MIME and goes to the engine through its part.
      EXPECT_EQ(QSM_AnalyseContent(text), bare ? kQsmForEngine : kQsmNotSmime);
    }
  }
}

}  // namespace
}  // namespace stz::outgoing
