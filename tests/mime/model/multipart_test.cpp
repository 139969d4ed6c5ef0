/*
 * Tests multipart splitting and the MIME tree built on it: how delimiter lines are recognised, how
 * a nested message parses into body parts and embedded messages, byte-exact reassembly, rebuilding
 * only the modified branch, building multiparts from scratch with a given or generated boundary,
 * and resistance to malformed, huge and deeply nested input. Most tests follow one pattern: parse,
 * inspect or change nodes, Assemble, then compare AsString with the expected text. Several tests
 * also reparse the output to show that it is still a well-formed multipart.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/exceptions.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/multipart_split.h"

namespace stz::mime {
namespace {

// The boundary is "b" in every case. A delimiter is "--b" at a line start, optionally followed by
// spaces, tabs or CR, then LF. The line break before a delimiter belongs to the delimiter, so
// "A\r\n--b" yields part "A". In the LF-only case, "A\n\n--b--" yields "A\n" because only one
// break is taken. Lines such as "--bx" or "--b-x" are not delimiters and stay inside the part.
// Without a closing delimiter, the last part runs to the end ("B\r\n").
TEST(MultipartSplitTest, Delimiters) {
  const struct {
    const char* text;
    bool found;
    const char* preamble;
    std::vector<std::string> parts;
    const char* epilogue;
  } cases[] = {
      {"pre\r\n--b\r\nA\r\n--b\r\nB\r\n--b--\r\nepi", true, "pre", {"A", "B"}, "epi"},
      {"--b\r\nA\r\n--b--", true, "", {"A"}, ""},             // closing ends the text
      {"--b\nA\n\n--b--\nafter\n", true, "", {"A\n"}, "after\n"},  // LF only
      {"--b\r\nA\r\n--b\r\nB\r\n", true, "", {"A", "B\r\n"}, ""},  // no closing delimiter
      {"--b  \r\nA\r\n--b-- \r\n", true, "", {"A"}, ""},      // CR and spaces may trail
      {"--b\t \r\nA\r\n--b\t\r\nB\n--b--\t\r\n", true, "", {"A", "B"}, ""},  // and tabs
      {"--b\r\nA\r\n--bx\r\nstill A\r\n--b--\r\n", true, "", {"A\r\n--bx\r\nstill A"}, ""},
      {"--b\r\nA\r\n--b-x\r\n--b--\r\n", true, "", {"A\r\n--b-x"}, ""},
      {"--b\r\n--b\r\nA\r\n--b--\r\n", true, "", {"", "A"}, ""},  // empty part
      {"x--b\r\ntext\r\n", false, "", {}, ""},                // not at a line start
      {"no delimiter at all", false, "", {}, ""},
      {"--b", false, "", {}, ""},                             // an opening delimiter needs its line end
      {"", false, "", {}, ""},
  };
  for (const auto& c : cases) {
    MultipartPieces pieces;
    // When no opening delimiter is found, the cases expect every piece to stay empty.
    EXPECT_EQ(SplitMultipart(MimeString(c.text), MimeString("b"), &pieces), c.found) << c.text;
    EXPECT_EQ(pieces.preamble, c.preamble) << c.text;
    std::vector<std::string> parts;
    for (const MimeString& p : pieces.parts) parts.push_back(p.ToStdString());
    EXPECT_EQ(parts, c.parts) << c.text;
    EXPECT_EQ(pieces.epilogue, c.epilogue) << c.text;
  }
}

// The outer boundary is quoted and folded onto a continuation line. The inner boundary is
// unquoted. The second outer part is message/rfc822, so its body should parse as an embedded
// message rather than as text.
const char kNested[] =
    "From: a@b.c\r\n"
    "Content-Type: multipart/mixed;\r\n boundary=\"outer\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain\r\n"
    "\r\n"
    "plain\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>html</p>\r\n"
    "--inner--\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "Subject: inside\r\n"
    "\r\n"
    "inner body\r\n"
    "--outer--\r\n"
    "epilogue\r\n";

TEST(MultipartTest, NestedTreeAndExactRoundTrip) {
  auto message = NewMessage(MimeString(kNested), nullptr);
  message->Parse();
  MimeBody& body = message->Body();
  ASSERT_EQ(body.BodyPartCount(), 2);
  // The preamble loses the CRLF that belongs to the first delimiter. The epilogue keeps everything
  // after the closing delimiter's line end, including the final CRLF.
  EXPECT_EQ(body.Preamble(), "preamble");
  EXPECT_EQ(body.Epilogue(), "epilogue\r\n");
  MimeBody& alternative = body.BodyPartAt(0).Body();
  ASSERT_EQ(alternative.BodyPartCount(), 2);
  EXPECT_EQ(alternative.BodyPartAt(1).Body().AsString(), "<p>html</p>");
  // A part's parent is the body that contains it, not the entity that owns that body.
  EXPECT_EQ(alternative.BodyPartAt(0).Parent(), &alternative);
  // A non-null Message() shows that the rfc822 body was parsed into a tree rather than kept as
  // opaque text.
  MimeMessage* inner = body.BodyPartAt(1).Body().Message();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Headers().FieldAt(0).FieldBodyText(), "inside");
  EXPECT_EQ(inner->Body().AsString(), "inner body");
  // Both ends are checked, so a negative index throws instead of wrapping or reaching before the
  // first part.
  EXPECT_THROW(body.BodyPartAt(2), MimeBoundsException);
  EXPECT_THROW(body.BodyPartAt(-1), MimeBoundsException);

  // An untouched tree must reproduce the input byte for byte and must not become modified by
  // assembling.
  message->Assemble();
  EXPECT_EQ(message->AsString(), kNested);
  EXPECT_FALSE(message->IsModified());

  // A change deep inside rebuilds the branch up to the root, nothing else.
  inner->Headers().FieldAt(0).SetFieldBodyText(MimeString("changed"));
  // Changing a field deep in the second part marks the root modified, while the first part stays
  // unmodified and keeps its original bytes.
  EXPECT_TRUE(message->IsModified());
  EXPECT_FALSE(body.BodyPartAt(0).IsModified());
  message->Assemble();
  std::string expected = kNested;
  // "inside" occurs once in kNested, and 6 is its length.
  expected.replace(expected.find("inside"), 6, "changed");
  EXPECT_EQ(message->AsString(), expected);
}

// The whole text is written once: part texts are views of the root's bytes,
// and the blank line after the headers is added exactly when the rebuilt
// body does not open with CRLF.
TEST(MultipartTest, AssemblyWritesOneBufferWithTheBlankLineRule) {
  // Each case gives a preamble and the expected text between the headers and the first delimiter.
  // Empty: the body starts "--b", so a blank line is added ("\r\n--b"). "\r\n": the body starts
  // with CRLF, so nothing is added ("\r\n\r\n--b"). "\r": a lone CR is not CRLF, so the blank line
  // is added ("\r\n\r\r\n--b").
  const struct {
    const char* preamble;
    const char* after_headers;
  } cases[] = {{"", "\r\n--b"}, {"\r\n", "\r\n\r\n--b"}, {"\r", "\r\n\r\r\n--b"}, {"x", "\r\nx\r\n--b"}};
  const std::string head = "Content-Type: multipart/mixed; boundary=b\r\n";
  for (const auto& c : cases) {
    auto message = NewMessage(MimeString(head + "\r\n--b\r\nX: 1\r\n\r\npart\r\n--b--\r\n"), nullptr);
    message->Parse();
    message->Body().SetPreamble(MimeString(c.preamble));
    // Changing the part's header forces that part to be rebuilt, so its text must end up pointing
    // into the new root buffer as well.
    message->Body().BodyPartAt(0).Headers().FieldAt(0).SetFieldBodyText(MimeString("2"));
    message->Assemble();
    const MimeString& all = message->AsString();
    EXPECT_EQ(all, head + c.after_headers + "\r\nX: 2\r\n\r\npart\r\n--b--\r\n") << c.preamble;
    const MimeString& part = message->Body().BodyPartAt(0).AsString();
    EXPECT_EQ(part, "X: 2\r\n\r\npart");
    // The pointer range check shows that the part's text lies inside the root's buffer rather than
    // in a copy of its own.
    EXPECT_TRUE(part.Data() >= all.Data() && part.Data() + part.Length() <= all.Data() + all.Length());
  }
}

// The declared boundary never occurs, so no parts are made, the whole body stays text, and
// reassembly returns the input unchanged.
TEST(MultipartTest, MissingBoundaryKeepsTheBodyOpaque) {
  const std::string text =
      "Content-Type: multipart/mixed; boundary=zzz\r\n\r\n--other\r\nA\r\n--other--\r\n";
  auto message = NewMessage(MimeString(text), nullptr);
  message->Parse();
  EXPECT_EQ(message->Body().BodyPartCount(), 0);
  EXPECT_EQ(message->Body().AsString(), "--other\r\nA\r\n--other--\r\n");
  message->Assemble();
  EXPECT_EQ(message->AsString(), text);
}

TEST(MultipartTest, NewMultipartHasNoExtraEmptyLine) {
  MimeMessage message;
  // The next line dereferences FindField directly, so this call has to leave a Content-Type field
  // in place. The lowercase name then finds it.
  message.Headers().FieldBodyFor("Content-Type");
  message.Headers().FindField("content-type")->SetFieldBodyText(MimeString("multipart/mixed; boundary=\"xyz\""));
  // The second text begins with CRLF, so that part has no headers. The expected output shows each
  // part text written verbatim right after its delimiter line, with no blank line added.
  for (const char* text : {"Content-Type: text/plain\r\n\r\nhello", "\r\nno headers"}) {
    auto part = NewBodyPart(MimeString(text), nullptr);
    part->Parse();
    message.Body().AppendBodyPart(std::move(part));
  }
  EXPECT_EQ(message.Body().BodyPartAt(1).Parent(), &message.Body());
  message.Assemble();
  EXPECT_EQ(message.AsString(),
            "Content-Type: multipart/mixed; boundary=\"xyz\"\r\n"
            "\r\n--xyz\r\n"
            "Content-Type: text/plain\r\n\r\nhello"
            "\r\n--xyz\r\n"
            "\r\nno headers"
            "\r\n--xyz--\r\n");
  // Reparsing the assembled text checks that the built multipart is well-formed, not only that it
  // matches the expected string.
  auto reparsed = NewMessage(message.AsString(), nullptr);
  reparsed->Parse();
  EXPECT_EQ(reparsed->Body().BodyPartCount(), 2);
  EXPECT_EQ(reparsed->Body().BodyPartAt(0).Body().AsString(), "hello");
}

// The expected header shows the subtype written as "Mixed" and the boundary parameter folded onto
// a continuation line indented by two spaces.
TEST(MultipartTest, BuiltMultipartUsesTheBoundaryItWasGiven) {
  MimeMessage message;
  MimeMediaType& type = message.Headers().ContentType();
  type.SetType(kMimeTypeMultipart);
  type.SetSubtype(kMimeSubtypeMixed);
  type.CreateBoundary(0);
  const MimeString boundary = type.Boundary();
  // CreateBoundary(0) must produce a 45-character boundary.
  ASSERT_EQ(boundary.Length(), 45u);
  for (int i = 0; i < 2; ++i) {
    auto part = NewBodyPart(MimeString("Content-Type: text/plain\r\n\r\npart"), nullptr);
    part->Parse();
    message.Body().AppendBodyPart(std::move(part));
  }
  message.Assemble();
  const std::string text = message.AsString().ToStdString();
  EXPECT_EQ(text.find("Content-Type: multipart/Mixed;\r\n  boundary=\"" + boundary.ToStdString() + "\"\r\n\r\n--" +
                      boundary.ToStdString() + "\r\n"),
            0u)
      << text;

  auto reparsed = NewMessage(message.AsString(), nullptr);
  reparsed->Parse();
  ASSERT_EQ(reparsed->Body().BodyPartCount(), 2);
  EXPECT_EQ(reparsed->Body().BodyPartAt(1).Body().AsString(), "part");

  // A new boundary on a parsed message is used when its body is rebuilt.
  reparsed->Headers().ContentType().CreateBoundary(1);
  reparsed->Body().SetPreamble(MimeString("pre"));
  reparsed->Assemble();
  auto third = NewMessage(reparsed->AsString(), nullptr);
  third->Parse();
  EXPECT_EQ(third->Body().BodyPartCount(), 2);
  EXPECT_EQ(third->Body().Preamble(), "pre");
}

// Each text is malformed in its own way: NUL bytes, megabyte lines, a part that never ends,
// unbalanced quotes and comments, broken encoded words and percent escapes, CR-only line ends, and
// an empty quoted boundary. Parse followed by Assemble with no changes must give the input back
// exactly.
TEST(MultipartTest, HostileBytesStillRoundTrip) {
  const std::string megabyte_line(1 << 20, 'x');
  const std::string texts[] = {
      std::string("From: \0a@b\0.c\r\nContent-Type: multipart/mixed; boundary=\"\0\"\r\n\r\n--\0\r\n\0\r\n--\0--", 70),
      "Subject: " + megabyte_line + "\r\nTo: " + megabyte_line,
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n" + megabyte_line,
      "To: \"unterminated <a@b.c>, (open comment\r\nDate: Tue, 3 Dec (2026\r\n\r\nbody",
      "Subject: =?utf-8?q?=D0=\r\nFrom: =?koi8-r?B?8NLJ?\r\nContent-Type: text/plain; name*=utf-8''%D0\r\n\r\n",
      "Content-Type: multipart/mixed; boundary=b\r\rX: y\r\r--b\r\r",
      "Content-Type: message/rfc822\r\n\r\nContent-Type: multipart/alternative; boundary=\"\r\n\r\n--\r\n\r\n",
  };
  for (const std::string& text : texts) {
    auto message = NewMessage(MimeString(text), nullptr);
    message->Parse();
    message->Assemble();
    EXPECT_EQ(message->AsString(), text) << text.substr(0, 80);
    // A rebuild of every node must not fault either.
    std::unique_ptr<MimeMessage> copy(message->Clone());
    for (int i = 0; i < copy->Headers().FieldCount(); ++i) {
      MimeField& field = copy->Headers().FieldAt(i);
      if (field.FieldBody() != nullptr) field.FieldBody()->SetModified();
    }
    copy->Body().SetModified();
    copy->Assemble();
    auto again = NewMessage(copy->AsString(), nullptr);
    again->Parse();
  }
}

TEST(MultipartTest, ThousandsOfPartsAndDeepNesting) {
  std::string many = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Each part carries its index in X-N, so the check on part 4999 shows that order and count
  // survive 5000 parts.
  for (int i = 0; i < 5000; ++i) many += "--b\r\nX-N: " + std::to_string(i) + "\r\n\r\n.\r\n";
  many += "--b--\r\n";
  auto wide = NewMessage(MimeString(many), nullptr);
  wide->Parse();
  ASSERT_EQ(wide->Body().BodyPartCount(), 5000);
  EXPECT_EQ(wide->Body().BodyPartAt(4999).Headers().FieldAt(0).FieldBodyText(), "4999");
  wide->Assemble();
  EXPECT_EQ(wide->AsString(), many);

  std::string deep;
  // There are 500 nested rfc822 header blocks, far more than the parser follows.
  for (int i = 0; i < 500; ++i) deep += "Content-Type: message/rfc822\r\n\r\n";
  deep += "last";
  auto root = NewMessage(MimeString(deep), nullptr);
  root->Parse();
  int entities = 1;
  const MimeMessage* node = root.get();
  // The count starts at 1 for the root and adds one for each embedded message reached. Parsing
  // must stop at kMimeMaxNestingDepth.
  while (node->Body().Message() != nullptr) {
    node = node->Body().Message();
    ++entities;
  }
  EXPECT_EQ(entities, kMimeMaxNestingDepth);
  // The deepest parsed entity holds one header, and the remaining nested headers stay in its body
  // as text. That is why reassembly still matches the input.
  EXPECT_EQ(node->Headers().FieldCount(), 1);  // its body stays opaque text
  root->Assemble();
  EXPECT_EQ(root->AsString(), deep);
}

}  // namespace
}  // namespace stz::mime
