/*
 * Tests BuildMes, which fills a message::GwMessage from a pmstruc and an SGW_FILES record under
 * the connection settings in GwParams. The checks cover which sender it picks when the record has
 * none, which address types each connection type accepts, and how subject, body and attachments
 * carry over. Each case writes the connection fields it needs into the shared parameters from
 * ParamsForTesting before calling BuildMes. Encapsulated derives expected addresses from the same
 * converters rather than from fixed strings.
 */
#include "outgoing/build_mes.h"

#include <cstring>

#include "message/address_forms.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

using outgoing::BuildMes;

class BuildMesTest : public OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    Start();
  }
  // Exchange addresses go through EX2SMTPAddr and Notes addresses through LN2SMTPAddr. The buffers
  // are zero-filled, so an empty result comes back as "". The display name is discarded.
  static std::string Encapsulated(bool ex, const char* native) {
    char smtp[message::kEncapsulatedSize] = {};
    char display[message::kDisplayNameSize] = {};
    (ex ? message::EX2SMTPAddr : message::LN2SMTPAddr)(native, smtp, sizeof smtp, display, sizeof display);
    return smtp;
  }
};

// The sender of a record without one: the gateway's identity for its connection type.
TEST_F(BuildMesTest, OwnIdentityByConnectionType) {
  // For SMTP, the angle brackets are stripped from orig_addr. For Exchange, return_type 1
  // encapsulates return_email and uses return_dn as the display name, and 0 takes return_email as
  // it is. An empty email, or an unknown type such as 7, leaves the sender empty.
  struct Case {
    const char* name;
    const char* type;
    uint32_t return_type;
    const char* return_email;
    const char* return_dn;
    std::string address;
    std::string display;
  } cases[] = {
      {"SMTP in angle brackets", "SMTP", 0, "", "", "gw@stz.test", "gw"},
      {"Notes", "NOTES", 0, "", "", Encapsulated(false, "Gate Way/Org"), "Gate Way"},
      {"Exchange native, named", "EX", 1, "/o=Org/cn=gw", "Gateway", Encapsulated(true, "/o=Org/cn=gw"), "Gateway"},
      {"Exchange SMTP, unnamed", "EX", 0, "gw@ex.test", "", "gw@ex.test", ""},
      {"Exchange without return address", "EX", 1, "", "Gateway", "", ""},
      {"Exchange of an unknown return type", "EX", 7, "gw@ex.test", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GwParams& p = ParamsForTesting();
    std::snprintf(p.conn_info.type, sizeof p.conn_info.type, "%s", c.type);
    p.conn_info.return_type = c.return_type;
    std::snprintf(p.conn_info.return_email, sizeof p.conn_info.return_email, "%s", c.return_email);
    std::snprintf(p.conn_info.return_dn, sizeof p.conn_info.return_dn, "%s", c.return_dn);
    // Only the server block that matches the connection type is filled, with 260 as the write
    // limit for those fields.
    if (std::strcmp(c.type, "SMTP") == 0)
      std::snprintf(p.conn_info.server.sp_server.orig_addr[0].addr, 260, "<gw@stz.test>");
    if (std::strcmp(c.type, "NOTES") == 0) {
      std::snprintf(p.conn_info.server.ln_server.ln_addr, 260, "Gate Way/Org");
      std::snprintf(p.conn_info.server.ln_server.ln_dn, 260, "Gate Way");
    }
    // An empty record has no sender, which makes BuildMes fall back to the gateway's own identity.
    SGW_FILES files{};
    auto pm = std::make_unique<pmstruc>();
    message::GwMessage m;
    // BuildMes returns 0 even in the cases where the sender comes out empty.
    ASSERT_EQ(BuildMes(pm.get(), &m, &files), 0);
    EXPECT_EQ(m.sender.address, c.address);
    EXPECT_EQ(m.sender.name, c.display);
  }
}

// Addresses of the record by their type on Exchange and Notes connections.
TEST_F(BuildMesTest, ExchangeAndNotesAddresses) {
  // The type is matched case-insensitively ("ex"). An SMTP address passes on an Exchange
  // connection, but a Notes address on Exchange and an Exchange address on Notes both return
  // kStatusTypeNotAllowed.
  struct Case {
    const char* conn;
    const char* type;
    const char* text;
    int32_t status;
    std::string address;
    std::string display;
  } cases[] = {
      {"EX", "EX", "\"Boss\" </o=Org/cn=boss>", 0, Encapsulated(true, "/o=Org/cn=boss"), "Boss"},
      {"EX", "ex", "/o=Org/cn=boss", 0, Encapsulated(true, "/o=Org/cn=boss"), ""},
      {"EX", "SMTP", "a@peer.test", 0, "a@peer.test", "a"},
      {"EX", "NOTES", "Boss/Org", outgoing::kStatusTypeNotAllowed, "", ""},
      {"NOTES", "NOTES", "\"Boss\" <Boss/Org>", 0, Encapsulated(false, "Boss/Org"), "Boss"},
      {"NOTES", "EX", "/o=Org/cn=boss", outgoing::kStatusTypeNotAllowed, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.conn) + " " + c.text);
    GwParams& p = ParamsForTesting();
    std::snprintf(p.conn_info.type, sizeof p.conn_info.type, "%s", c.conn);
    // The same type and text serve as both recipient and sender, which is why both are compared
    // with one expected address.
    SGW_RECIPIENT rcpt{c.type, c.text};
    SGW_FILES files{};
    files.pRecipients = &rcpt;
    files.cRecipients = 1;
    files.pszFromType = c.type;
    files.pszFromAddr = c.text;
    auto pm = std::make_unique<pmstruc>();
    message::GwMessage m;
    ASSERT_EQ(BuildMes(pm.get(), &m, &files), c.status);
    if (c.status != 0) continue;
    ASSERT_EQ(m.to.size(), 1u);
    EXPECT_EQ(m.to[0].address, c.address);
    EXPECT_EQ(m.sender.address, c.address);
    // The display name is checked only where a case expects one.
    if (!c.display.empty()) {
      EXPECT_EQ(m.to[0].name, c.display);
    }
    EXPECT_EQ(m.to[0].charset, "windows-1251");
  }
}

// The 2000-character subject is truncated to 1023 characters in pm->szSubject, while the built
// message keeps it whole. The body and the attachment keep their embedded NUL bytes because their
// lengths come from the counts, not from strlen. The zeroed second attachment gets an empty file
// name and subtype "octet-stream".
TEST_F(BuildMesTest, SubjectBodyAndAttachmentsOfTheRecord) {
  std::string long_subject(2000, 's');
  SGW_ATTACH att[2] = {};
  att[0].pContent = "\0\1";
  att[0].cbContent = 2;
  att[0].pszFileName = "a.bin";
  SGW_FILES files{};
  files.pszSubject = long_subject.data();
  files.pBody = "body\0tail";
  files.cbBody = 9;
  files.pAttachments = att;
  files.cAttachments = 2;
  auto pm = std::make_unique<pmstruc>();
  message::GwMessage m;
  ASSERT_EQ(BuildMes(pm.get(), &m, &files), 0);
  EXPECT_EQ(std::strlen(pm->szSubject), 1023u);
  EXPECT_EQ(m.subject.text, long_subject);
  EXPECT_EQ(m.memo.text, std::string("body\0tail", 9));
  ASSERT_EQ(m.attachments.size(), 2u);
  EXPECT_EQ(m.attachments[0].content.ToStdString(), std::string("\0\1", 2));
  EXPECT_EQ(m.attachments[0].file_name, "a.bin");
  EXPECT_EQ(m.attachments[1].file_name, "");
  EXPECT_EQ(m.attachments[1].subtype, "octet-stream");
}

}  // namespace
}  // namespace stz::outgoing_test
