/*
 * Tests RegistryModel, which parses registry-export text into keys and values, finds them without
 * regard to case, edits them and writes them back. Parse takes the text and an optional vector
 * that gets one ParseIssue, with a line number, for each skipped or repeated line. Find returns a
 * pointer or null, and Set, Remove and HasKey change or query the model. Serialize writes CRLF
 * text that keeps comments, bad lines and the header. The tests check that a bad line costs only
 * itself, that a round trip reproduces the text, that case and a trailing separator do not matter,
 * and that loading time grows linearly with the file.
 */
#include "platform/qncom/registry_model.h"

#include <gtest/gtest.h>

#include <chrono>

namespace stz::qncom {
namespace {

// The application key most tests look up; other tests spell it in other cases or with a trailing
// separator and expect the same key.
constexpr const char* kApp = "HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M";

// A file as a person writes it: CRLF, a comment, escapes, windows-1251
// bytes, a value split over lines, a typo in the middle.
const std::string kHandWritten =
    "REGEDIT4\r\n"
    "\r\n"
    "; gateway settings\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
    "\"ConnType\"=dword:00000003\r\n"
    "\"INITmail_root\"=\"C:\\\\Mail \\\"root\\\"\\\\\"\r\n"
    "\"ConnName\"=\"\xCF\xEE\xF7\xF2\xE0\"\r\n"
    "\"Broken\"=dword:xyz\r\n"
    "\"Blob\"=hex(2):25,00,55,00,\\\r\n"
    "  53,00,00,00\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M]\r\n"
    "\"LNDN\"=\"user\"\r\n";

TEST(RegistryModel, ReadsHandWrittenFileAndSkipsOnlyTheBadLine) {
  std::vector<ParseIssue> issues;
  RegistryModel m = RegistryModel::Parse(kHandWritten, &issues);

  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].line, 8);
  EXPECT_EQ(issues[0].reason.find("xyz"), std::string::npos) << "a reason never quotes the line";

  const RegValue* conn = m.Find(kApp, "ConnType");
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(conn->type, RegType::kDword);
  EXPECT_EQ(conn->dword, 3u);
  // Escaped backslashes and quotes in the file are stored unescaped, so text holds the value
  // itself.
  EXPECT_EQ(m.Find(kApp, "INITmail_root")->text, "C:\\Mail \"root\"\\");
  EXPECT_EQ(m.Find(kApp, "ConnName")->text, "\xCF\xEE\xF7\xF2\xE0");
  EXPECT_EQ(m.Find(kApp, "Blob")->type, RegType::kRaw);
  // A hex(2) value is kept as raw text of type kRaw. The continuation backslash, the line break
  // and the leading spaces are dropped, and 25,00,55,00, is joined to 53,00,00,00.
  EXPECT_EQ(m.Find(kApp, "Blob")->text, "hex(2):25,00,55,00,53,00,00,00");
  EXPECT_EQ(m.Find(kApp, "")->text, "default");
  // The bad line leaves no value behind, though Serialize still writes it out.
  EXPECT_EQ(m.Find(kApp, "Broken"), nullptr);
  EXPECT_EQ(m.Find("HKEY_CURRENT_USER\\Software\\QUENTARA\\stelvin-gw-M", "LNDN")->text, "user");
}

// Parse, serialize and parse again: the second serialization must equal the first, so one pass
// already gives stable text, and every good value must match field by field.
TEST(RegistryModel, RewriteLosesNothing) {
  RegistryModel first = RegistryModel::Parse(kHandWritten, nullptr);
  std::string text = first.Serialize();
  EXPECT_NE(text.find("; gateway settings"), std::string::npos);
  EXPECT_NE(text.find("\"Broken\"=dword:xyz"), std::string::npos) << "a bad line is kept for its author";

  std::vector<ParseIssue> issues;
  RegistryModel second = RegistryModel::Parse(text, &issues);
  // The bad line kept in the text is reported again on the second parse.
  EXPECT_EQ(issues.size(), 1u);
  EXPECT_EQ(second.Serialize(), text);
  for (const char* name : {"ConnType", "INITmail_root", "ConnName", "Blob", ""}) {
    const RegValue* a = first.Find(kApp, name);
    const RegValue* b = second.Find(kApp, name);
    ASSERT_NE(b, nullptr) << name;
    EXPECT_EQ(a->text, b->text) << name;
    EXPECT_EQ(a->dword, b->dword) << name;
  }
}

// Key paths and value names compare without case. Set on an existing name changes the value but
// keeps the spelling already in the file.
TEST(RegistryModel, NamesCompareWithoutCase) {
  RegistryModel m = RegistryModel::Parse(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\quentara\\Stelvin-GW-M]\n"
      "\"SMTPPort\"=dword:19\n\"\xC8\xEC\xFF\"=\"cyr\"\n",
      nullptr);
  EXPECT_NE(m.Find(kApp, "smtpport"), nullptr);
  EXPECT_NE(m.Find(std::string(kApp) + "\\", "SMTPPORT"), nullptr) << "a trailing separator is the same key";
  EXPECT_NE(m.Find(kApp, "\xE8\xCC\xDF"), nullptr) << "windows-1251 letters fold too";

  RegValue v;
  v.name = "smtpport";
  v.type = RegType::kDword;
  v.dword = 587;
  m.Set(kApp, v);
  EXPECT_EQ(m.Find(kApp, "SMTPPort")->dword, 587u);
  // 587 in eight hex digits is 0000024b. The name comes out as SMTPPort, spelled as in the file,
  // not as the smtpport given to Set.
  EXPECT_NE(m.Serialize().find("\"SMTPPort\"=dword:0000024b"), std::string::npos)
      << "the spelling in the file is kept";
}

TEST(RegistryModel, EachMalformedLineIsSkippedAlone) {
  const char* bad_lines[] = {
      "\"NoQuote=\"x\"",          // quotes out of place
      "\"Name\" \"x\"",           // no '='
      "\"Name\"=\"open",          // string not closed
      "\"Name\"=\"x\" trailing",  // text after the string
      "\"Name\"=dword:123456789", // nine digits
      "\"Name\"=text",            // unknown data
      "\"Name\"=hex:zz",          // not hex
      "garbage line",
      "[HKEY_LOCAL_MACHINE\\unclosed",
  };
  for (const char* bad : bad_lines) {
    std::string text = std::string("REGEDIT4\n[") + kApp + "]\n\"A\"=\"1\"\n" + bad + "\n\"B\"=\"2\"\n";
    std::vector<ParseIssue> issues;
    RegistryModel m = RegistryModel::Parse(text, &issues);
    EXPECT_EQ(issues.size(), 1u) << bad;
    if (!issues.empty()) {
      EXPECT_EQ(issues[0].line, 4) << bad;
    }
    EXPECT_NE(m.Find(kApp, "B"), nullptr) << bad;
  }
}

TEST(RegistryModel, HexDataOverSeveralLines) {
  std::vector<ParseIssue> issues;
  RegistryModel m = RegistryModel::Parse(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n"
      "\"Long\"=hex:01,02,\\\n  03,04,\\\n  05\n"
      "\"Cut\"=hex(7):41,00,\\\n"  // promises a line that never comes
      "\"Next\"=\"still read\"\n"
      "\"Bad\"=hex:zz,\\\n  01\n"
      "\"Last\"=dword:1\n",
      &issues);
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "Long")->text, "hex:01,02,03,04,05");
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "Cut")->text, "hex(7):41,00,");
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "Next")->text, "still read");
  EXPECT_NE(m.Find("HKEY_LOCAL_MACHINE\\A", "Last"), nullptr);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].line, 8);
  // The bad value is written back as its two original lines, now ending in CRLF.
  EXPECT_NE(m.Serialize().find("\"Bad\"=hex:zz,\\\r\n  01\r\n"), std::string::npos)
      << "a bad value keeps its lines as written";
}

// A key header starting with [- deletes that key and its values, and a value given as - deletes
// that value. Setting y again in a second [A] section raises no issue here. The file's header line
// survives Serialize, and an empty model starts with REGEDIT4.
TEST(RegistryModel, ImportDirectivesAndEditorVersion5) {
  std::string text =
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n\"y\"=\"2\"\n"
      "[HKEY_LOCAL_MACHINE\\A\\B]\n\"z\"=\"3\"\n"
      "[-HKEY_LOCAL_MACHINE\\A\\B]\n"
      "[HKEY_LOCAL_MACHINE\\A]\n\"x\"=-\n\"y\"=\"later wins\"\n";
  std::vector<ParseIssue> issues;
  RegistryModel m = RegistryModel::Parse(text, &issues);
  EXPECT_TRUE(issues.empty());
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "x"), nullptr);
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "y")->text, "later wins");
  EXPECT_FALSE(m.HasKey("HKEY_LOCAL_MACHINE\\A\\B"));
  EXPECT_EQ(m.Serialize().rfind("Windows Registry Editor Version 5.00\r\n", 0), 0u)
      << "the header tells how hex(2) data is encoded: it stays";
  EXPECT_EQ(RegistryModel().Serialize().rfind("REGEDIT4\r\n", 0), 0u);
}

// Builds UTF-16LE bytes by hand: the FF FE byte-order mark, then each code unit low byte first.
// Parse detects this encoding and converts the text, so the value comes back as the single-byte
// windows-1251 text checked below.
TEST(RegistryModel, Utf16ExportBecomesWindows1251) {
  std::u16string u = u"Windows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"N\"=\"\u041F\u0440\u0438\"\r\n";
  std::string bytes = "\xFF\xFE";
  for (char16_t c : u) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  RegistryModel m = RegistryModel::Parse(bytes, nullptr);
  ASSERT_NE(m.Find("HKEY_LOCAL_MACHINE\\A", "N"), nullptr);
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "N")->text, "\xCF\xF0\xE8");
}

// Set on a path that is not in the model inserts the key after the last key it extends. Here that
// is A\smtp_ at index 1, so the new key lands at index 2, ahead of Z, not at the end.
TEST(RegistryModel, NewKeyJoinsItsRelatives) {
  RegistryModel m = RegistryModel::Parse(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n[HKEY_LOCAL_MACHINE\\A\\smtp_]\n[HKEY_LOCAL_MACHINE\\Z]\n", nullptr);
  RegValue v;
  v.name = "smtp_";
  v.text = "a@b";
  m.Set("HKEY_LOCAL_MACHINE\\A\\smtp_\\0", v);
  ASSERT_EQ(m.keys().size(), 4u);
  EXPECT_EQ(m.keys()[2].path, "HKEY_LOCAL_MACHINE\\A\\smtp_\\0");
  EXPECT_EQ(m.keys()[3].path, "HKEY_LOCAL_MACHINE\\Z");
}

TEST(RegistryModel, RepeatedValueReplacesTheEarlierInItsPlaceAndIsListed) {
  std::vector<ParseIssue> issues;
  RegistryModel m = RegistryModel::Parse(
      "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"Port\"=dword:19\n\"Other\"=\"o\"\n\"PORT\"=dword:24b\n"
      "\"gone\"=\"g\"\n\"Gone\"=-\n\"Back\"=\"b\"\n",
      &issues);
  ASSERT_EQ(issues.size(), 1u);
  EXPECT_EQ(issues[0].line, 5);
  EXPECT_TRUE(issues[0].repeated);
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "port")->dword, 587u);
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "gone"), nullptr);
  EXPECT_EQ(m.Serialize(),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"PORT\"=dword:0000024b\r\n\"Other\"=\"o\"\r\n"
            "\"Back\"=\"b\"\r\n\r\n");
  // Remove matches other to Other. Afterwards Find must still land on Back, so lookups stay right
  // for values after the removed one.
  ASSERT_TRUE(m.Remove("HKEY_LOCAL_MACHINE\\A", "other"));
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "back")->text, "b") << "the index follows a removal";
}

// One key of many values, half of them given twice and a tenth removed
// again: the time grows with the file, not with its square.
TEST(RegistryModel, LargeKeyLoadsInLinearTime) {
  // 50000 first values, 25000 repeats in another case and 5000 removals. That gives 25000 issues,
  // and 50000 - 5000 = 45000 values remain in the one key.
  constexpr int kValues = 50000;
  std::string text = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n";
  for (int i = 0; i < kValues; ++i) text += "\"v" + std::to_string(i) + "\"=\"first\"\r\n";
  for (int i = 0; i < kValues; i += 2) text += "\"V" + std::to_string(i) + "\"=\"second\"\r\n";
  for (int i = 0; i < kValues; i += 10) text += "\"v" + std::to_string(i) + "\"=-\r\n";
  auto start = std::chrono::steady_clock::now();
  std::vector<ParseIssue> issues;
  RegistryModel m = RegistryModel::Parse(text, &issues);
  auto took = std::chrono::steady_clock::now() - start;
  // A pass over earlier values per line took minutes here; linear takes a
  // fraction of a second, a few seconds in a sanitized debug build.
#ifdef __SANITIZE_ADDRESS__
  EXPECT_LT(took, std::chrono::seconds(30));
#else
  EXPECT_LT(took, std::chrono::seconds(5));
#endif
  EXPECT_EQ(issues.size(), static_cast<size_t>(kValues / 2));
  // v2 was repeated, v3 was given once, and v10 was removed after its repeat.
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "v2")->text, "second");
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "v3")->text, "first");
  EXPECT_EQ(m.Find("HKEY_LOCAL_MACHINE\\A", "v10"), nullptr);
  EXPECT_EQ(m.keys()[0].items.size(), static_cast<size_t>(kValues - kValues / 10));
}

}  // namespace
}  // namespace stz::qncom
