// What callers hand to the assembly interface never shapes the header:
// encapsulated addresses stay on one line, and values that would add lines
// or addresses are refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "stzudovi.h"
#include "tests/zudovi/frame_fixture.h"

namespace {

// Closes the handle with ZUDOVI_ParseClose when it goes out of scope. The tests use it for
// assembly and parse handles alike.
struct Handle {
  explicit Handle(void* p) : h(p) {}
  ~Handle() { ZUDOVI_ParseClose(h); }
  void* h;
};

std::string Text(void* h) {
  char* text = nullptr;
  uint32_t size = 0;
  // Asks the assembly for its text; a null buffer, as after a refused value, yields an empty
  // string.
  ZUDOVI_GetBuf(h, &text, &size);
  return text ? std::string(text, size) : std::string();
}

// Every header line is a field ("Name: ...") or the fold of one.
void ExpectFieldsAndFolds(const std::string& message) {
  // Keeps the header up to and including the CRLF of its last line, so each line the loop reads
  // ends in CRLF.
  const std::string header = message.substr(0, message.find("\r\n\r\n") + 2);
  for (size_t pos = 0; pos < header.size();) {
    const size_t end = header.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << header;
    const std::string line = header.substr(pos, end - pos);
    const bool fold = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    const size_t colon = line.find(':');
    // A field line has a colon after at least one character, with no blank, tab, CR or LF before
    // that colon.
    const bool field = colon != std::string::npos && colon > 0 &&
                       line.find_first_of(" \t\r\n") > colon;
    EXPECT_TRUE(fold || field) << "stray line \"" << line << "\" in\n" << header;
    pos = end + 2;
  }
  for (size_t i = 0; i < header.size(); ++i) {
    // Each CR must be followed by LF, and each LF preceded by CR. Since the header ends in CRLF,
    // the look-ahead after a CR stays inside the string.
    const bool paired = header[i] == '\r' ? header[i + 1] == '\n' : header[i] != '\n' || (i > 0 && header[i - 1] == '\r');
    EXPECT_TRUE(paired) << "bare CR or LF at " << i << " in\n" << header;
  }
}

TEST(EncapsulatedAddressTest, WrittenOnOneLineAndReadBack) {
  const std::string long_notes = "CN=" + std::string(100, 'n') + "/OU=Sales/O=Org";  // several base64 lines
  const struct {
    const char* type;
    std::string native;
    const char* name;
  } cases[] = {
      {"EX", "/o=Org/cn=Recipients/cn=jsmith", nullptr},
      {"EX", "jsmith", ""},  // no "=": no derived name either
      {"NOTES", "CN=Mary Major/O=Org", ""},
      {"notes", long_notes, nullptr},
      {"EX", std::string(57, 'x'), "Named"},  // base64 that ends in two line breaks
  };
  // Each native address is set as sender, To and Cc, with a plain SMTP recipient between and the
  // subject set last. A line break leaking from an encapsulated address would then show as a stray
  // line or a lost field.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    Handle a(ZUDOVI_AssembleInit());
    ZUDOVI_SetSender(a.h, c.name, c.native.c_str(), c.type);
    ZUDOVI_SetRecipient(a.h, c.native.c_str(), c.name, c.type, 1);
    ZUDOVI_SetRecipient(a.h, "tail@example.com", "", "SMTP", 1);
    ZUDOVI_SetRecipient(a.h, c.native.c_str(), c.name, c.type, 2);
    ZUDOVI_SetSubject(a.h, "after the addresses");
    const std::string text = Text(a.h);
    ExpectFieldsAndFolds(text);

    Handle p(ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size())));
    ASSERT_NE(p.h, nullptr);
    // Three recipients: the To entry, the SMTP one at index 1, and the Cc entry. Kinds 1, 2 and 3
    // are To, Cc and Bcc, as the refusal cases label them.
    ASSERT_EQ(ZUDOVI_GetRecipientsNum(p.h), 3u) << text;
    EXPECT_STREQ(ZUDOVI_GetRecipient(p.h, 1), "tail@example.com");
    EXPECT_STREQ(ZUDOVI_GetSubject(p.h), "after the addresses");
    for (const char* address : {ZUDOVI_GetSender(p.h), ZUDOVI_GetRecipient(p.h, 0), ZUDOVI_GetRecipient(p.h, 2)}) {
      ASSERT_NE(address, nullptr);
      EXPECT_EQ(std::string(address).find_first_of("\r\n"), std::string::npos);
      char native[4096];
      // GetActualAddress turns the encapsulated form back into the native one, which must equal
      // what was set.
      ZUDOVI_GetActualAddress(address, native);
      EXPECT_EQ(native, c.native);
    }
  }
}

class RefusedValueTest : public stz::testing::FrameTest {};

TEST_F(RefusedValueTest, LineBreaksAndAddressListsAreRefused) {
  const struct {
    const char* what;
    const char* routine;
    std::function<void(void*)> set;
  } cases[] = {
      {"CR LF in To", "ZUDOVI_SetRecipient",
       [](void* h) { ZUDOVI_SetRecipient(h, "c@d\r\nBcc: evil@attacker.example", "", "SMTP", 1); }},
      {"CR LF in Cc", "ZUDOVI_SetRecipient",
       [](void* h) { ZUDOVI_SetRecipient(h, "c@d\r\nBcc: evil@attacker.example", "", "SMTP", 2); }},
      {"LF in Bcc", "ZUDOVI_SetRecipient",
       [](void* h) { ZUDOVI_SetRecipient(h, "c@d\nX-Evil: 1", "", "SMTP", 3); }},
      {"CR in an Exchange name", "ZUDOVI_SetRecipient",
       [](void* h) { ZUDOVI_SetRecipient(h, "/o=Org\r/cn=x", "", "EX", 1); }},
      {"CR LF in From", "ZUDOVI_SetSender",
       [](void* h) { ZUDOVI_SetSender(h, "", "a@b\r\nBcc: evil@attacker.example", "SMTP"); }},
      {"two addresses as one", "ZUDOVI_SetRecipient", [](void* h) { ZUDOVI_SetRecipient(h, "c@d, e@f", "", "SMTP", 1); }},
      {"a group as one address", "ZUDOVI_SetRecipient",
       [](void* h) { ZUDOVI_SetRecipient(h, "all: c@d, e@f;", "", "SMTP", 2); }},
      {"two senders", "ZUDOVI_SetSender", [](void* h) { ZUDOVI_SetSender(h, "", "a@b,evil@attacker.example", "SMTP"); }},
      {"CR LF in the subject", "ZUDOVI_SetSubject",
       [](void* h) { ZUDOVI_SetSubject(h, "hi\r\nBcc: evil@attacker.example"); }},
      {"LF in a file name", "ZUDOVI_AddAtt", [](void* h) { ZUDOVI_AddAtt(h, "a\nb.txt", "x", 1); }},
      {"an embedded message that was refused a value", "ZUDOVI_AddEmbedMes",
       [](void* h) {
         // The inner assembly refuses its recipient. Handing it to the outer one must make the
         // outer refuse too, and inner is closed only after AddEmbedMes returns.
         Handle inner(ZUDOVI_AssembleInit());
         ZUDOVI_SetRecipient(inner.h, "c@d\r\nBcc: evil@attacker.example", "", "SMTP", 1);
         ZUDOVI_AddEmbedMes(h, inner.h);
       }},
  };
  // Each case starts from a valid sender and recipient, so the refusal comes only from the one
  // value the case adds.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Handle a(ZUDOVI_AssembleInit());
    ZUDOVI_SetSender(a.h, "", "a@b", "SMTP");
    ZUDOVI_SetRecipient(a.h, "c@d", "", "SMTP", 1);
    c.set(a.h);
    // These starting values are ones GetBuf must overwrite: a refused assembly returns 0, a null
    // buffer and size 0.
    char* text = reinterpret_cast<char*>(1);
    uint32_t size = 7;
    EXPECT_EQ(ZUDOVI_GetBuf(a.h, &text, &size), 0u);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 0u);
    const std::string events = Events();
    // The refusal is logged under the routine that received the value, with this error code.
    EXPECT_NE(events.find(std::string("failed in ") + c.routine + " with error 0x80070057"), std::string::npos)
        << events;
  }
}

TEST_F(RefusedValueTest, NamesLoseLineBreaksAndPlainValuesPass) {
  Handle a(ZUDOVI_AssembleInit());
  // Line breaks in display names do not refuse the message, and the header check below still finds
  // only fields and folds.
  ZUDOVI_SetSender(a.h, "Ann\r\nBcc: x@y", "a@b", "SMTP");
  ZUDOVI_SetRecipient(a.h, "c@d", "Carl\nX-Evil: 1", "SMTP", 1);
  // The comma sits inside the quoted local part, so this is one address and is accepted.
  ZUDOVI_SetRecipient(a.h, "\"c, d\"@example.com", "", "SMTP", 2);  // a comma inside quotes
  ZUDOVI_SetSubject(a.h, "plain");
  ZUDOVI_AddAtt(a.h, "a b.txt", "x", 1);
  const std::string text = Text(a.h);
  ASSERT_FALSE(text.empty());
  ExpectFieldsAndFolds(text);
  Handle p(ZUDOVI_ParseInit(text.data(), static_cast<uint32_t>(text.size())));
  ASSERT_NE(p.h, nullptr);
  // Both recipients read back, and no refusal is logged.
  EXPECT_EQ(ZUDOVI_GetRecipientsNum(p.h), 2u);
  EXPECT_EQ(Events().find("0x80070057"), std::string::npos);
}

}  // namespace
