/*
 * Tests mailbox, group and address-list parsing and writing. Values are set either by Parse on
 * text or by setters followed by Assemble, and are read back through accessors. Several tests feed
 * assembled text back into the parser and require the same values or the same text, so reading and
 * writing are checked against each other. Entries in a list are reached with At and cast to
 * MimeMailbox or MimeGroup after checking IsGroup.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mime/address_list.h"
#include "mime/exceptions.h"
#include "mime/group.h"
#include "mime/mailbox.h"
#include "mime/mailbox_list.h"

namespace stz::mime {
namespace {

// Builds a T with no parent from text and parses it before handing it back; each type used here
// takes (text, parent).
template <class T>
std::unique_ptr<T> Parsed(const char* text) {
  auto node = std::make_unique<T>(text, nullptr);
  node->Parse();
  return node;
}

// Each row gives an input and the expected full name, decoded name, local part, domain, route and
// validity. A trailing comment supplies the name. A route is kept without its colon. A quoted
// local part keeps its quotes. In "a@b <c@d>" the angle address wins. A bare phrase is invalid,
// with its words joined into the local part. An unterminated comment still yields its text as the
// name.
TEST(MailboxTest, ParseTable) {
  struct Case {
    const char* text;
    const char *name, *decoded, *local, *domain, *route;
    bool valid;
  } cases[] = {
      {"John Doe <jd@example.com>", "John Doe", "John Doe", "jd", "example.com", "", true},
      {"jd@example.com (John Doe)", "John Doe", "John Doe", "jd", "example.com", "", true},
      {"<jd@example.com>", "", "", "jd", "example.com", "", true},
      {"\"Doe, John\" <jd@example.com>", "Doe, John", "Doe, John", "jd", "example.com", "", true},
      {"John Q. Public <jqp@[10.0.0.1]>", "John Q. Public", "John Q. Public", "jqp", "[10.0.0.1]", "", true},
      {"<@relay.net,@b.net:jd@example.com>", "", "", "jd", "example.com", "@relay.net,@b.net", true},
      {"\"a b\"@example.com", "", "", "\"a b\"", "example.com", "", true},
      {"a@b <c@d>", "a", "a", "c", "d", "", true},
      {"just a name", "", "", "justaname", "", "", false},
      {"\"unterminated <x@y>", "", "", "", "", "", false},
      {"(unterminated comment", "unterminated comment", "unterminated comment", "", "", "", false},
      {"", "", "", "", "", "", false},
  };
  for (const auto& c : cases) {
    auto m = Parsed<MimeMailbox>(c.text);
    EXPECT_EQ(m->FullName(), c.name) << c.text;
    EXPECT_EQ(m->DecodedFullName(), c.decoded) << c.text;
    EXPECT_EQ(m->LocalPart(), c.local) << c.text;
    EXPECT_EQ(m->Domain(), c.domain) << c.text;
    EXPECT_EQ(m->Route(), c.route) << c.text;
    EXPECT_EQ(m->IsValid(), c.valid) << c.text;
  }
}

// A bare local@domain of atoms and dots is read and written the short way;
// a leading blank sends the same address through the general reading, and
// both must agree field for field.
TEST(MailboxTest, PlainAddressesReadAsTheGeneralReadingDoes) {
  // The inputs include empty local parts or domains, two at signs, a domain literal, text that
  // starts like an encoded word, a space, a trailing comment and 8-bit bytes, which are forms
  // where the two readings could part ways.
  const char* texts[] = {"jd@example.com", "a.b.c@d.e", "a..b@.c.", "a=b+c@x-y.z", "\xFB\xE0@\xEF\xF0.\xF0\xF4",
                         "@d", "a@", "@", "a@b@c", "x@[10.0.0.1]", "=?a@b", "a=?b@c", "a b@c", "a@b (c)"};
  for (const char* text : texts) {
    auto quick = Parsed<MimeMailbox>(text);
    auto general = Parsed<MimeMailbox>((std::string(" ") + text).c_str());
    EXPECT_EQ(quick->LocalPart(), general->LocalPart()) << text;
    EXPECT_EQ(quick->Domain(), general->Domain()) << text;
    EXPECT_EQ(quick->Route(), general->Route()) << text;
    EXPECT_EQ(quick->FullName(), general->FullName()) << text;
    EXPECT_EQ(quick->DecodedFullName(), general->DecodedFullName()) << text;
    EXPECT_EQ(quick->IsValid(), general->IsValid()) << text;
  }
  // Written addresses always take the angle form. A local part with a space, or one that looks
  // like an encoded word, is quoted, and a domain with a space is put in brackets.
  const struct {
    const char *local, *domain, *written;
  } writes[] = {
      {"jd", "example.com", "<jd@example.com>"},
      {"a.b", "\xEF\xF0.\xF0\xF4", "<a.b@\xEF\xF0.\xF0\xF4>"},
      {"a b", "x", "<\"a b\"@x>"},
      {"=?x?=", "y", "<\"=?x?=\"@y>"},
      {"a", "b c", "<a@[b c]>"},
  };
  for (const auto& w : writes) {
    MimeMailbox m;
    m.SetLocalPart(w.local);
    m.SetDomain(w.domain);
    m.Assemble();
    EXPECT_EQ(m.AsString(), w.written) << w.local;
  }
}

TEST(MailboxTest, DecodesEncodedFullNames) {
  // Two adjacent encoded words join without a space; a plain word gets one.
  auto m = Parsed<MimeMailbox>("=?windows-1251?B?z/Do?= =?windows-1251?Q?=E2=E5=F2?= Ivanov <p@x.ru>");
  EXPECT_EQ(m->DecodedFullName(), "\xCF\xF0\xE8\xE2\xE5\xF2 Ivanov");
  // Charset reports the charset named by the encoded words of the full name.
  EXPECT_EQ(m->Charset(), "windows-1251");
  EXPECT_EQ(m->LocalPart(), "p");

  // An encoded word holding specials is read whole, also unquoted.
  auto q = Parsed<MimeMailbox>("=?utf-8?Q?Doe,_J.?= <jd@example.com>");
  EXPECT_EQ(q->DecodedFullName(), "Doe, J.");
  EXPECT_EQ(q->Charset(), "utf-8");
}

// Without a domain nothing is written and the mailbox is invalid. With one, the angle form is
// used. A name containing a comma is quoted. SetFullName with a charset and 'Q' or 'B' stores the
// name as an encoded word, which FullName then returns as it is.
TEST(MailboxTest, AssembleWritesAngleFormAndQuotesWhenNeeded) {
  MimeMailbox m;
  m.SetLocalPart("jd");
  m.Assemble();
  EXPECT_EQ(m.AsString(), "");
  EXPECT_FALSE(m.IsValid());

  m.SetDomain("example.com");
  m.Assemble();
  EXPECT_EQ(m.AsString(), "<jd@example.com>");

  m.SetFullName("Doe, John");
  m.Assemble();
  EXPECT_EQ(m.AsString(), "\"Doe, John\" <jd@example.com>");

  m.SetFullName("\xCF\xF0\xE8 \xE2", "windows-1251", 'Q');
  m.Assemble();
  EXPECT_EQ(m.AsString(), "=?windows-1251?Q?=CF=F0=E8_=E2?= <jd@example.com>");
  m.SetFullName("\xCF", "koi8-r", 'B');
  EXPECT_EQ(m.FullName(), "=?koi8-r?B?zw==?=");

  // What is written reads back to the same values.
  m.SetFullName("line\r\nbreak \"q\"");
  m.Assemble();
  auto back = Parsed<MimeMailbox>(m.AsString().CStr());
  EXPECT_EQ(back->FullName(), "line  break \"q\"");
  EXPECT_EQ(back->LocalPart(), "jd");
}

// The empty elements between commas are dropped, leaving four entries: a mailbox, group "team"
// with two members, a mailbox whose comment holds a comma, and an empty group that still counts as
// valid. At past the end throws.
TEST(AddressListTest, SplitsMailboxesAndGroups) {
  auto list = Parsed<MimeAddressList>(
      "\"Doe, John\" <jd@a.com>, , team: x@a.com, \"y, z\" <y@a.com>; , <w@b.com (c, d)>,"
      " undisclosed-recipients:;");
  ASSERT_EQ(list->Count(), 4u);
  EXPECT_FALSE(list->At(0).IsGroup());
  EXPECT_EQ(static_cast<MimeMailbox&>(list->At(0)).LocalPart(), "jd");
  ASSERT_TRUE(list->At(1).IsGroup());
  auto& team = static_cast<MimeGroup&>(list->At(1));
  EXPECT_EQ(team.GroupName(), "team");
  ASSERT_EQ(team.Members().Count(), 2u);
  EXPECT_EQ(team.Members().At(1).DecodedFullName(), "y, z");
  EXPECT_EQ(static_cast<MimeMailbox&>(list->At(2)).Domain(), "b.com");
  auto& empty = static_cast<MimeGroup&>(list->At(3));
  EXPECT_EQ(empty.Members().Count(), 0u);
  EXPECT_TRUE(empty.IsValid());
  EXPECT_THROW(list->At(4), MimeBoundsException);
}

// Mailboxes added by hand or changed are written in angle form or with their new name. Untouched
// ones keep their parsed text, so the blanks after each CRLF follow from the source. A mailbox
// taken out with Remove is handed back to Append through release.
TEST(AddressListTest, AssembleFoldsOneMemberPerLine) {
  auto list = Parsed<MimeAddressList>("a@x.com, B <b@x.com>");
  auto* m = new MimeMailbox();
  m->SetLocalPart("c");
  m->SetDomain("x.com");
  list->Append(m);
  list->Append(new MimeMailbox());  // incomplete: left out
  list->Assemble();
  EXPECT_EQ(list->AsString(), "a@x.com,\r\n B <b@x.com>,\r\n <c@x.com>");

  auto from = Parsed<MimeMailboxList>("a@x.com, b@x.com");
  std::unique_ptr<MimeMailbox> removed = from->Remove(0);
  EXPECT_EQ(removed->LocalPart(), "a");
  from->At(0).SetFullName("Bee");
  from->Append(removed.release());
  from->Assemble();
  EXPECT_EQ(from->AsString(), "Bee <b@x.com>,\r\n  a@x.com");

  auto group = Parsed<MimeAddressList>("g: a@x.com, b@x.com;");
  static_cast<MimeGroup&>(group->At(0)).Members().At(0).SetDomain("y.com");
  group->Assemble();
  EXPECT_EQ(group->AsString(), "g: <a@y.com>,\r\n  b@x.com;");
}

// Once written, a list reads back to the same text: names, local parts and
// domains that would not are quoted. Cases found by fuzzing.
TEST(AddressListTest, WrittenTextIsStable) {
  const char* cases[] = {
      "undisclosed-recipients:;",
      "=?utf-8?B?0J8=?= : a@x.com;",                      // encoded group name before ':'
      "Doe, John jd <a@x.com>, \"a \" b\" <b@x.com>",
      "x \" y\" <a@x.com>",                              // spacing inside a quoted name
      "=?w?Q \"/0=.or@D2?= \"@x.com",                     // local part that looks encoded
      "<=?a?b@x.com>, c?= d <e@f>",
      "team: a@x.co[m, \"y\" <y@x.com>;",                // unterminated domain literal
      "=?a b@[?= ]",                                      // "=?" in a local part ended in the domain
      "=?a \"b?= c\"@x",                                  // ... or in its own quoted string
      "<@=?r :a@[?= ]>",                                  // ... or from a route
  };
  for (const char* text : cases) {
    auto first = Parsed<MimeAddressList>(text);
    // Marking every entry modified makes Assemble write each one anew instead of reusing its
    // parsed text. The second pass must then give the same text as the first.
    for (size_t i = 0; i < first->Count(); ++i) first->At(i).SetModified();
    first->Assemble();
    auto second = Parsed<MimeAddressList>(first->AsString().CStr());
    for (size_t i = 0; i < second->Count(); ++i) second->At(i).SetModified();
    second->Assemble();
    EXPECT_EQ(second->AsString(), first->AsString()) << text;
  }
}

// The copy has no parent, and every entry's parent is the matching container inside the copy. A
// change deep in the copy marks the copy modified, while the source list stays unmodified and
// keeps its old value.
TEST(AddressListTest, CloneIsDeepAndPointsIntoTheCopy) {
  auto list = Parsed<MimeAddressList>("g: a@x.com;, b@x.com");
  std::unique_ptr<MimeAddressList> copy(list->Clone());
  EXPECT_EQ(copy->Parent(), nullptr);
  ASSERT_EQ(copy->Count(), 2u);
  EXPECT_EQ(copy->At(0).Parent(), copy.get());
  auto& members = static_cast<MimeGroup&>(copy->At(0)).Members();
  EXPECT_EQ(members.At(0).Parent(), &members);
  members.At(0).SetLocalPart("z");
  EXPECT_TRUE(copy->IsModified());
  EXPECT_FALSE(list->IsModified());
  EXPECT_EQ(static_cast<MimeGroup&>(list->At(0)).Members().At(0).LocalPart(), "a");
}

}  // namespace
}  // namespace stz::mime
