/*
 * Exercises the secure-message engine through its C-style API, against a temporary state folder
 * that holds a copy of the shared test PKI. The EngineTest fixture opens one engine context per
 * test. Its Pack helper drives the encode init, add and final calls over a list of items. Its
 * Unpack helper drives decode init, then item-by-item extraction, then decode final, and collects
 * the status, flags, hash, result text and items. Most tests build a letter with Letter, pack it
 * in some mode, sometimes alter or wrap the bytes, and check what Info, Unpack and the event texts
 * report. Other tests cover the report text, the working-certificate checks and a scripted engine
 * that fails one call.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine/engine_api.h"
#include "platform/engine/engine_certs.h"
#include "platform/engine/engine_texts.h"
#include "platform/engine/item_stream.h"
#include "platform/qncom/qncom.h"
#include "testing/scripted_engine.h"
#include "testing/shared_test_pki.h"
#include "testing/temp_home.h"
#include "testing/test_pki.h"
#include "tests/platform/engine/expect_items.h"
#include "tests/platform/engine/wrapped_container.h"

namespace stz::engine {
namespace {

// Date of the outer letter; the attached message uses kDate1 - 1, so the two dates always differ.
constexpr uint64_t kDate1 = 0x01DB4C0F12345678ull;

// A gateway's state folder with the test PKI: it signs as gateway1 and holds
// the keys of gateway1 and gateway2; user@peer.test is a correspondent
// whose key it does not have.
class EngineTest : public ::testing::Test {
 protected:
  // The steps run in a fixed order: PKI copy, library start, event mode, then context. A failed
  // ASSERT returns from SetUp early, before the context is made.
  void SetUp() override {
    ASSERT_EQ(testing::SharedTestPki::CopyInto(home_), 0u);
    QN_Initialize("stelvin-gw", 0x30001);
    SLN_SetEventMode(3);
    ASSERT_EQ(MHA_create_context(&h_), 0u);
  }
  // Closes the context before uninitialising the library, the reverse of SetUp's order.
  void TearDown() override {
    MHA_close_context(h_);
    QN_Uninitialize();
  }

  // Encodes items; returns the status of the first failing call.
  uint32_t Pack(const std::vector<StreamItem>& items, uint32_t mode, std::string* container,
                std::string* hash = nullptr) {
    // Each item is converted to the caller's record form by RecordFromItem before it is added. An
    // early return leaves the encode unfinished and the output strings untouched.
    if (uint32_t r = MHA_encode_init(h_, mode)) return r;
    for (const StreamItem& i : items) {
      MHD_ITEM record;
      RecordFromItem(i, &record);
      if (uint32_t r = MHA_encode_add(h_, &record)) return r;
    }
    MHA_SMIME* out = nullptr;
    // On success the engine returns an output object that it owns. Its bytes and hash are copied
    // into the strings before MHA_smime_free releases it, so the strings stay valid afterwards.
    if (uint32_t r = MHA_encode_final(h_, &out)) return r;
    container->assign(out->pData, out->cbData);
    if (hash) hash->assign(out->szHash, out->cbHash);
    EXPECT_EQ(MHA_smime_free(h_, out), 0u);
    return 0;
  }

  // What one Unpack call gathered: the decode-init status, the flags after it, the hash the engine
  // wrote into the input, the result text and each extracted item. When the status is nonzero,
  // only status, flags and result text are filled.
  struct Decoded {
    uint32_t status = 0;
    uint32_t flags = 0;
    std::string hash;
    std::string result_text;
    std::vector<StreamItem> items;
  };

  // MHA_smime_info's status, and its flags in *info.
  uint32_t Info(const std::string& data, uint32_t* info) {
    // The probe points at data's bytes, so data must outlive the call. *info is zeroed first, so a
    // failing probe leaves 0 rather than stale flags.
    MHA_SMIME probe{};
    probe.pData = data.data();
    probe.cbData = static_cast<uint32_t>(data.size());
    *info = 0;
    return MHA_smime_info(h_, &probe, info);
  }

  // Decode init receives flags_in through d.flags and writes the new flags back there. The default
  // 0x10 is the bit RoundTripInEveryMode expects to find kept in every result.
  Decoded Unpack(const std::string& container, uint32_t flags_in = 0x10) {
    Decoded d;
    MHA_SMIME in{};
    in.pData = container.data();
    in.cbData = static_cast<uint32_t>(container.size());
    d.flags = flags_in;
    uint64_t result = 0;
    MHA_SMIME* out = nullptr;
    d.status = MHA_decode_init(h_, &in, &d.flags, &result, &out);
    // None of these decodes returns an output object through out.
    EXPECT_EQ(out, nullptr);
    // The result comes back as an integer handle. Its text is copied before the handle is freed,
    // and this happens even when decode init failed, so failure texts are kept too.
    if (result) {
      d.result_text = reinterpret_cast<MHA_RESULT*>(result)->pszResultText;
      EXPECT_EQ(MHA_result_free(h_, result), 0u);
    }
    if (d.status != 0) return d;
    // The engine writes the hash into the caller's input struct; it is read only after a
    // successful init.
    d.hash.assign(in.szHash, in.cbHash);
    MHD_ITEM* item = nullptr;
    // The previous item is freed before each extraction. On the first pass item is null, and the
    // free must still return 0. ItemsComeOneAtATime shows that extraction is refused while an item
    // is held. The loop ends when extraction yields no item.
    for (;;) {
      EXPECT_EQ(MHA_object_free(h_, item), 0u);
      EXPECT_EQ(MHA_decode_extract_slnfile(h_, &item), 0u);
      if (!item) break;
      StreamItem copy;
      EXPECT_TRUE(ItemFromRecord(*item, &copy));
      d.items.push_back(copy);
    }
    // Ends the decode; from here on, extraction is refused until a new decode init.
    MHA_decode_final(h_);
    return d;
  }

  // Joins every event text the query returns, treating a null text as empty; a failing query gives
  // an empty string. Tests use it for failure messages and to search for event wording.
  std::string EventTexts() {
    uint32_t count = 0;
    SLN_EVENT_TEXT* entries = nullptr;
    std::string all;
    if (SLN_GetEventTexts(2, 0, 0, &count, &entries) == 0)
      for (uint32_t i = 0; i < count; ++i) all += entries[i].text ? entries[i].text : "";
    return all;
  }

  testing::TempHome temp_;
  // This relies on temp_ being declared, and so constructed, before home_.
  std::string home_ = temp_.path();
  uint64_t h_ = 0;
};

// The hash a returning report gives the sender: what follows the marker at
// the start of a line, up to the line end, without blanks.
std::string HashOnMarkerLine(const std::string& text) {
  // Only the first occurrence of the marker is looked at, and it must begin the text or follow a
  // line feed; otherwise the placeholder is returned. For example, a text holding "\n", the
  // marker, then " AB CD\r\n" gives "ABCD".
  const std::string marker = kHashMarker;
  size_t at = text.find(marker);
  if (at == std::string::npos || (at > 0 && text[at - 1] != '\n')) return "(no marker line)";
  std::string hash;
  for (size_t i = at + marker.size(); i < text.size() && text[i] != '\r' && text[i] != '\n'; ++i)
    if (text[i] != ' ') hash += text[i];
  return hash;
}

// A message with every item kind, an attached message with its own items,
// binary content and windows-1251 texts.
std::vector<StreamItem> Letter(const std::string& to, uint64_t date = kDate1) {
  // Each string in a record has to survive byte for byte, including the five-byte attachment with
  // NULs. So the round trip checks binary content as well as text. To and Bcc both carry to, and
  // the attached message ends with an empty attachment record.
  return {
      {MHD_BEGIN_MAIN_MESSAGE, "", "", "", 0},
      {MHD_FROM, "SMTP", "\xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC", "sender@peer.test", 0},
      {MHD_TO, "SMTP", "", to, 0},
      {MHD_CC, "SMTP", "", "anyone@stz.test", 0},  // only the domain has a certificate
      {MHD_BCC, "SMTP", "", to, 0},
      {MHD_SUBJECT, "\xD2\xE5\xEC\xE0 \xEF\xE8\xF1\xFC\xEC\xE0", "", "", 0},
      {MHD_DATE, "", "", "", date},
      {MHD_BODY, "\xD2\xE5\xEA\xF1\xF2\r\nline 2\r\n", "", "", 0},
      {MHD_HTML, "<p>\xD2\xE5\xEA\xF1\xF2</p>", "", "", 0},
      {MHD_ATTACHMENT, "\xF4\xE0\xE9\xEB.bin", std::string("\x00\x01\xFF\x00\x7F", 5), "", 0},
      {MHD_BEGIN_ATTACH_MESSAGE, "", "", "", 0},
      {MHD_FROM, "EX", "Inner", "/o=Org/ou=Site/cn=Recipients/cn=inner", 0},
      {MHD_TO, "NOTES", "", "CN=Someone/O=Org", 0},  // inner recipients need no certificate
      {MHD_SUBJECT, "inner", "", "", 0},
      {MHD_DATE, "", "", "", kDate1 - 1},
      {MHD_BODY, "inner body", "", "", 0},
      {MHD_ATTACHMENT, "", "", "", 0},
      {MHD_END_ATTACH_MESSAGE, "", "", "", 0},
      {MHD_END_MAIN_MESSAGE, "", "", "", 0},
  };
}

TEST_F(EngineTest, RoundTripInEveryMode) {
  const std::string verified = "\xEF\xEE\xE4\xEF\xE8\xF1\xFC \xE2\xE5\xF0\xED\xE0";  // подпись верна
  struct Case {
    uint32_t mode;
    uint32_t flags;  // expected out of decode, 0x10 kept from the caller
  } cases[] = {
      {0, 0x10},
      {kModeSign, 0x12},
      {kModeEncrypt, 0x11},
      {kModeEncrypt | kModeSign | kModeReport, 0x1B},
      {kModeSign | kModeOutputFlag4, 0x12},
  };
  // Each mode packs a fresh letter to gateway2, whose key this home holds. It then checks the hash
  // form, probes the container, decodes it and compares the items.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    std::vector<StreamItem> letter = Letter("gateway2@stz.test");
    std::string container, hash;
    ASSERT_EQ(Pack(letter, c.mode, &container, &hash), 0u) << EventTexts();
    // The hash given at encode time is 64 upper-case hexadecimal characters.
    EXPECT_EQ(hash.size(), 64u);
    EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hash;

    uint32_t info = 0;
    EXPECT_EQ(Info(container, &info), 0u);
    // The probe reports 0x10 plus only the mode bits inside mask 0xB, so a mode bit outside that
    // mask is not echoed. In the table, kModeSign with kModeOutputFlag4 also decodes to 0x12, the
    // same as kModeSign alone.
    EXPECT_EQ(info, 0x10 | (c.mode & 0xB));

    Decoded d = Unpack(container);
    ASSERT_EQ(d.status, 0u) << d.result_text << EventTexts();
    EXPECT_EQ(d.flags, c.flags);
    // The hash from decoding and the one on the result text's marker line must both equal the
    // encode-time hash.
    EXPECT_EQ(d.hash, hash);
    EXPECT_EQ(HashOnMarkerLine(d.result_text), hash) << d.result_text;
    ExpectSameItems(letter, d.items);
    // Only signed modes must name a verified signature and the signer's address in the result
    // text.
    if (c.mode & kModeSign) {
      EXPECT_NE(d.result_text.find(verified), std::string::npos) << d.result_text;
      EXPECT_NE(d.result_text.find(crypto::kTestGateway1Email), std::string::npos) << d.result_text;
    }
  }
}

// Two letters that differ only in the main date must hash differently, so the date is part of what
// is hashed.
TEST_F(EngineTest, HashDiffersWithTheDateAlone) {
  std::string c1, c2, h1, h2;
  ASSERT_EQ(Pack(Letter("gateway2@stz.test", kDate1), kModeSign, &c1, &h1), 0u);
  ASSERT_EQ(Pack(Letter("gateway2@stz.test", kDate1 + 10000000), kModeSign, &c2, &h2), 0u);
  EXPECT_NE(h1, h2);
}

TEST_F(EngineTest, TamperedContainerHasAnInvalidSignature) {
  std::string container;
  ASSERT_EQ(Pack(Letter("gateway2@stz.test"), kModeSign, &container), 0u);
  // A signed-only container holds the body text in the clear, so the text can be found and one
  // byte of it changed, which must break the signature check.
  size_t body = container.find("line 2");
  ASSERT_NE(body, std::string::npos);
  container[body] = 'L';
  Decoded d = Unpack(container);
  // A bad signature yields no items and no hash marker in the result text.
  EXPECT_EQ(d.status, kEngineBadSignature);
  EXPECT_TRUE(d.items.empty());
  EXPECT_NE(d.result_text.find("\xED\xE5\xE2\xE5\xF0\xED\xE0"), std::string::npos);  // неверна
  EXPECT_EQ(d.result_text.find(kHashMarker), std::string::npos) << "no hash of an unverified stream";
  // Unsigning it by editing the clear header does not help either.
  container[6] = 0;
  // Byte 6 is the same clear-header byte that wrong_kind rewrites in
  // GarbageIsABadFormatAndNotRecognised. Zeroing it makes the container unreadable rather than
  // unsigned.
  EXPECT_EQ(Unpack(container).status, kEngineBadFormat);
}

TEST_F(EngineTest, ContainerForAnotherGatewayIsNotOpened) {
  std::string container;
  // The main recipient has no key in this home, so the container is enveloped for other keys.
  ASSERT_EQ(Pack(Letter(crypto::kTestUserEmail), kModeEncrypt | kModeSign, &container), 0u) << EventTexts();
  // Drop the key of the domain certificate the Cc line was enveloped for
  // too, so that no key of this gateway is among the recipients.
  std::filesystem::remove(home_ + "/certs/CurrentUser/My/gw1.pem");
  std::filesystem::remove(home_ + "/certs/LocalMachine/My/gw2.pem");
  Decoded d = Unpack(container);
  // With neither gateway key file present, decoding fails with kEngineInternal, and the event text
  // says the container is for another gateway.
  EXPECT_EQ(d.status, kEngineInternal);
  EXPECT_NE(EventTexts().find("another gateway"), std::string::npos) << EventTexts();
}

TEST_F(EngineTest, RecipientWithoutCertificateFailsTheEncoding) {
  std::string container;
  // Encryption looks up each recipient's certificate, so one address without a certificate fails
  // the whole encoding, and that address appears in the event text.
  EXPECT_NE(Pack(Letter("nobody@nowhere.test"), kModeEncrypt, &container), 0u);
  EXPECT_NE(EventTexts().find("nobody@nowhere.test"), std::string::npos) << EventTexts();
  // Signing alone looks nobody up.
  EXPECT_EQ(Pack(Letter("nobody@nowhere.test"), kModeSign, &container), 0u);

  // Native names are looked up by their encapsulated addresses.
  struct Case {
    const char* type;
    const char* prefix;
    const char* domain;
  } cases[] = {{"EX", "IMCEAEX-", "@exchange"}, {"notes", "IMCEALN-", "@lotus"}, {"SMTP", "CN=", "O=Org"}};
  for (const Case& c : cases) {
    crypto::Certificate cert;
    std::string looked_up;
    // Each native name is turned into an encapsulated address before the lookup. Nothing is found
    // here, but looked_up shows the form: the prefix at its start and the domain inside it. The
    // lower-case "notes" type still gets the IMCEALN- form, and the SMTP case keeps the name as
    // given, starting with CN=.
    EXPECT_FALSE(FindRecipientCertificate(c.type, "CN=Someone/O=Org", &cert, &looked_up));
    EXPECT_EQ(looked_up.rfind(c.prefix, 0), 0u) << looked_up;
    EXPECT_NE(looked_up.find(c.domain), std::string::npos) << looked_up;
  }
}

TEST_F(EngineTest, GarbageIsABadFormatAndNotRecognised) {
  std::string good;
  ASSERT_EQ(Pack(Letter("gateway2@stz.test"), kModeSign | kModeEncrypt, &good), 0u);
  // Damaged variants of a good signed and enveloped container: the first 16 bytes alone, one byte
  // short, byte 6 set to claim signing only, and bytes 16 to 39 overwritten with 'A'.
  std::string header_only = good.substr(0, 16);
  std::string short_payload = good.substr(0, good.size() - 1);
  std::string wrong_kind = good;  // says signed only, carries an enveloped payload
  wrong_kind[6] = kModeSign;
  std::string broken_cms = good;
  for (size_t i = 16; i < 40; ++i) broken_cms[i] = 'A';
  const std::string cases[] = {"", "STZQ", "MIME-Version: 1.0\r\n\r\nhello", header_only, short_payload,
                               wrong_kind, broken_cms};
  // Every case decodes to kEngineBadFormat. The probe must fail with a negative status only where
  // the size differs from good's, so wrong_kind and broken_cms are not probed.
  for (const std::string& c : cases) {
    Decoded d = Unpack(c);
    EXPECT_EQ(d.status, kEngineBadFormat) << c.size();
    uint32_t info = 0;
    if (c.size() != good.size()) {
      EXPECT_LT(static_cast<int32_t>(Info(c, &info)), 0);
    }
  }
}

TEST_F(EngineTest, ContainerCarriedByAMessageIsOpened) {
  struct Case {
    Wrap how;
    uint32_t mode;
  } cases[] = {
      {Wrap::kMultipart, kModeEncrypt | kModeSign | kModeReport},
      {Wrap::kNestedMultipart, kModeSign},
      {Wrap::kWholeBody, kModeEncrypt | kModeSign},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    std::vector<StreamItem> letter = Letter("gateway2@stz.test");
    std::string container, hash;
    ASSERT_EQ(Pack(letter, c.mode, &container, &hash), 0u) << EventTexts();
    // Only the whole-body wrap carries the raw bytes, at the very end of the message; the
    // attachment wraps hold them in base64, so the raw bytes are not found.
    std::string message = WrapContainer(container, c.how);
    ASSERT_EQ(message.find(container), c.how == Wrap::kWholeBody ? message.size() - container.size()
                                                                  : std::string::npos);
    uint32_t info = 0;
    EXPECT_EQ(Info(message, &info), 0u);
    // Each mode here lies within the probe's mask, so both the probe flags and the decode flags
    // equal 0x10 plus the mode.
    EXPECT_EQ(info, 0x10 | c.mode);
    Decoded d = Unpack(message);
    ASSERT_EQ(d.status, 0u) << d.result_text << EventTexts();
    EXPECT_EQ(d.flags, 0x10 | c.mode);
    EXPECT_EQ(d.hash, hash);
    EXPECT_EQ(HashOnMarkerLine(d.result_text), hash) << d.result_text;
    ExpectSameItems(letter, d.items);
  }
}

TEST_F(EngineTest, MessageWithoutAWholeContainer) {
  std::string container;
  ASSERT_EQ(Pack(Letter("gateway2@stz.test"), kModeSign | kModeReport, &container), 0u);
  // Part headers that carry the container's attachment name in upper case, with base64 transfer
  // encoding.
  const std::string named =
      "Content-Type: application/octet-stream; name=\"SLN$VLZH.QNT\"\r\nContent-Transfer-Encoding: base64\r\n";
  const std::string elsewhere = "Content-Type: application/octet-stream; name=\"other.bin\"\r\n";
  const std::string wrapped = WrapContainer(container, Wrap::kMultipart);
  struct Case {
    const char* what;
    std::string message;
    bool claimed;  // the header is readable: ours, though it cannot be opened
  } cases[] = {
      {"truncated", WrapContainer(container.substr(0, container.size() * 2 / 3), Wrap::kMultipart), true},
      {"truncated body", WrapContainer(container.substr(0, container.size() - 1), Wrap::kWholeBody), true},
      {"not a container", MessageWithPart(named, "aGVsbG8gd29ybGQ=\r\n"), false},
      {"broken base64", MessageWithPart(named, "!!!!\r\n"), false},
      {"under another name", MessageWithPart(elsewhere, container), false},
      {"in an attached message", MessageWithPart("Content-Type: message/rfc822\r\n", wrapped), false},
      {"plain", "From: a@b.test\r\nSubject: hi\r\n\r\nhello\r\n", false},
      {"no header", "\r\n\r\n", false},
  };
  // A claimed case passes the probe with the packed mode's flags, yet still fails to decode. An
  // unclaimed case fails the probe with a negative status. No case yields items or a hash marker.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t info = 0;
    uint32_t status = Info(c.message, &info);
    if (c.claimed) {
      EXPECT_EQ(status, 0u);
      EXPECT_EQ(info, 0x10 | kModeSign | kModeReport);
    } else {
      EXPECT_LT(static_cast<int32_t>(status), 0);
    }
    Decoded d = Unpack(c.message);
    EXPECT_EQ(d.status, kEngineBadFormat);
    EXPECT_TRUE(d.items.empty());
    EXPECT_EQ(d.result_text.find(kHashMarker), std::string::npos);
  }
}

TEST_F(EngineTest, ItemsComeOneAtATime) {
  std::string container;
  ASSERT_EQ(Pack(Letter("gateway2@stz.test"), 0, &container), 0u);
  MHA_SMIME in{};
  in.pData = container.data();
  in.cbData = static_cast<uint32_t>(container.size());
  uint32_t flags = 0;
  uint64_t result = 0;
  MHA_SMIME* out = nullptr;
  // flags start at 0 here, not at Unpack's default of 0x10.
  ASSERT_EQ(MHA_decode_init(h_, &in, &flags, &result, &out), 0u);
  MHD_ITEM* first = nullptr;
  MHD_ITEM* second = nullptr;
  ASSERT_EQ(MHA_decode_extract_slnfile(h_, &first), 0u);
  // While the first item is still held, extracting another is refused.
  EXPECT_NE(MHA_decode_extract_slnfile(h_, &second), 0u) << "the first item was not freed";
  EXPECT_EQ(MHA_object_free(h_, first), 0u);
  ASSERT_EQ(MHA_decode_extract_slnfile(h_, &second), 0u);
  // FROM is the letter's second item, after BEGIN_MAIN_MESSAGE.
  EXPECT_EQ(second->kind, MHD_FROM);
  MHA_object_free(h_, second);
  MHA_decode_final(h_);
  // After decode final no decode is open, so extraction is refused.
  EXPECT_NE(MHA_decode_extract_slnfile(h_, &second), 0u) << "no decode open";
  MHA_result_free(h_, result);
}

TEST_F(EngineTest, ReportTextHasOneLinePerHeaderItem) {
  ASSERT_EQ(MHA_init_text(h_), 0u);
  for (const StreamItem& i : Letter("to@peer.test")) {
    // Stops at the attached message, so only the outer letter's items reach the text.
    if (i.kind == MHD_BEGIN_ATTACH_MESSAGE) break;
    MHD_ITEM record;
    RecordFromItem(i, &record);
    ASSERT_EQ(MHA_add_to_text(h_, &record), 0u);
  }
  MHA_SMIME* text = nullptr;
  ASSERT_EQ(MHA_final_text(h_, &text), 0u);
  std::string t(text->pData, text->cbData);
  EXPECT_EQ(MHA_smime_free(h_, text), 0u);
  // There is one CR LF-ended line each for From, To, Cc, Bcc, Subject and Date, in item order;
  // body, HTML and attachment items add nothing. A sender with a display name is written as name
  // <address> (type), and the others as address (type).
  EXPECT_EQ(t,
            "\xCE\xF2: \xCE\xF2\xEF\xF0\xE0\xE2\xE8\xF2\xE5\xEB\xFC <sender@peer.test> (SMTP)\r\n"
            "\xCA\xEE\xEC\xF3: to@peer.test (SMTP)\r\n"
            "\xCA\xEE\xEF\xE8\xFF: anyone@stz.test (SMTP)\r\n"
            "\xD1\xEA\xF0\xFB\xF2\xE0\xFF \xEA\xEE\xEF\xE8\xFF: to@peer.test (SMTP)\r\n"
            "\xD2\xE5\xEC\xE0: \xD2\xE5\xEC\xE0 \xEF\xE8\xF1\xFC\xEC\xE0\r\n"
            "\xC4\xE0\xF2\xE0: 11.12.2024 20:55:55\r\n");
  // A second free of the same object must be refused.
  EXPECT_NE(MHA_smime_free(h_, text), 0u) << "freed twice";
}

TEST_F(EngineTest, WorkingCertificateDecidesVcertInit) {
  // With the PKI's working certificates present, init, the expiry check and the CRL refresh all
  // succeed. Once both My stores are removed, init fails.
  EXPECT_EQ(MHA_vcert_init(h_), 0u);
  EXPECT_EQ(MHA_CheckExpiringCertKey(h_, 0, 0), 0u);
  EXPECT_EQ(MHA_vcert_crl_refresh(h_), 0u);
  std::filesystem::remove_all(home_ + "/certs/CurrentUser/My");
  std::filesystem::remove_all(home_ + "/certs/LocalMachine/My");
  EXPECT_NE(MHA_vcert_init(h_), 0u);
}

// A self-signed certificate ending in `days`: its PEM, and that with its key.
void MakeSelfSigned(int days, std::string* cert_pem, std::string* with_key) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  ASSERT_TRUE(key && cert);
  // The version value 2 selects an X.509 v3 certificate.
  X509_set_version(cert, 2);
  // The serial depends on days, so the two certificates made by
  // ExpiringWorkingCertificateIsReported differ: 0x2000 + 60 and 0x2000 + 10.
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 0x2000 + days);
  // Valid from one hour ago until days days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_time_adj_ex(X509_getm_notAfter(cert), days, 0, nullptr);
  X509_NAME* name = X509_get_subject_name(cert);
  std::string common_name = "Soon Over " + std::to_string(days);  // one name per root
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Issuer equals subject, and the certificate is signed with its own key, which makes it
  // self-signed.
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  ASSERT_GT(X509_sign(cert, key, EVP_sha256()), 0);
  BIO* mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, cert);
  char* data = nullptr;
  cert_pem->assign(data, BIO_get_mem_data(mem, &data));
  // The key is written into the same memory BIO after the certificate, so with_key holds the
  // certificate PEM followed by the key PEM.
  PEM_write_bio_PrivateKey(mem, key, nullptr, nullptr, 0, nullptr, nullptr);
  with_key->assign(data, BIO_get_mem_data(mem, &data));
  BIO_free(mem);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TEST_F(EngineTest, ExpiringWorkingCertificateIsReported) {
  struct Case {
    int days;
    bool reported;
    std::string with_key;
  } cases[] = {{60, false, ""}, {10, true, ""}};
  // Both roots go in first: the trust anchors are read again only once a second.
  for (Case& c : cases) {
    std::string cert_pem;
    MakeSelfSigned(c.days, &cert_pem, &c.with_key);
    // Each root goes into the LocalMachine Root store under a name that carries its days.
    std::ofstream(home_ + "/certs/LocalMachine/Root/soon-" + std::to_string(c.days) + ".pem") << cert_pem;
  }
  for (const Case& c : cases) {
    // The only working certificate; a new file name each time, as the
    // stores cache what they parsed by file.
    std::filesystem::remove_all(home_ + "/certs/CurrentUser/My");
    std::filesystem::create_directories(home_ + "/certs/CurrentUser/My");
    std::filesystem::remove(home_ + "/certs/LocalMachine/My/gw2.pem");
    std::ofstream(home_ + "/certs/CurrentUser/My/soon-" + std::to_string(c.days) + ".pem") << c.with_key;
    SLN_SetEventMode(3);
    ASSERT_EQ(MHA_vcert_init(h_), 0u) << EventTexts();
    EXPECT_EQ(MHA_CheckExpiringCertKey(h_, 0, 0), 0u);
    // Only the 10-day certificate must be named, by its CN "Soon Over 10", in the event texts; the
    // 60-day one must not.
    EXPECT_EQ(EventTexts().find("Soon Over " + std::to_string(c.days)) != std::string::npos, c.reported)
        << c.days << EventTexts();
  }
}

TEST_F(EngineTest, ScriptedEngineFailsOneOperation) {
  // Wraps the current engine and installs the wrapper. SetForTesting(nullptr) at the end puts the
  // default back, and no ASSERT stands in between, so a failing check does not skip the reset.
  ScriptedEngine scripted(SecureEngine::Current());
  SecureEngine::SetForTesting(&scripted);
  // Going by the expected count of three calls, two adds pass and the third is refused with
  // kEngineRefused. The second Pack then succeeds, so the scripted failure is spent.
  scripted.Fail(EngineOp::kEncodeAdd, kEngineRefused, 1, /*pass=*/2);
  std::string container;
  EXPECT_EQ(Pack(Letter("gateway2@stz.test"), kModeSign, &container), kEngineRefused);
  EXPECT_EQ(scripted.Calls(EngineOp::kEncodeAdd), 3);
  EXPECT_EQ(Pack(Letter("gateway2@stz.test"), kModeSign, &container), 0u);
  SecureEngine::SetForTesting(nullptr);
}

}  // namespace
}  // namespace stz::engine
