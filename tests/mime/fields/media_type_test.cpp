/*
 * Tests the Content-Type, Content-Disposition and Content-Transfer-Encoding field bodies. Parse
 * fills the type enums and the parameter list, and parameter helpers such as Boundary and Name
 * look up parameters by attribute. Assemble writes enums through their text tables and puts each
 * parameter on a continuation line. Parsed builds a media type with no parent and parses it.
 */
#include <gtest/gtest.h>

#include <memory>

#include "mime/disposition_type.h"
#include "mime/exceptions.h"
#include "mime/mechanism.h"
#include "mime/media_type.h"

namespace stz::mime {
namespace {

std::unique_ptr<MimeMediaType> Parsed(const char* text) {
  auto m = std::make_unique<MimeMediaType>(text, nullptr);
  m->Parse();
  return m;
}

// The type text keeps its case while the enum is found regardless of case. The comment is skipped,
// and the quoted boundary loses its escapes. Parameters keep their order across the folded line.
// Parsing leaves the object unmodified.
TEST(MediaTypeTest, ParsesTypeSubtypeAndParameters) {
  MimeMediaType m("Multipart/Mixed; (note) boundary=\"b=1 \\\"x\\\"\";\r\n\tcharset=koi8-r; format=a/b=c",
                  nullptr);
  m.Parse();
  EXPECT_EQ(m.Type(), kMimeTypeMultipart);
  EXPECT_EQ(m.Subtype(), kMimeSubtypeMixed);
  EXPECT_EQ(m.TypeText(), "Multipart");
  ASSERT_EQ(m.ParameterCount(), 3u);
  EXPECT_EQ(m.Boundary(), "b=1 \"x\"");
  EXPECT_EQ(m.ParameterAt(1).Attribute(), "charset");
  EXPECT_EQ(m.ParameterAt(1).Value(), "koi8-r");
  EXPECT_EQ(m.ParameterAt(2).Value(), "a/b=c");  // an unquoted value is taken whole
  EXPECT_THROW(m.ParameterAt(3), MimeBoundsException);
  EXPECT_FALSE(m.IsModified());
}

// An unknown name maps to the Unknown enum, a missing subtype to Null, and empty or unterminated
// input to Null. Out-of-range enum values write as "unknown" for a type and "Unknown" for a
// subtype.
TEST(MediaTypeTest, EnumTables) {
  struct Case {
    const char* text;
    int32_t type, subtype;
  } cases[] = {
      {"text/plain", kMimeTypeText, kMimeSubtypePlain},
      {"APPLICATION/X-PKCS7-MIME", kMimeTypeApplication, kMimeSubtypeXPkcs7Mime},
      {"message/disposition-notification", kMimeTypeMessage, kMimeSubtypeDispositionNotification},
      {"foo/bar", kMimeTypeUnknown, kMimeSubtypeUnknown},
      {"text", kMimeTypeText, kMimeSubtypeNull},
      {"", kMimeTypeNull, kMimeSubtypeNull},
      {"\"unterminated", kMimeTypeNull, kMimeSubtypeNull},
  };
  for (const auto& c : cases) {
    auto m = Parsed(c.text);
    EXPECT_EQ(m->Type(), c.type) << c.text;
    EXPECT_EQ(m->Subtype(), c.subtype) << c.text;
  }
  MimeMediaType m;
  EXPECT_EQ(m.TypeEnumToText(99), "unknown");
  EXPECT_EQ(m.SubtypeEnumToText(-1), "Unknown");
}

// Subtype enums write with the table's own capitals ("Plain", "HTML"). Each parameter goes on a
// line after CRLF and two spaces. A type without a subtype writes nothing. Assemble clears the
// modified flag.
TEST(MediaTypeTest, AssemblesEnumsAndParametersOnContinuationLines) {
  MimeMediaType m;
  m.SetType(kMimeTypeText);
  m.SetSubtype(kMimeSubtypePlain);
  m.Assemble();
  EXPECT_EQ(m.AsString(), "text/Plain");

  m.SetSubtype(kMimeSubtypeHtml);
  m.AppendParameter(new MimeParameter("charset=windows-1251", nullptr));
  m.ParameterAt(0).Parse();
  m.SetName("a \"b\".txt");
  m.Assemble();
  // The parsed parameter keeps its text; the new one is written quoted.
  EXPECT_EQ(m.AsString(), "text/HTML;\r\n  charset=windows-1251;\r\n  name=\"a \\\"b\\\".txt\"");
  EXPECT_FALSE(m.IsModified());

  // The assembled text reads back to the same values.
  auto back = Parsed(m.AsString().CStr());
  EXPECT_EQ(back->Name(), "a \"b\".txt");
  EXPECT_EQ(back->Subtype(), kMimeSubtypeHtml);

  MimeMediaType half;
  half.SetType(kMimeTypeText);
  half.Assemble();
  EXPECT_EQ(half.AsString(), "");
}

// Apostrophes around a boundary are stripped unless nothing would remain, so "''" stays.
// SetBoundary replaces the existing parameter even when its name is upper case, rather than adding
// one. CreateBoundary(3) gives 45 characters and marks the object modified.
TEST(MediaTypeTest, BoundaryIsSetOrAddedAndLosesApostrophes) {
  EXPECT_EQ(Parsed("multipart/mixed; boundary='abc'")->Boundary(), "abc");
  EXPECT_EQ(Parsed("multipart/mixed; boundary=''")->Boundary(), "''");
  // A quoted value folded over two lines is read unfolded.
  EXPECT_EQ(Parsed("multipart/alternative; boundary=\"=_alternative\r\n 0048FA7B_=\"")->Boundary(),
            "=_alternative 0048FA7B_=");
  EXPECT_EQ(Parsed("multipart/mixed; boundary=\"----=_Part_1\r\n\t_2\"")->Boundary(), "----=_Part_1\t_2");

  auto m = Parsed("multipart/mixed; BOUNDARY=old");
  m->SetBoundary("new");
  ASSERT_EQ(m->ParameterCount(), 1u);
  EXPECT_EQ(m->ParameterAt(0).Value(), "new");

  auto fresh = Parsed("multipart/mixed");
  fresh->CreateBoundary(3);
  EXPECT_EQ(fresh->Boundary().Length(), 45u);
  EXPECT_TRUE(fresh->IsModified());
}

// Extended pieces name*0*, name*1* are joined into one Q encoded word. The charset'language'
// prefix is kept, %XX becomes =XX, and '_' becomes =5F. A single piece has no closing "?=", which
// Name adds after joining. Invalid escapes such as %zz pass through as =zz.
TEST(ParameterTest, ExtendedValuesBecomeOneEncodedWord) {
  auto m = Parsed(
      "application/octet-stream; name*0*=windows-1251'ru'%CF%F0_1; name*1*=%E8.txt; x=y");
  EXPECT_EQ(m->ParameterAt(0).Value(), "=?windows-1251'ru'?Q?=CF=F0=5F1");
  EXPECT_EQ(m->Name(), "=?windows-1251'ru'?Q?=CF=F0=5F1=E8.txt?=");

  // Lower-case escapes become the upper-case ones that the Q decoder reads.
  EXPECT_EQ(Parsed("a/b; name*=utf-8''%d0%9f%D0%b8%zz.txt")->Name(), "=?utf-8''?Q?=D0=9F=D0=B8=zz.txt?=");

  // Plain continuations are simply joined; an exact "name" ends the walk.
  EXPECT_EQ(Parsed("a/b; name*0=\"rep\"; name*1=\"ort.pdf\"")->Name(), "report.pdf");
  EXPECT_EQ(Parsed("a/b; name=x; name*0*=y")->Name(), "x");
}

// The disposition is chosen by its lower-case first letter, so "Attachment" is Null and "attach"
// is Unknown. FileName joins extended pieces as Name does. A written filename is quoted, with
// "Filename" capitalized, on a continuation line.
TEST(DispositionTest, ParsesEnumAndFileName) {
  struct Case {
    const char* text;
    int32_t disposition;
  } cases[] = {
      {"attachment; filename=a.txt", kMimeDispositionAttachment},
      {"inline", kMimeDispositionInline},
      {"attach", kMimeDispositionUnknown},
      {"Attachment", kMimeDispositionNull},  // only a lower-case first letter dispatches
      {"", kMimeDispositionNull},
  };
  for (const auto& c : cases) {
    MimeDispositionType d(c.text, nullptr);
    d.Parse();
    EXPECT_EQ(d.Disposition(), c.disposition) << c.text;
  }

  MimeDispositionType d("attachment; filename*0*=utf-8''%D0%90; filename*1*=.doc", nullptr);
  d.Parse();
  EXPECT_EQ(d.FileName(), "=?utf-8''?Q?=D0=90.doc?=");

  MimeDispositionType fresh;
  fresh.SetDisposition(kMimeDispositionAttachment);
  fresh.SetFileName("r.pdf");
  fresh.Assemble();
  EXPECT_EQ(fresh.AsString(), "attachment;\r\n  Filename=\"r.pdf\"");
}

// Surrounding blanks are skipped and the case of the name does not matter, yet "7bitx" gives Null
// while "x-uuencode" gives Unknown. After SetEncoding, AsString returns the name with no Assemble
// call.
TEST(MechanismTest, DispatchesOnFirstByte) {
  struct Case {
    const char* text;
    int32_t encoding;
  } cases[] = {
      {"base64", kMimeEncodingBase64},   {" Quoted-Printable ", kMimeEncodingQuotedPrintable},
      {"8BIT", kMimeEncoding8bit},       {"Binary", kMimeEncodingBinary},
      {"x-uuencode", kMimeEncodingUnknown}, {"7bitx", kMimeEncodingNull},
      {"", kMimeEncodingNull},
  };
  for (const auto& c : cases) {
    MimeMechanism m(c.text, nullptr);
    m.Parse();
    EXPECT_EQ(m.Encoding(), c.encoding) << c.text;
  }
  MimeMechanism m;
  m.SetEncoding(kMimeEncodingQuotedPrintable);
  EXPECT_EQ(m.AsString(), "quoted-printable");
}

}  // namespace
}  // namespace stz::mime
