// A queue file is whatever the transport dropped into In. Any bytes go
// through the whole entry processing: parse, content kind, the engine's
// decode or the library's verification and decryption (against a test
// PKI), the policy, delivery to the scripted store (database mode for
// inputs of even length, file mode for odd ones), the received-mail log.
// Nothing may throw out, crash, leak or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "incoming/inbox_entry.h"
#include "pipeline/pmstruc.h"
#include "platform/engine/engine_api.h"
#include "platform/qncom/qncom.h"
#include "platform/store/store_api.h"
#include "testing/scripted_store.h"
#include "testing/test_pki.h"
#include "zudovi/frame.h"

namespace {

uint64_t g_engine = 0;
std::string* g_home = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/stz-fuzz-inbox-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  setenv("STZUDOVI_HOME", tmpl, 1);
  if (stz::crypto::MakeTestPki(tmpl) != 0) std::abort();
  QN_Initialize("stelvin-gw", 0x30001);
  QnConfig* config = SLN_GetConfig(0);
  // Reports off: each input would otherwise leave a file in Out.
  for (const char* name : {"OutputMessageFlags", "InputMessageFlags", "ArchiveFlags"})
    SLN_ConfWriteDWORD(config, name, 0);
  SLN_ConfWriteDWORD(config, "NotifyFlags", 0x2);
  if (MHA_create_context(&g_engine) != 0) std::abort();
  g_home = new std::string(tmpl);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto pm = std::make_unique<stz::pmstruc>();
  SGW_CONTEXT ctx{};
  pm->pStore = &ctx;
  pm->hEngine = g_engine;
  stz::CopyText(pm->params.mail_trash, *g_home + "/");
  stz::CopyText(pm->params.mail_out, *g_home + "/");
  stz::CopyText(pm->params.conn_info.type, "SMTP");
  auto* store = new stz::store::ScriptedStore();
  if (size % 2) store->Fail(stz::store::StoreOp::kIsBd, 0, -1);
  stz::store::GatewayStore::SetForTesting(store);

  stz::incoming::ProcessInboxEntry(pm.get(), data, static_cast<uint32_t>(size));
  if (pm->pMessage || pm->pszAttNames || pm->hDecodeResult) std::abort();  // everything released

  stz::store::GatewayStore::SetForTesting(nullptr);
  delete store;
  SLN_SetEventMode(3);  // drop the events of this input
  return 0;
}
