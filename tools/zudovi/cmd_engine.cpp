// zudovi engine pack / unpack: make a transport container from a message
// file, and open one, by hand.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mime/headers.h"
#include "mime/message.h"
#include "mime/mime_string.h"
#include "pipeline/crypto_process.h"
#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/engine/item_stream.h"
#include "platform/os/codepage.h"
#include "platform/qncom/qncom.h"
#include "tools/zudovi/command.h"
#include "tools/zudovi/file_io.h"

namespace zudovi_tool {
namespace {

using stz::platform::Cp1251ToUtf8;
using namespace stz::engine;

// Maps an item kind to its name by its index in the table; any kind past the fourteen names gives
// "UNKNOWN".
const char* KindName(uint32_t kind) {
  static const char* const kNames[] = {"BEGIN_MAIN_MESSAGE", "END_MAIN_MESSAGE", "BEGIN_ATTACH_MESSAGE",
                                       "END_ATTACH_MESSAGE", "BODY", "ATTACHMENT", "FROM", "TO", "CC", "BCC",
                                       "DATE", "SUBJECT", "RESERVED", "HTML"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "UNKNOWN";
}

// Indents two spaces per depth, then prints the fields each kind uses: the text of a body, the
// name in a and data size in b of an attachment, the label, name and address in a, b and c of an
// address. Texts go from windows-1251 to UTF-8.
void PrintItem(const StreamItem& i, int depth) {
  std::printf("%*s%s", depth * 2, "", KindName(i.kind));
  switch (i.kind) {
    case MHD_BODY: case MHD_HTML:
      std::printf(" (%zu bytes)\n%s\n", i.a.size(), Cp1251ToUtf8(i.a).c_str());
      return;
    case MHD_ATTACHMENT:
      std::printf(" %s (%zu bytes)\n", Cp1251ToUtf8(i.a).c_str(), i.b.size());
      return;
    case MHD_FROM: case MHD_TO: case MHD_CC: case MHD_BCC:
      std::printf(" %s: \"%s\" <%s>\n", i.a.c_str(), Cp1251ToUtf8(i.b).c_str(), Cp1251ToUtf8(i.c).c_str());
      return;
    case MHD_DATE:
      std::printf(" %s UTC\n", FormatFileTime(i.date).c_str());
      return;
    case MHD_SUBJECT:
      std::printf(" %s\n", Cp1251ToUtf8(i.a).c_str());
      return;
    default:
      std::printf("\n");
  }
}

// Reads the container, opens a context and decodes it, then prints status, flags and hash. A
// returned result text is printed and freed. On success it extracts items until the call fails or
// gives none, freeing each item after printing it.
int Unpack(const std::vector<std::string>& args) {
  if (args.size() != 1 || args[0].empty()) return kBadUsage;
  std::string data;
  if (!ReadWholeFile(args[0], &data)) return 1;
  QN_Initialize("stelvin-gw", 0x30001);
  uint64_t h = 0;
  MHA_create_context(&h);
  MHA_SMIME in{};
  in.pData = data.data();
  in.cbData = static_cast<uint32_t>(data.size());
  uint32_t flags = 0;
  uint64_t result = 0;
  MHA_SMIME* out = nullptr;
  uint32_t r = MHA_decode_init(h, &in, &flags, &result, &out);
  std::printf("Status: 0x%X\nFlags: 0x%X%s%s%s\n", r, flags, flags & kDecodedEncrypted ? " encrypted" : "",
              flags & kDecodedSigned ? " signed" : "", flags & kDecodedReport ? " report-wanted" : "");
  // The hash is printed with its length cbHash, not up to a terminating NUL.
  if (r == 0) std::printf("Hash: %.*s\n", static_cast<int>(in.cbHash), in.szHash);
  if (result) {
    std::printf("Result:\n%s", Cp1251ToUtf8(reinterpret_cast<MHA_RESULT*>(result)->pszResultText).c_str());
    MHA_result_free(h, result);
  }
  if (r == 0) {
    std::printf("Items:\n");
    int depth = 0;
    MHD_ITEM* item = nullptr;
    while (MHA_decode_extract_slnfile(h, &item) == 0 && item) {
      StreamItem copy;
      ItemFromRecord(*item, &copy);
      // An END item steps out before printing so it lines up with its BEGIN; the depth > 0 check
      // keeps an unmatched END from going negative.
      if (copy.kind == MHD_END_ATTACH_MESSAGE && depth > 0) --depth;
      PrintItem(copy, depth);
      if (copy.kind == MHD_BEGIN_ATTACH_MESSAGE) ++depth;
      MHA_object_free(h, item);
    }
    // decode_final is called only after a successful decode_init.
    MHA_decode_final(h);
  }
  MHA_close_context(h);
  QN_Uninitialize();
  return r == 0 ? 0 : 1;
}

// --- pack ---

int Pack(const std::vector<std::string>& args) {
  std::vector<std::string> files;
  uint32_t mode = 0;
  // An unknown option adds an empty file name, so the count check fails: "a.eml --x out" gives
  // three names and the usage error.
  for (const std::string& a : args) {
    if (a == "--sign") mode |= kModeSign;
    else if (a == "--encrypt") mode |= kModeEncrypt;
    else if (a == "--report") mode |= kModeReport;
    else if (!a.empty() && a[0] != '-') files.push_back(a);
    else files.push_back("");  // an unknown option
  }
  if (files.size() != 2 || files[0].empty() || files[1].empty()) return kBadUsage;
  std::string text;
  if (!ReadWholeFile(files[0], &text)) return 1;
  stz::mime::MimeMessage message(stz::mime::MimeString(text), nullptr);
  message.Parse();
  // A parse that found no header fields means the input is not a message.
  if (message.Headers().FieldCount() == 0) {
    std::fprintf(stderr, "zudovi: %s is not a message\n", files[0].c_str());
    return 1;
  }

  QN_Initialize("stelvin-gw", 0x30001);
  // Events are collected so they can be listed if the engine refuses the message.
  SLN_SetEventMode(3);
  uint64_t h = 0;
  MHA_create_context(&h);
  // The items as the outgoing worker gives them; a message without From
  // goes without a sender, as the tool has no gateway identity.
  const GwParams params{};
  int rc = 0;
  {
    // Kept in an inner scope so the result tied to h is released before the context is closed at
    // 557.
    stz::pipeline::EngineResult out(h);
    const int32_t r = stz::pipeline::EncodeWithEngine(h, mode, params, message, &out);
    if (r != 0) {
      uint32_t count = 0;
      SLN_EVENT_TEXT* events = nullptr;
      std::fprintf(stderr, "zudovi: the engine refused the message (0x%X)\n", static_cast<uint32_t>(r));
      if (SLN_GetEventTexts(2, 0, 0, &count, &events) == 0)
        for (uint32_t i = 0; i < count; ++i) std::fprintf(stderr, "  %s\n", Cp1251ToUtf8(events[i].text).c_str());
      rc = 1;
    } else if (!WriteWholeFile(files[1], std::string_view(out.get()->pData, out.get()->cbData))) {
      rc = 1;
    } else {
      std::printf("Size: %u\nHash: %.*s\n", out.get()->cbData, static_cast<int>(out.get()->cbHash), out.get()->szHash);
    }
  }
  MHA_close_context(h);
  QN_Uninitialize();
  return rc;
}

const ZudoviCommand kPack("engine pack", "IN.eml OUT [--sign] [--encrypt] [--report]", Pack);
const ZudoviCommand kUnpack("engine unpack", "IN (a container, or a message carrying sln$vlzh.qnt)", Unpack);

}  // namespace
}  // namespace zudovi_tool
