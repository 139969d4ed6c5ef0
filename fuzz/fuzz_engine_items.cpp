// What the engine hands out after it opened a peer's container is the
// peer's to choose. Any bytes become the hash and the items of a decode
// (an item stream when they are one, else one item per line: the first
// byte picks the kind, '|' separates its texts), and the outer message of
// the same bytes gives the envelope; the message is rebuilt, tested for a
// duplicate, addressed and delivered to the scripted store, in database
// mode for inputs of even length and in file mode for odd ones. Nothing
// may crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "incoming/engine_decode.h"
#include "mime/message.h"
#include "pipeline/pmstruc.h"
#include "platform/engine/item_stream.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_api.h"
#include "testing/item_engine.h"
#include "testing/scripted_store.h"
#include "zudovi/frame.h"

namespace {

stz::engine::ItemEngine* g_engine = nullptr;
std::string* g_trash = nullptr;

std::vector<std::string> Split(std::string_view text, char by) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == by) {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<stz::engine::StreamItem> LineItems(std::string_view text) {
  std::vector<stz::engine::StreamItem> items;
  for (const std::string& line : Split(text, '\n')) {
    if (line.empty()) continue;
    std::vector<std::string> f = Split(std::string_view(line).substr(1), '|');
    f.resize(3);
    stz::engine::StreamItem item{static_cast<uint8_t>(line[0]) % 15u, f[0], f[1], f[2], 0};
    for (char c : f[0]) item.date = item.date * 131 + static_cast<uint8_t>(c);
    items.push_back(item);
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/stz-fuzz-items-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  setenv("STZUDOVI_HOME", tmpl, 1);
  QN_Initialize("stelvin-gw", 0x30001);
  g_trash = new std::string(std::string(tmpl) + "/");
  g_engine = new stz::engine::ItemEngine();
  stz::engine::SecureEngine::SetForTesting(g_engine);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint32_t mode = 0;
  if (!stz::engine::ParseItemStream(bytes, &mode, &g_engine->items)) g_engine->items = LineItems(bytes);
  g_engine->hash = std::string(bytes.substr(0, bytes.find('\n')));
  g_engine->held.reset();

  auto pm = std::make_unique<stz::pmstruc>();
  SGW_CONTEXT ctx{};
  pm->pStore = &ctx;
  stz::CopyText(pm->params.mail_trash, *g_trash);
  pm->params.conn_info.conn_type = size % 3 == 0 ? 1 : 0;
  pm->params.conn_info.server.ex_server.rfc822_count = static_cast<uint32_t>(size);
  auto* store = new stz::store::ScriptedStore();
  if (size % 2) store->Fail(stz::store::StoreOp::kIsBd, 0, -1);
  stz::store::GatewayStore::SetForTesting(store);

  const stz::mime::MimeString raw(bytes);
  stz::mime::MimeMessage outer(raw, nullptr);
  outer.Parse();
  stz::incoming::Decode(pm.get(), raw, outer, nullptr);
  stz::incoming::PassHashDown(pm.get(), static_cast<uint32_t>(size), bytes.data());
  std::free(pm->pszAttNames);
  stz::store::GatewayStore::SetForTesting(nullptr);
  delete store;
  SLN_SetEventMode(3);  // drop the events of this input
  return 0;
}
