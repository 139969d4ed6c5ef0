/*
 * Tests the address conversions: native directory names wrapped into SMTP-form addresses with a
 * prefix and a domain after a CR LF, the type read back from that prefix, unwrapping to the native
 * name, display names, buffer limits on long names, and lookups in alternate-address lines. Ex and
 * Ln call the two wrap functions into buffers of the library's own sizes and collect both outputs
 * in Encapsulated, so each assertion compares plain strings.
 */
#include "message/address_forms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "message/alt_address.h"
#include "stzudovi.h"

namespace stz::message {
namespace {

// Holds the wrapped address and the display name that one wrap call wrote.
struct Encapsulated {
  std::string smtp;
  std::string display;
};

// Wraps a name the Exchange way into buffers of kEncapsulatedSize and kDisplayNameSize, the sizes
// a normal caller would pass.
Encapsulated Ex(const std::string& name) {
  char smtp[kEncapsulatedSize], display[kDisplayNameSize];
  EX2SMTPAddr(name.c_str(), smtp, sizeof smtp, display, sizeof display);
  return {smtp, display};
}

// Same as Ex, but through the Notes wrapper.
Encapsulated Ln(const std::string& name) {
  char smtp[kEncapsulatedSize], display[kDisplayNameSize];
  LN2SMTPAddr(name.c_str(), smtp, sizeof smtp, display, sizeof display);
  return {smtp, display};
}

// The prefix is matched without regard to case, as the lowercase "imcealn" case shows; "IMCEAEX"
// with no dash after it, an empty string and null all fall back to SMTP.
TEST(AddressFormsTest, TypeByPrefix) {
  const struct {
    const char* address;
    const char* type;
  } cases[] = {
      {"IMCEAEX-L289PU9yZw==\r\n@exchange", "EX"}, {"imcealn-Q049QQ==\r\n@lotus", "NOTES"},
      {"IMCEAEX", "SMTP"}, {"john@example.com", "SMTP"}, {"", "SMTP"}, {nullptr, "SMTP"},
  };
  // A null address is printed as NULL because streaming a null char pointer is undefined.
  for (const auto& c : cases) EXPECT_STREQ(ZUDOVI_GetType(c.address), c.type) << (c.address ? c.address : "NULL");
}

TEST(AddressFormsTest, ExchangeEncapsulationShapeAndRoundTrip) {
  const std::string name = "/o=Org/ou=Site/cn=Recipients/cn=jsmith";
  const Encapsulated e = Ex(name);
  EXPECT_EQ(e.display, "jsmith");
  // rfind starting at position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(e.smtp.rfind("IMCEAEX-", 0), 0u);
  EXPECT_NE(e.smtp.find("\r\n@exchange"), std::string::npos);
  char back[kDisplayNameSize];
  SMTP2EXAddr(e.smtp.c_str(), back, sizeof back);
  EXPECT_EQ(back, name);
  // Without its line breaks the address still unwraps.
  std::string flat = e.smtp;
  // Removes every CR LF pair, so the base64 reaches the unwrapper in one piece.
  for (size_t p; (p = flat.find("\r\n")) != std::string::npos;) flat.erase(p, 2);
  SMTP2EXAddr(flat.c_str(), back, sizeof back);
  EXPECT_EQ(back, name);
  // The exported unwrapping takes the same path.
  char actual[kEncapsulatedSize];
  // No size is passed, so the buffer must be large enough for the caller's own address; plain SMTP
  // addresses come back unchanged.
  ZUDOVI_GetActualAddress(e.smtp.c_str(), actual);
  EXPECT_EQ(actual, name);
  ZUDOVI_GetActualAddress("john@example.com", actual);
  EXPECT_STREQ(actual, "john@example.com");
}

TEST(AddressFormsTest, DisplayNames) {
  // The display name is the text after the last '=': "cn=a=b" gives "b", and "plain", which has no
  // '=', gives an empty name.
  EXPECT_EQ(Ex("/o=Org/cn=a=b").display, "b");
  EXPECT_EQ(Ex("plain").display, "");
  // Spaces after CN= are dropped from the display name.
  EXPECT_EQ(Ln("CN=  John Smith/O=Org").display, "John Smith");
  // A bare Notes name yields no display name, but its wrapped form still unwraps to the full name.
  const Encapsulated bare = Ln("John Smith");
  EXPECT_EQ(bare.display, "");
  char back[kDisplayNameSize];
  SMTP2LNAddr(bare.smtp.c_str(), back, sizeof back);
  EXPECT_STREQ(back, "John Smith");
  EXPECT_NE(bare.smtp.find("\r\n@lotus"), std::string::npos);
}

TEST(AddressFormsTest, LongNamesStayWithinTheBuffers) {
  // 57 bytes end in an empty base64 line.
  EXPECT_NE(Ex(std::string(57, 'x')).smtp.find("\r\n\r\n@exchange"), std::string::npos);
  const std::string huge = "cn=" + std::string(10000, 'n');
  // Small buffers; smtp is filled with '#' first, so a missing terminator would make s run past
  // 200 bytes.
  char smtp[200], display[16];
  std::memset(smtp, '#', sizeof smtp);
  EX2SMTPAddr(huge.c_str(), smtp, sizeof smtp, display, sizeof display);
  const std::string s(smtp);
  EXPECT_LT(s.size(), sizeof smtp);
  // 11 is the length of "\r\n@exchange"; the base64 is shortened instead of the domain.
  EXPECT_EQ(s.substr(s.size() - 11), "\r\n@exchange");  // the domain is never cut off
  // A 16-byte buffer holds 15 characters and the terminator.
  EXPECT_EQ(std::string(display), std::string(15, 'n'));
  char name[10];
  SMTP2EXAddr(s.c_str(), name, sizeof name);
  // A 10-byte buffer receives 9 characters, "cn=" and six n's, then the terminator.
  EXPECT_EQ(std::string(name), "cn=nnnnnn");
}

TEST(AddressFormsTest, AltAddressLines) {
  const std::string file =
      "alt1@x.ru=>John@Example.com\r\n"
      "alt2@x.ru => mary@example.com\r\n"
      "alt3@x.ru>>mary@example.com\r\n"
      "alt4@x.ru=>" + std::string(300, 'z') + "\r\n";
  // The target address is compared without regard to case, and the line's left side is returned.
  EXPECT_EQ(FindAltAddress(file, "john@example.COM"), "alt1@x.ru");
  // The spaces belong to the addresses: the second line matches " mary...".
  EXPECT_EQ(FindAltAddress(file, " mary@example.com"), "alt2@x.ru ");
  // The line with >> between its addresses also yields its left side.
  EXPECT_EQ(FindAltAddress(file, "mary@example.com"), "alt3@x.ru");
  // The first line has no separator, and the lookup returns nothing even though the next line
  // would match.
  EXPECT_EQ(FindAltAddress("no separator\r\nalt@x=>a@b", "a@b"), std::nullopt);
  EXPECT_EQ(FindAltAddress("alt@x=>a@b", "a@b"), "alt@x");  // last line without CR LF
  EXPECT_EQ(FindAltAddress("", "a@b"), std::nullopt);
}

}  // namespace
}  // namespace stz::message
