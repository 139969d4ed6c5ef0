/*
 * Tests how pipeline's protected-content code finds engine containers and S/MIME blobs inside
 * parsed messages, against a real local engine context. Crlf, Base64, Container and Tnef build
 * inputs: texts with CRLF ends, base64 lines, container bytes and TNEF streams holding named
 * files. Find runs p7m_from_msg on a parsed text and returns the found bytes with its result code,
 * while CheckTnef and msg_from_p7m are called directly where a test needs them. SetUp initialises
 * the library before creating the engine context, and TearDown closes that context before
 * uninitialising.
 */
#include "pipeline/protected_content.h"

#include <gtest/gtest.h>
#include <string>

#include "pipeline/transport_wrapper.h"
#include "platform/engine/engine_api.h"
#include "platform/qncom/qncom.h"
#include "smime/qsm_mime.h"
#include "tests/outgoing/tnef_builder.h"
#include "tests/platform/qncom/qncom_fixture.h"

namespace stz::outgoing {
namespace {

using namespace pipeline;  // the code under test

using mime::MimeString;
using namespace testing::tnef;

// A CR is added before every LF, even one already preceded by CR, so inputs are written with LF
// only.
std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string Base64(const std::string& bytes) { return smime::Base64Lines(bytes).ToStdString(); }

// A container of the engine's format (clear header, signed mode) around
// payload, as MHA_smime_info recognises it.
std::string Container(const std::string& payload) {
  // The fourth header field carries payload.size() and the fifth is 0; the payload follows the
  // header directly.
  return "STZQ" + Le(1, 2) + Le(2, 2) + Le(payload.size(), 4) + Le(0, 4) + payload;
}

// Each file becomes three attributes in order, rendering, title and data, so files keep their
// given order in the stream.
std::string Tnef(const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<std::string> attributes;
  for (const auto& [name, data] : files) {
    attributes.push_back(kRender);
    // The title carries a terminating NUL byte, as the builder in the engine walk test also writes
    // it.
    attributes.push_back(Attr(2, kTitle, name + '\0'));
    attributes.push_back(Attr(2, kData, data));
  }
  return Stream(attributes);
}

// The local engine with a context of its own, in a state folder of the test.
class ProtectedContentTest : public QncomTest {
 protected:
  void SetUp() override {
    QncomTest::SetUp();
    QN_Initialize("stelvin-gw", 0x30001);
    // The context needs QN_Initialize to have run; a failure here aborts the test before any Find
    // uses engine_.
    ASSERT_EQ(MHA_create_context(&engine_), 0u);
  }
  void TearDown() override {
    MHA_close_context(engine_);
    QN_Uninitialize();
    QncomTest::TearDown();
  }

  // What p7m_from_msg finds in the message text, and its result.
  std::optional<std::string> Find(const std::string& text, int32_t* result = nullptr) {
    std::optional<MimeString> found;
    // The text gets CRLF ends before parsing, and the found value is returned only when
    // p7m_from_msg set it.
    const int32_t r = p7m_from_msg(engine_, *smime::ParseMessage(MimeString(Crlf(text))), &found);
    if (result) *result = r;
    if (!found) return std::nullopt;
    return found->ToStdString();
  }

  uint64_t engine_ = 0;
};

TEST_F(ProtectedContentTest, PartsFoundByTheirNames) {
  // The blob has embedded bytes but no NUL, so the string literal keeps all of them.
  const std::string blob = "\x30\x82\x01\x00 cms";
  const std::string mixed_head = "From: a@b.test\nContent-Type: multipart/mixed; boundary=\"b\"\n\n";
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> found;
    int32_t result;
  } cases[] = {
      {"smime.p7m in base64 as the second part",
       mixed_head + "--b\nContent-Type: text/plain\n\nhello\n--b\nContent-Type: application/pkcs7-mime; "
                    "name=\"smime.p7m\"\nContent-Transfer-Encoding: base64\n\n" +
           Base64(blob) + "--b--\n",
       blob, 0},
      {"the message itself, named by its disposition in capitals",
       "Content-Type: application/pkcs7-mime\nContent-Disposition: attachment; filename=\"SMIME.P7M\"\n"
       "Content-Transfer-Encoding: base64\n\n" + Base64(blob),
       blob, 1},
      {"the container by its Content-Type name, quoted-printable",
       "Content-Type: application/octet-stream; name=\"sln$vlzh.qnt\"\nContent-Transfer-Encoding: "
       "quoted-printable\n\nSTZQ=01=00\n",
       std::string("STZQ\x01\0\r\n", 8), 1},
      {"the disposition's filename comes first",
       "Content-Type: application/octet-stream; name=\"smime.p7m\"\nContent-Disposition: attachment; "
       "filename=\"other.bin\"\n\nx",
       std::nullopt, 0},
      {"a text part of that name is not protected content",
       "Content-Type: text/plain; name=\"smime.p7m\"\n\nx", std::nullopt, 0},
      {"no Content-Type", "Subject: x\n\nx", std::nullopt, 0},
      {"an attached message is not looked into",
       mixed_head + "--b\nContent-Type: message/rfc822\n\nContent-Type: application/pkcs7-mime; "
                    "name=smime.p7m\n\nx\n--b--\n",
       std::nullopt, 0},
      {"a later find replaces an earlier one",
       mixed_head + "--b\nContent-Type: application/pkcs7-mime; name=smime.p7m\n\nfirst\n--b\nContent-Type: "
                    "multipart/mixed; boundary=c\n\n--c\nContent-Type: application/octet-stream; "
                    "name=sln$vlzh.qnt\n\nsecond\n--c--\n--b--\n",
       std::string("second"), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts at -1 so a result that was never written cannot match any expected value.
    int32_t result = -1;
    EXPECT_EQ(Find(c.text, &result), c.found);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(ProtectedContentTest, TnefPartGivesTheFileTheEngineRecognises) {
  const std::string container = Container("items");
  // The expected find is the second file's container, not the third's, even though both are
  // containers.
  const std::string tnef = Tnef({{"note.txt", "plain"}, {"sln$vlzh.qnt", container}, {"later.qnt", Container("x")}});
  const std::string text = "From: a@b.test\nContent-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: "
                           "text/plain\n\nsee attachment\n--b\nContent-Type: application/ms-tnef; "
                           "name=\"winmail.dat\"\nContent-Transfer-Encoding: base64\n\n" +
                           Base64(tnef) + "--b--\n";
  int32_t result = -1;
  EXPECT_EQ(Find(text, &result), container);
  EXPECT_EQ(result, 0);

  // Nothing the engine takes: no find, even under a telling name.
  const std::string plain = "Content-Type: application/ms-tnef; name=\"smime.p7m\"\nContent-Transfer-Encoding: "
                            "base64\n\n" + Base64(Tnef({{"a.txt", "a"}}));
  std::optional<MimeString> found;
  // With no container among its files, CheckTnef reports false and leaves found empty.
  EXPECT_FALSE(CheckTnef(engine_, *smime::ParseMessage(MimeString(Crlf(plain))), &found));
  EXPECT_FALSE(found.has_value());
  // p7m_from_msg then goes by the part's own name.
  EXPECT_EQ(Find(plain), Tnef({{"a.txt", "a"}}));
}

TEST_F(ProtectedContentTest, WrappedContainerIsRecognisedByTheEngine) {
  // A 5000-byte payload, so the wrapped text spans many base64 lines.
  const std::string container = Container(std::string(5000, '\x01'));
  // Both flag values must round-trip: wrap with msg_from_p7m, find with p7m_from_msg, then the
  // engine accepts the found bytes.
  for (uint32_t flags : {0u, kOutputBinaryAttachments}) {
    const auto source = smime::ParseMessage("From: a@b.test\r\nTo: c@d.test\r\n\r\nx");
    const MimeString text = msg_from_p7m(*source, container, flags);
    std::optional<MimeString> found;
    p7m_from_msg(engine_, *smime::ParseMessage(text), &found);
    ASSERT_TRUE(found.has_value());
    MHA_SMIME record{};
    record.pData = found->Data();
    record.cbData = static_cast<uint32_t>(found->Length());
    uint32_t engine_flags = 0;
    EXPECT_EQ(MHA_smime_info(engine_, &record, &engine_flags), 0u);
    // The engine must report the container as signed, matching the signed mode Container writes.
    EXPECT_NE(engine_flags & kDecodedSigned, 0u);
  }
}

}  // namespace
}  // namespace stz::outgoing
