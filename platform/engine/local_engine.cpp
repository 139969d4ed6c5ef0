/*
 * Implements the secure message engine's calls on top of the local certificate stores. Each handle
 * from CreateContext owns an EngineContext with three separate sessions: encoding packs the
 * accumulated item stream into a signed and/or enveloped container, decoding unpacks a container
 * and hands its items out one at a time, and texting builds a report. Handed-out records go into a
 * process-wide set, so SmimeFree and ResultFree delete only live pointers. mu_ guards only the
 * handle map; a context is used without a lock once Find returns it.
 */
#include "platform/engine/local_engine.h"

#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/crypto/cert_store.h"
#include "platform/crypto/chain.h"
#include "platform/crypto/digest.h"
#include "platform/crypto/lookup.h"
#include "platform/engine/container.h"
#include "platform/engine/container_in_message.h"
#include "platform/engine/engine_certs.h"
#include "platform/engine/engine_texts.h"
#include "platform/engine/item_stream.h"
#include "platform/os/codepage.h"
#include "platform/os/last_error.h"
#include "platform/qncom/qncom.h"

namespace stz::engine {

// Sessions of one handle.
struct EngineContext {
  // encoding
  bool encoding = false;
  // Masked with kModeAll by EncodeInit; the same value goes into the stream header.
  uint32_t mode = 0;
  std::string stream;
  // Open attached messages, so that recipients of nested messages can be told apart from top-level
  // ones.
  uint32_t depth = 0;
  // Only To, Cc and Bcc items at depth 0; these are the only ones the container is enveloped for.
  std::vector<StreamItem> recipients;  // of the main message
  // decoding
  bool decoding = false;
  std::vector<StreamItem> items;
  size_t next_item = 0;
  // At most one record is out at a time; DecodeExtract refuses further calls until ObjectFree
  // returns this one.
  std::unique_ptr<MHD_ITEM> current;  // handed out, not yet freed
  // report text
  bool texting = false;
  std::string text;
};

namespace {

// Days before notAfter at which CheckExpiringCertKey starts logging.
constexpr int kExpiryWarningDays = 30;
constexpr uint32_t kEngineContent = 0x10;  // set by MHA_smime_info next to the mode bits

// Records the engine hands out, with what they point to. The record comes
// first, so the caller's pointer is the block's address.
struct OwnedSmime {
  // Must stay the first member: SmimeFree casts the record pointer straight back to OwnedSmime.
  // pData points into data, so data must not change afterwards.
  MHA_SMIME record{};
  std::string data;
};
struct OwnedResult {
  MHA_RESULT record{};
  std::string text;
};

std::mutex g_owned_mu;
std::set<void*>& Owned() {
  // Allocated once and never deleted, so it is still usable while the process exits.
  static auto* owned = new std::set<void*>();
  return *owned;
}
void Adopt(void* p) {
  std::lock_guard<std::mutex> lock(g_owned_mu);
  Owned().insert(p);
}
// True when p was handed out and not yet released; forgets it.
bool Release(void* p) {
  std::lock_guard<std::mutex> lock(g_owned_mu);
  // Erasing both tests membership and forgets the pointer, so a second free of the same pointer
  // fails.
  return Owned().erase(p) == 1;
}

MHA_SMIME* HandOutSmime(std::string data, const std::string& hash) {
  auto* owned = new OwnedSmime();
  owned->data = std::move(data);
  owned->record.pData = owned->data.data();
  owned->record.cbData = static_cast<uint32_t>(owned->data.size());
  // The hash is cut to the 128 bytes of szHash without a terminator; cbHash holds the count
  // copied.
  size_t n = std::min(hash.size(), sizeof owned->record.szHash);
  std::memcpy(owned->record.szHash, hash.data(), n);
  owned->record.cbHash = static_cast<uint32_t>(n);
  Adopt(owned);
  return &owned->record;
}

// The result record of a decode, its text made from facts.
uint64_t HandOutResult(const DecodeFacts& facts) {
  auto* owned = new OwnedResult();
  owned->text = DecodeResultText(facts);
  owned->record.pszResultText = owned->text.c_str();
  Adopt(owned);
  // The handle is the record's address as an integer, and ResultFree turns it back into that
  // address.
  return reinterpret_cast<uint64_t>(&owned->record);
}

void Event(const std::string& text) { SLN_LogEvent(1, 0xE0020011, "Secure message engine: " + text); }

// An invalid certificate gives an empty text, which drops the signer line from the result. The
// e-mail is appended only when the subject does not already contain it.
std::string SignerText(const crypto::Certificate& signer) {
  if (!signer.valid()) return {};
  std::string text = platform::Utf8ToCp1251(signer.SubjectName(true));
  std::string email = signer.EmailName();
  if (!email.empty() && text.find(email) == std::string::npos) text += " <" + email + ">";
  return text;
}

// Dates inside attached messages are skipped, and the first top-level date wins. With none, 0 is
// returned and the result text has no date line.
uint64_t MainDate(const std::vector<StreamItem>& items) {
  int depth = 0;
  for (const StreamItem& i : items) {
    if (i.kind == MHD_BEGIN_ATTACH_MESSAGE) ++depth;
    if (i.kind == MHD_END_ATTACH_MESSAGE) --depth;
    if (i.kind == MHD_DATE && depth == 0) return i.date;
  }
  return 0;
}

std::string Hex(uint32_t v) {
  char buf[16];
  // For example, 5 is written as "0x00000005".
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

}  // namespace

// Hashes the plain item stream, not the container, in both EncodeFinal and DecodeInit, so the two
// sides get comparable values.
std::string MessageHash(const std::string& data) { return crypto::Sha256Hex(data); }

LocalEngine::LocalEngine() = default;
LocalEngine::~LocalEngine() = default;

EngineContext* LocalEngine::Find(uint64_t h) {
  // The lock covers only the lookup; the returned pointer is used after it is released.
  std::lock_guard<std::mutex> lock(mu_);
  auto it = contexts_.find(h);
  return it == contexts_.end() ? nullptr : it->second.get();
}

uint32_t LocalEngine::InitMinimal() { return 0; }

uint32_t LocalEngine::CreateContext(uint64_t* handle) {
  if (!handle) return kEngineRefused;
  std::lock_guard<std::mutex> lock(mu_);
  *handle = next_handle_++;
  // Each call takes the next value of next_handle_ for the new context.
  contexts_[*handle] = std::make_unique<EngineContext>();
  return 0;
}

uint32_t LocalEngine::VcertInit(uint64_t h) {
  if (!Find(h)) return kEngineRefused;
  crypto::Certificate cert;
  // Only checks that a working certificate exists; the certificate is not kept.
  if (!crypto::FindWorkingCertificate(&cert)) {
    Event("no working certificate in the \"My\" stores");
    return kEngineInternal;
  }
  return 0;
}

uint32_t LocalEngine::VcertFinal(uint64_t h) { return Find(h) ? 0 : kEngineRefused; }

uint32_t LocalEngine::CloseContext(uint64_t h) {
  std::lock_guard<std::mutex> lock(mu_);
  return contexts_.erase(h) == 1 ? 0 : kEngineRefused;
}

uint32_t LocalEngine::VcertCrlRefresh(uint64_t h) {
  if (!Find(h)) return kEngineRefused;
  // Chain checks read the CRL stores themselves; this reads them now so that
  // a broken list shows up in the trace at the time of the periodic check.
  for (auto where : {crypto::StoreLocation::kCurrentUser, crypto::StoreLocation::kLocalMachine})
    crypto::LoadCrlFolder(crypto::StoreFolder(where, crypto::kStoreCrl));
  return 0;
}

uint32_t LocalEngine::CheckExpiringCertKey(uint64_t h) {
  if (!Find(h)) return kEngineRefused;
  crypto::Certificate cert;
  if (!crypto::FindWorkingCertificate(&cert)) return 0;  // VcertInit reports a missing one
  int days = 0, seconds = 0;
  // A null first time means "now", so days counts down to notAfter. If the difference cannot be
  // computed, nothing is logged.
  if (!ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert.x509()))) return 0;
  if (days < kExpiryWarningDays) {
    // An expired certificate gives negative days, which are logged as 0.
    Event("the working certificate " + platform::Utf8ToCp1251(cert.SubjectName(true)) + " expires in " +
          std::to_string(days < 0 ? 0 : days) + " days");
  }
  return 0;
}

uint32_t LocalEngine::CheckRAUpdate(uint64_t h) { return Find(h) ? 0 : kEngineRefused; }

uint32_t LocalEngine::EncodeInit(uint64_t h, uint32_t mode) {
  EngineContext* c = Find(h);
  if (!c) return kEngineRefused;
  // A new EncodeInit discards any unfinished stream and recipients; unknown mode bits are dropped.
  c->encoding = true;
  c->mode = mode & kModeAll;
  c->stream = StreamHeader(c->mode);
  c->depth = 0;
  c->recipients.clear();
  return 0;
}

uint32_t LocalEngine::EncodeAdd(uint64_t h, const MHD_ITEM* item) {
  EngineContext* c = Find(h);
  StreamItem copy;
  if (!c || !c->encoding || !item || !ItemFromRecord(*item, &copy)) return kEngineRefused;
  // Depth is raised before the check, and a refused begin is not appended to the stream.
  if (copy.kind == MHD_BEGIN_ATTACH_MESSAGE && ++c->depth > kMaxNesting) return kEngineRefused;
  if (copy.kind == MHD_END_ATTACH_MESSAGE && c->depth > 0) --c->depth;
  // From items and the recipients of attached messages never become encryption targets.
  if ((copy.kind == MHD_TO || copy.kind == MHD_CC || copy.kind == MHD_BCC) && c->depth == 0)
    c->recipients.push_back(copy);
  AppendItem(copy, &c->stream);
  return 0;
}

uint32_t LocalEngine::EncodeFinal(uint64_t h, MHA_SMIME** result) {
  EngineContext* c = Find(h);
  if (!c || !c->encoding || !result) return kEngineRefused;
  *result = nullptr;
  // Cleared before any check, so every failure below ends the session and a new EncodeInit is
  // needed.
  c->encoding = false;
  crypto::Certificate signer;
  // When the mode does not sign, signer stays an empty certificate and is passed that way.
  if ((c->mode & kModeSign) && !crypto::FindWorkingCertificate(&signer)) {
    Event("no working certificate to sign with");
    return kEngineRefused;
  }
  std::vector<crypto::Certificate> recipients;
  if (c->mode & kModeEncrypt) {
    if (c->recipients.empty()) {
      Event("a message without recipients cannot be encrypted");
      return kEngineRefused;
    }
    for (const StreamItem& r : c->recipients) {
      crypto::Certificate cert;
      std::string looked_up;
      // r.a is the address type and r.c the address, as ItemFromRecord filled them.
      if (!FindRecipientCertificate(r.a, r.c, &cert, &looked_up)) {
        Event("no certificate for the recipient " + looked_up + " or its domain");
        return kEngineRefused;
      }
      bool known = false;
      // Recipients that resolve to the same certificate, such as two users behind one domain
      // gateway, are enveloped for it only once.
      for (const crypto::Certificate& k : recipients) known = known || k.SameAs(cert);
      if (!known) recipients.push_back(cert);
    }
  }
  std::string container;
  if (!PackContainer(c->mode, c->stream, signer, recipients, &container)) {
    Event("the container could not be made, error " + Hex(platform::GetLastError()));
    return kEngineInternal;
  }
  *result = HandOutSmime(std::move(container), MessageHash(c->stream));
  c->stream.clear();
  return 0;
}

uint32_t LocalEngine::SmimeFree(uint64_t, MHA_SMIME* record) {
  // Only a pointer that HandOutSmime returned and that was not yet freed is deleted; the handle is
  // not used.
  if (!record || !Release(record)) return kEngineRefused;
  delete reinterpret_cast<OwnedSmime*>(record);
  return 0;
}

uint32_t LocalEngine::DecodeInit(uint64_t h, MHA_SMIME* input, uint32_t* flags, uint64_t* result,
                                 MHA_SMIME** output) {
  EngineContext* c = Find(h);
  // *output is only ever set to null here.
  if (output) *output = nullptr;
  if (!c || !input || !flags || !result || (input->cbData > 0 && !input->pData)) return kEngineRefused;
  *result = 0;
  // The decode state is reset before any failure can occur, so a failed decode leaves nothing to
  // extract.
  c->decoding = false;
  c->items.clear();
  c->next_item = 0;
  c->current.reset();

  std::string storage;
  std::string_view container;
  uint32_t header_mode = 0;
  DecodeFacts facts;
  if (LocateContainer(std::string_view(input->pData ? input->pData : "", input->cbData), &storage, &container,
                      &header_mode) == Located::kFailed) {
    Event("no memory to read the message");
    *result = HandOutResult(facts);  // internal error
    return kEngineInternal;
  }
  Unpacked unpacked;
  // The container is opened with every private-key certificate in the "My" stores.
  UnpackStatus status = UnpackContainer(container, OwnKeyCertificates(), &unpacked);
  // Filled for every status, from whatever the unpacking reported.
  facts.encrypted = (unpacked.mode & kModeEncrypt) != 0;
  facts.signer = SignerText(unpacked.signer);
  uint32_t inner_mode = 0;
  uint32_t r = 0;
  switch (status) {
    case UnpackStatus::kOk:
      // The sign and encrypt bits inside the stream must match the container's. Example: a
      // container that is signed only, holding a stream marked encrypted and signed, counts as a
      // bad format.
      if (!ParseItemStream(unpacked.stream, &inner_mode, &c->items) ||
          (inner_mode & (kModeEncrypt | kModeSign)) != (unpacked.mode & (kModeEncrypt | kModeSign))) {
        c->items.clear();
        facts.outcome = DecodeOutcome::kBadFormat;
        r = kEngineBadFormat;
        break;
      }
      facts.outcome = (unpacked.mode & kModeSign) ? DecodeOutcome::kVerified : DecodeOutcome::kUnsigned;
      facts.date = MainDate(c->items);
      facts.hash = MessageHash(unpacked.stream);
      break;
    case UnpackStatus::kBadFormat:
      facts.outcome = DecodeOutcome::kBadFormat;
      r = kEngineBadFormat;
      break;
    case UnpackStatus::kNotForUs:
      Event("the container is enveloped for another gateway");
      facts.outcome = DecodeOutcome::kNotForUs;
      // The result text names the case, but the return code is the internal one.
      r = kEngineInternal;
      break;
    case UnpackStatus::kBadSignature:
      facts.outcome = unpacked.trust_error ? DecodeOutcome::kUntrustedSigner : DecodeOutcome::kBadSignature;
      if (unpacked.trust_error) {
        std::string why;
        for (const char* t : crypto::TrustErrorTexts(unpacked.trust_error)) why += std::string(" ") + t;
        Event("the signer " + facts.signer + " is not trusted:" + why);
      } else {
        Event("the container's signature does not match its content");
      }
      r = kEngineBadSignature;
      break;
  }

  *result = HandOutResult(facts);
  if (r != 0) return r;

  // The hash goes into the caller's input record, zero-padded to the 128 bytes.
  std::memset(input->szHash, 0, sizeof input->szHash);
  std::memcpy(input->szHash, facts.hash.data(), std::min(facts.hash.size(), sizeof input->szHash));
  input->cbHash = static_cast<uint32_t>(std::min(facts.hash.size(), sizeof input->szHash));
  *flags &= ~(kDecodedEncrypted | kDecodedSigned | kDecodedReport);
  if (unpacked.mode & kModeEncrypt) *flags |= kDecodedEncrypted;
  if (unpacked.mode & kModeSign) *flags |= kDecodedSigned;
  if (inner_mode & kModeReport) *flags |= kDecodedReport;
  c->decoding = true;
  return 0;
}

uint32_t LocalEngine::DecodeExtract(uint64_t h, MHD_ITEM** item) {
  EngineContext* c = Find(h);
  // Reaching the end is a success that leaves *item null.
  if (!item) return kEngineRefused;
  *item = nullptr;
  // Refused while an earlier record has not been passed to ObjectFree.
  if (!c || !c->decoding || c->current) return kEngineRefused;
  if (c->next_item >= c->items.size()) return 0;
  c->current = std::make_unique<MHD_ITEM>();
  RecordFromItem(c->items[c->next_item++], c->current.get());
  *item = c->current.get();
  return 0;
}

uint32_t LocalEngine::ObjectFree(uint64_t h, MHD_ITEM* item) {
  EngineContext* c = Find(h);
  if (!c) return kEngineRefused;
  if (!item) return 0;
  // Only the record currently out is accepted; a null item is a harmless no-op.
  if (item != c->current.get()) return kEngineRefused;
  c->current.reset();
  return 0;
}

uint32_t LocalEngine::DecodeFinal(uint64_t h) {
  EngineContext* c = Find(h);
  if (!c) return kEngineRefused;
  c->decoding = false;
  c->items.clear();
  // Also returns the memory of the item vector, not only its contents.
  c->items.shrink_to_fit();
  c->next_item = 0;
  c->current.reset();
  return 0;
}

uint32_t LocalEngine::ResultFree(uint64_t, uint64_t result) {
  // The handle is ignored; only a value that HandOutResult returned and that is still registered
  // gets deleted.
  void* p = reinterpret_cast<void*>(result);
  if (!p || !Release(p)) return kEngineRefused;
  delete static_cast<OwnedResult*>(p);
  return 0;
}

uint32_t LocalEngine::SmimeInfo(uint64_t h, const MHA_SMIME* input, uint32_t* flags) {
  // Only locates the container and reads its mode; signatures are not checked and nothing is
  // decrypted.
  if (!Find(h) || !input || !flags || (input->cbData > 0 && !input->pData)) return kEngineRefused;
  std::string storage;
  std::string_view container;
  uint32_t mode = 0;
  switch (LocateContainer(std::string_view(input->pData ? input->pData : "", input->cbData), &storage, &container,
                          &mode)) {
    case Located::kNone: return kEngineBadFormat;
    case Located::kFailed: return kEngineInternal;
    case Located::kBare: case Located::kInMessage: break;
  }
  *flags = kEngineContent | (mode & (kModeEncrypt | kModeSign | kModeReport));
  return 0;
}

uint32_t LocalEngine::InitText(uint64_t h) {
  EngineContext* c = Find(h);
  if (!c) return kEngineRefused;
  c->texting = true;
  c->text.clear();
  return 0;
}

uint32_t LocalEngine::AddToText(uint64_t h, const MHD_ITEM* item) {
  EngineContext* c = Find(h);
  StreamItem copy;
  // Kinds that ItemFromRecord refuses, such as kind 12, make the call fail.
  if (!c || !c->texting || !item || !ItemFromRecord(*item, &copy)) return kEngineRefused;
  c->text += ReportLine(copy);  // kinds without a line add nothing
  return 0;
}

uint32_t LocalEngine::FinalText(uint64_t h, MHA_SMIME** text) {
  EngineContext* c = Find(h);
  if (!c || !c->texting || !text) return kEngineRefused;
  c->texting = false;
  *text = HandOutSmime(std::move(c->text), "");
  // A moved-from string has an unspecified value; clearing it leaves a defined empty text.
  c->text.clear();
  return 0;
}

}  // namespace stz::engine
