/*
 * Runs pipeline::ProcessSendMes over parsed MIME texts with a ScriptedEngine subclass installed as
 * the secure engine, then checks the items that engine accepted. RecordingEngine copies each
 * accepted item. Walk and WalkRaw clear that record, run one message and render the item kinds as
 * a space-separated string through Kind, and Item reads single records for field checks. SetUp
 * installs the recorder and fills the SMTP connection's type, address and name before any walk,
 * and TearDown unregisters it before the base fixture ends.
 */
#include "pipeline/engine_walk.h"

#include <mutex>

#include "mime/base64.h"
#include "mime/message.h"
#include "platform/engine/item_stream.h"
#include "testing/scripted_engine.h"
#include "tests/outgoing/outgoing_fixture.h"
#include "tests/outgoing/tnef_builder.h"

namespace stz::outgoing_test {
namespace {

using engine::StreamItem;

// Keeps a copy of every item the engine accepts.
class RecordingEngine : public engine::ScriptedEngine {
 public:
  uint32_t EncodeAdd(uint64_t h, const MHD_ITEM* item) override {
    // The scripted base decides the result first, so an item is recorded only when it returns 0; a
    // refused item leaves the record unchanged, which the refusal test counts on.
    uint32_t r = ScriptedEngine::EncodeAdd(h, item);
    if (r == 0) {
      StreamItem copy;
      // A record that cannot be converted fails the test but is still appended, so item counts
      // stay aligned with accepted calls.
      EXPECT_TRUE(engine::ItemFromRecord(*item, &copy));
      items.push_back(copy);
    }
    return r;
  }
  std::vector<StreamItem> items;
};

const char* Kind(uint32_t kind) {
  static const char* const kNames[] = {"BEGIN",   "END", "BEGIN_ATTACHED", "END_ATTACHED", "BODY", "ATTACHMENT", "FROM",
                                       "TO",      "CC",  "BCC",            "DATE",         "SUBJECT", "?", "HTML"};
  // The table has 14 entries, so any kind from 14 up falls back to "?" instead of reading past its
  // end.
  return kind < 14 ? kNames[kind] : "?";
}

class EngineWalkTest : public OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    // The recorder must be registered before any walk, since ProcessSendMes reaches the engine
    // through SecureEngine.
    engine::SecureEngine::SetForTesting(&engine_);
    std::snprintf(params_.conn_info.type, sizeof params_.conn_info.type, "SMTP");
    // The SMTP address and the pop3_dn name set here are what a message without From is expected
    // to carry as its sender, as the SMTP case below checks.
    std::snprintf(params_.conn_info.server.sp_server.orig_addr[0].addr, 260, "gw@stz.test");
    std::snprintf(params_.conn_info.server.sp_server.pop3_dn, 260, "Gateway");
  }
  void TearDown() override {
    // Unregistered before the base TearDown so no pointer to engine_ outlives the fixture member.
    engine::SecureEngine::SetForTesting(nullptr);
    OutgoingTest::TearDown();
  }
  // Walks text (LF line ends become CRLF); the kinds in order, blank-separated.
  std::string Walk(const std::string& text, int32_t* status = nullptr) {
    std::string crlf;
    // Every LF gets a CR in front, including one that already follows a CR, so "\r\n" input would
    // become "\r\r\n"; texts that already have CRLF go through WalkRaw.
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return WalkRaw(crlf, status);
  }
  std::string WalkRaw(const std::string& text, int32_t* status = nullptr) {
    // Cleared per walk so the returned kinds belong to this message only, even when one test walks
    // several times.
    engine_.items.clear();
    mime::MimeMessage message(mime::MimeString(text), nullptr);
    message.Parse();
    int32_t r = pipeline::ProcessSendMes(params_, 1, message, 0);
    if (status) *status = r;
    std::string kinds;
    // Kinds are joined with single spaces and no leading space, e.g. "FROM TO SUBJECT DATE BODY"
    // for the plain case.
    for (const StreamItem& i : engine_.items) kinds += std::string(kinds.empty() ? "" : " ") + Kind(i.kind);
    return kinds;
  }
  const StreamItem& Item(size_t i) { return engine_.items.at(i); }

  RecordingEngine engine_;
  GwParams params_{};
};

TEST_F(EngineWalkTest, ItemsInTreeOrder) {
  struct Case {
    const char* name;
    std::string text;
    const char* kinds;
  } cases[] = {
      {"plain", "From: a@x.test\nTo: b@y.test\nSubject: s\n\nhello\n", "FROM TO SUBJECT DATE BODY"},
      {"recipients in header order, groups left out",
       "From: a@x.test\nBcc: Team: m1@y.test;, z@y.test\nCc: c@y.test\nTo: b@y.test\n\nx\n",
       "FROM BCC CC TO DATE BODY"},
      {"lone HTML outside an alternative", "From: a@x.test\nContent-Type: text/html\n\n<p>x</p>\n", "FROM DATE"},
      {"HTML inside an alternative",
       "From: a@x.test\nContent-Type: multipart/alternative; boundary=b\n\n--b\nContent-Type: text/plain\n\nt\n"
       "--b\nContent-Type: text/html\n\n<p>t</p>\n--b--\n",
       "FROM DATE BODY HTML"},
      {"text marked as attachment",
       "From: a@x.test\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n--b\nContent-Type: text/plain\n"
       "Content-Disposition: attachment; filename=notes.txt\n\nfile\n--b--\n",
       "FROM DATE BODY ATTACHMENT"},
      {"partial gives nothing, an attached message its own stream",
       "From: a@x.test\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: message/partial; id=1\n\nx\n"
       "--b\nContent-Type: message/rfc822\n\nFrom: in@x.test\nTo: t@y.test\nSubject: inner\n\ninner body\n--b--\n",
       "FROM DATE BEGIN_ATTACHED FROM TO SUBJECT DATE BODY END_ATTACHED"},
      {"image and unknown types are attachments",
       "From: a@x.test\nContent-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/png; name=p.png\n"
       "Content-Transfer-Encoding: base64\n\nAAEC\n--b\nContent-Type: foo/bar\n\nq\n--b--\n",
       "FROM DATE ATTACHMENT ATTACHMENT"},
  };
  for (const Case& c : cases) EXPECT_EQ(Walk(c.text), c.kinds) << c.name;
}

TEST_F(EngineWalkTest, AddressesNamesAndTexts) {
  Walk("From: \"Boss\" <IMCEAEX-L289T3JnL2NuPWJvc3M=@exchange>\n"
       "To: =?koi8-r?B?8NLJ18XU?= <b@y.test>\n"
       "Subject: =?koi8-r?B?8NLJ18XU?=\n"
       "Content-Type: text/plain; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n");
  // Five items, FROM TO SUBJECT DATE BODY, so index 2 is the subject and index 4 the body; index
  // 3, DATE, is not checked here.
  ASSERT_EQ(engine_.items.size(), 5u);
  EXPECT_EQ(Item(0).a, "EX");
  EXPECT_EQ(Item(0).b, "Boss");
  EXPECT_EQ(Item(0).c, "/o=Org/cn=boss");
  const std::string privet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // windows-1251
  EXPECT_EQ(Item(1).a, "SMTP");
  EXPECT_EQ(Item(1).b, privet);
  EXPECT_EQ(Item(2).a, privet);
  // The body keeps its trailing line end as CRLF, which Walk produced from the input's final LF.
  EXPECT_EQ(Item(4).a, privet + "\r\n");
}

TEST_F(EngineWalkTest, WithoutFromTheGatewaysIdentity) {
  struct Case {
    const char* type;
    const char* want_type;
    const char* want_name;
    const char* want_addr;
  } cases[] = {{"SMTP", "SMTP", "Gateway", "gw@stz.test"},
               {"EX", "EX", "Exchange GW", "/o=Org/cn=gw"},
               {"NOTES", "NOTES", "Notes GW", "GW/Org"}};
  for (const Case& c : cases) {
    // params_ is not reset between cases, so values written for earlier types stay in place; each
    // case only writes the fields of its own type.
    std::snprintf(params_.conn_info.type, sizeof params_.conn_info.type, "%s", c.type);
    if (std::string(c.type) == "EX") {
      std::snprintf(params_.conn_info.server.ex_server.ex_dn, 260, "Exchange GW");
      std::snprintf(params_.conn_info.server.ex_server.ex_addr, 260, "/o=Org/cn=gw");
    }
    if (std::string(c.type) == "NOTES") {
      std::snprintf(params_.conn_info.server.ln_server.ln_dn, 260, "Notes GW");
      std::snprintf(params_.conn_info.server.ln_server.ln_addr, 260, "GW/Org");
    }
    // The message has no From, so the first recorded item is expected to be the sender built from
    // the connection type and its configured name and address.
    Walk("To: b@y.test\n\nx\n");
    ASSERT_FALSE(engine_.items.empty());
    EXPECT_EQ(Item(0).a, c.want_type);
    EXPECT_EQ(Item(0).b, c.want_name);
    EXPECT_EQ(Item(0).c, c.want_addr);
  }
}

TEST_F(EngineWalkTest, LineEndsKeptWithoutTransferEncoding) {
  // The body keeps bare LFs here because WalkRaw does no line-end conversion and there is no
  // transfer encoding.
  WalkRaw("From: a@x.test\r\n\r\nline\nnext\n");
  EXPECT_EQ(engine_.items.back().a, "line\nnext\n");
  // With base64 the expected body has CRLF line ends.
  WalkRaw("From: a@x.test\r\nContent-Transfer-Encoding: base64\r\n\r\nbGluZQpuZXh0Cg==\r\n");
  EXPECT_EQ(engine_.items.back().a, "line\r\nnext\r\n");
}

TEST_F(EngineWalkTest, AttachmentNameAndBytes) {
  Walk("From: a@x.test\nContent-Type: application/octet-stream; name=\"n.bin\"\n"
       "Content-Disposition: attachment; filename=\"=?koi8-r?B?8NLJ18XULmJpbg==?=\"\nContent-Transfer-Encoding: base64\n\n"
       "AAEC/w==\n");
  // FROM, DATE and ATTACHMENT; the expected name comes from the disposition's filename rather than
  // the Content-Type name "n.bin", and the bytes are the base64-decoded content, including the
  // 0x00 and 0xFF.
  ASSERT_EQ(engine_.items.size(), 3u);
  EXPECT_EQ(Item(2).a, "\xCF\xF0\xE8\xE2\xE5\xF2.bin");
  EXPECT_EQ(Item(2).b, std::string("\x00\x01\x02\xFF", 4));
}

// The files inside a TNEF part go as attachments of their own.
TEST_F(EngineWalkTest, FilesOfATnefPart) {
  namespace tnef = outgoing::testing::tnef;
  const std::string stream = tnef::Stream({tnef::Attr(2, tnef::kRendering, std::string(14, '\0')),
                                           tnef::Attr(2, tnef::kTitle, std::string("a.txt\0", 6)),
                                           tnef::Attr(2, tnef::kData, "hello")});
  // The buffer is sized for the encoded length up front, and the resize below trims it to the n
  // bytes EncodeBase64 actually wrote.
  std::string b64(mime::Base64EncodedSize(stream.size()), '\0');
  size_t n = 0;
  mime::EncodeBase64(stream.data(), stream.size(), b64.data(), b64.size(), &n);
  b64.resize(n);
  const std::string kinds =
      WalkRaw("From: a@x.test\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b\r\n"
              "Content-Type: application/ms-tnef; name=winmail.dat\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
              b64 + "\r\n--b--\r\n");
  // rfind at position 0 is a prefix test, so further items after the TNEF file do not fail the
  // check.
  EXPECT_EQ(kinds.rfind("FROM DATE BODY ATTACHMENT", 0), 0u) << kinds;
  EXPECT_EQ(Item(3).a, "a.txt");
  EXPECT_EQ(Item(3).b, "hello");
}

// Messages nested deeper than the item stream carries travel as a file of
// the deepest message it holds: nothing is left out.
TEST_F(EngineWalkTest, DeepAttachedMessagesTravelAsAFile) {
  std::string text = "From: leaf@x.test\r\nSubject: leaf\r\n\r\nleaf text\r\n";
  // Each round wraps the text in another message/rfc822 layer, giving 40 levels above the leaf.
  for (int i = 0; i < 40; ++i) text = "From: n@x.test\r\nContent-Type: message/rfc822\r\n\r\n" + text;
  const std::string kinds = WalkRaw(text);
  size_t begins = 0;
  for (const StreamItem& i : engine_.items) begins += i.kind == MHD_BEGIN_ATTACH_MESSAGE;
  // The BEGIN_ATTACHED count may not exceed engine::kMaxNesting, however deep the input goes.
  EXPECT_LE(begins, engine::kMaxNesting);
  bool leaf_kept = false;
  for (const StreamItem& i : engine_.items)
    leaf_kept |= i.kind == MHD_ATTACHMENT && i.b.find("leaf text") != std::string::npos;
  EXPECT_TRUE(leaf_kept) << kinds;
}

// The first refusal ends the walk with the engine's refusal status.
TEST_F(EngineWalkTest, RefusalEndsTheWalk) {
  const std::string text =
      "From: a@x.test\nTo: b@y.test\nSubject: s\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\nbody\n"
      "--b\nContent-Type: message/rfc822\n\nFrom: in@x.test\n\ninner\n--b--\n";
  // Pass n expects n accepted items and a refusal on call n + 1, from pass 0, where the first item
  // is refused, up to pass 7.
  for (int pass = 0; pass < 8; ++pass) {
    SCOPED_TRACE(pass);
    RecordingEngine engine;
    // Each pass registers a fresh recorder so the failure script and call counts start from zero.
    engine::SecureEngine::SetForTesting(&engine);
    engine.Fail(engine::EngineOp::kEncodeAdd, 0xE0030001u, 1, pass);
    mime::MimeMessage message(mime::MimeString(text), nullptr);
    message.Parse();
    EXPECT_EQ(pipeline::ProcessSendMes(params_, 1, message, 0), kStatusRefused);
    // Only accepted items are recorded, so the record length equals the number of calls before the
    // refused one.
    EXPECT_EQ(engine.items.size(), static_cast<size_t>(pass));
    EXPECT_EQ(engine.Calls(engine::EngineOp::kEncodeAdd), pass + 1);
  }
  // The loop's local engines are destroyed while registered, so engine_ is registered again before
  // TearDown runs.
  engine::SecureEngine::SetForTesting(&engine_);
}

}  // namespace
}  // namespace stz::outgoing_test
