// `zudovi assemble` and `zudovi parse` with what an administrator types or
// receives: no header line of the caller's choosing, texts shown in UTF-8.
#include <cstdio>

#include "tests/tools/zudovi/tool_fixture.h"

namespace zudovi_tool_test {
namespace {

// The plain fixture is enough; no extra setup is needed.
class MessageTextTest : public ToolTest {};

// Each case smuggles a further header line into a value through CR LF or a bare LF, or puts a
// second address in --to. Each must be refused with exit 1 and nothing on stdout.
TEST_F(MessageTextTest, AssembleRefusesValuesThatAddHeaderLines) {
  const std::vector<std::string> kCases[] = {
      {"--from", "a@b\r\nBcc: evil@attacker.example", "--to", "x@y"},
      {"--from", "a@b", "--to", "c@d\r\nBcc: evil@attacker.example"},
      {"--from", "a@b", "--to", "x@y", "--cc", "c@d\r\nBcc: evil@attacker.example"},
      {"--from", "a@b", "--to", "x@y", "--bcc", "c@d\nBcc: evil@attacker.example"},
      {"--from", "a@b", "--to", "c@d, evil@attacker.example"},
      {"--from", "a@b", "--to", "x@y", "--subject", "hi\r\nBcc: evil@attacker.example"},
  };
  for (const auto& options : kCases) {
    std::vector<std::string> args = {"assemble"};
    // The case's options are appended after the command name.
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun r = Run(args);
    EXPECT_EQ(r.rc, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(Contains(r.err, "message refused")) << r.err;
  }
  // The refusals are also written to events.log with this error code.
  EXPECT_TRUE(Contains(ReadFile(home_ / "logs" / "events.log"), "with error 0x80070057"));
}

TEST_F(MessageTextTest, AssembleWritesAnExchangeSenderOnOneLine) {
  // With --from-type EX the sender is written in IMCEAEX form. From, To, Cc and Subject must
  // follow one another on single CRLF lines, with no continuation lines.
  const ToolRun r = Run({"assemble", "--from", "a@b", "--from-type", "EX", "--to", "x@y", "--cc", "z@w", "--subject", "s"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // The header ends at the first empty line; if there is none, npos keeps the whole output.
  const std::string header = r.out.substr(0, r.out.find("\r\n\r\n"));
  EXPECT_TRUE(Contains(header, "From: IMCEAEX-YUBi@exchange\r\nTo: x@y\r\nCc: z@w\r\nSubject: ")) << header;
}

// Q-encoded word of bytes in a character set.
std::string Encoded(const char* charset, const std::string& bytes) {
  // Every byte is written as =XX, even plain ASCII, so the word is valid Q encoding in any
  // charset. Encoded("utf-8", "A") gives "=?utf-8?Q?=41?=".
  std::string out = std::string("=?") + charset + "?Q?";
  for (unsigned char b : bytes) {
    char hex[4];
    // hex holds "=", two upper-case digits and the terminating NUL.
    std::snprintf(hex, sizeof hex, "=%02X", b);
    out += hex;
  }
  return out + "?=";
}

// The same two texts are given in three charsets, and parse must show identical UTF-8 in each JSON
// field. Space between adjacent encoded words is dropped under RFC 2047, so the space in the
// subject comes from inside the second word.
TEST_F(MessageTextTest, ParseShowsTextsInUtf8) {
  const std::string hello = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";  // in UTF-8
  const std::string world = "\xD0\xBC\xD0\xB8\xD1\x80";
  const struct {
    const char* charset;
    std::string hello, world;  // in that set
  } kCases[] = {
      {"koi8-r", "\xF0\xD2\xC9\xD7\xC5\xD4", "\xCD\xC9\xD2"},
      {"utf-8", hello, world},
      {"windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xEC\xE8\xF0"},
  };
  for (const auto& c : kCases) {
    const fs::path path = work_ / "in.eml";
    // The body is raw 8bit in the declared charset, so memo depends on Content-Type. Only its
    // start is checked, because the body ends in CRLF.
    WriteFile(path, "From: " + Encoded(c.charset, c.hello) + " <a@b.c>\r\nTo: " + Encoded(c.charset, c.world) +
                        " <d@e.f>\r\nSubject: " + Encoded(c.charset, c.hello) + " " + Encoded(c.charset, " " + c.world) +
                        "\r\nContent-Type: text/plain; charset=" + c.charset +
                        "\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + c.world + "\r\n");
    const ToolRun r = Run({"parse", path.string()});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\"sender_name\": \"" + hello + "\"")) << c.charset << "\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "\"name\": \"" + world + "\"")) << c.charset;
    EXPECT_TRUE(Contains(r.out, "\"subject\": \"" + hello + " " + world + "\"")) << c.charset;
    EXPECT_TRUE(Contains(r.out, "\"memo\": \"" + world)) << c.charset;
  }
}

}  // namespace
}  // namespace zudovi_tool_test
