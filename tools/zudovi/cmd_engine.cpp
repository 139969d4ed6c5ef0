// zudovi engine unpack: open a transport container by hand and show what
// the engine finds in it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/engine/engine_api.h"
#include "platform/engine/engine_texts.h"
#include "platform/engine/item_stream.h"
#include "platform/os/codepage.h"
#include "platform/qncom/qncom.h"
#include "tools/zudovi/command.h"

namespace zudovi_tool {
namespace {

using stz::platform::Cp1251ToUtf8;
using namespace stz::engine;

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  *out = s.str();
  return !in.bad();
}

const char* KindName(uint32_t kind) {
  static const char* const kNames[] = {"BEGIN_MAIN_MESSAGE", "END_MAIN_MESSAGE", "BEGIN_ATTACH_MESSAGE",
                                       "END_ATTACH_MESSAGE", "BODY", "ATTACHMENT", "FROM", "TO", "CC", "BCC",
                                       "DATE", "SUBJECT", "RESERVED", "HTML"};
  return kind < sizeof kNames / sizeof kNames[0] ? kNames[kind] : "UNKNOWN";
}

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

int Unpack(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: zudovi engine unpack IN\n");
    return 2;
  }
  std::string data;
  if (!ReadFile(args[0], &data)) {
    std::fprintf(stderr, "zudovi: cannot read %s\n", args[0].c_str());
    return 1;
  }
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
      if (copy.kind == MHD_END_ATTACH_MESSAGE && depth > 0) --depth;
      PrintItem(copy, depth);
      if (copy.kind == MHD_BEGIN_ATTACH_MESSAGE) ++depth;
      MHA_object_free(h, item);
    }
    MHA_decode_final(h);
  }
  MHA_close_context(h);
  QN_Uninitialize();
  return r == 0 ? 0 : 1;
}

const ZudoviCommand kUnpack("engine unpack", "IN", Unpack);

}  // namespace
}  // namespace zudovi_tool
