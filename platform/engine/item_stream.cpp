/*
 * Converts between caller MHD_ITEM records and self-owned StreamItem copies, and serialises items
 * into the stream the container carries. To write, StreamHeader emits magic, version and mode, and
 * AppendItem then adds each record as kind, body length and body. ParseItemStream reads this back
 * through a bounds-checked Reader, checking the header and the nesting depth. RecordFromItem
 * produces records that point into a StreamItem's strings, so the item must outlive the record.
 * Integers are written and read byte by byte, least significant first, whatever the host order.
 */
#include "platform/engine/item_stream.h"

#include <cstring>

namespace stz::engine {
namespace {

// These 4 bytes plus a u32 version and a u32 mode make the 12-byte header of kStreamHeaderSize.
constexpr char kMagic[4] = {'S', 'T', 'Z', 'I'};
constexpr uint16_t kVersion = 1;

// Least significant byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU64(std::string* out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// A u32 byte count followed by the raw bytes, with no terminator, so a text may contain NUL.
void PutField(std::string* out, std::string_view v) {
  PutU32(out, static_cast<uint32_t>(v.size()));
  out->append(v);
}

// Reads from a bounded view; every read checks what remains.
class Reader {
 public:
  // Keeps only a view, so the bytes it reads must outlive the Reader.
  explicit Reader(std::string_view data) : data_(data) {}
  bool U32(uint32_t* v) {
    // When the input is short, nothing is consumed and *v is left as it was.
    if (data_.size() < 4) return false;
    *v = 0;
    // Each byte goes through uint8_t first, so values above 0x7F are not sign-extended into the
    // higher bits.
    for (int i = 0; i < 4; ++i) *v |= static_cast<uint32_t>(static_cast<uint8_t>(data_[i])) << (8 * i);
    data_.remove_prefix(4);
    return true;
  }
  bool U64(uint64_t* v) {
    if (data_.size() < 8) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= static_cast<uint64_t>(static_cast<uint8_t>(data_[i])) << (8 * i);
    data_.remove_prefix(8);
    return true;
  }
  bool Bytes(size_t n, std::string_view* v) {
    // n may be any u32 read from the stream; comparing it with what remains refuses a length past
    // the end before substr runs.
    if (data_.size() < n) return false;
    *v = data_.substr(0, n);
    data_.remove_prefix(n);
    return true;
  }
  bool Field(std::string* v) {
    uint32_t n;
    std::string_view bytes;
    // If the length is read but its bytes are missing, the length stays consumed and *v is
    // untouched; callers then abandon this Reader.
    if (!U32(&n) || !Bytes(n, &bytes)) return false;
    v->assign(bytes);
    return true;
  }
  bool empty() const { return data_.empty(); }

 private:
  std::string_view data_;
};

// A null pointer becomes an empty text, so unset strings copy as "".
std::string Text(const char* p) { return p ? p : ""; }

// Relies on MHD_FROM through MHD_BCC being the consecutive values 6 to 9.
bool IsAddress(uint32_t kind) { return kind >= MHD_FROM && kind <= MHD_BCC; }

}  // namespace

// Any non-address kind falls through to bcc; the callers here check IsAddress before using the
// result.
const MHD_ADDRESS& AddressOf(const MHD_ITEM& r) {
  switch (r.kind) {
    case MHD_FROM: return r.from;
    case MHD_TO: return r.to;
    case MHD_CC: return r.cc;
    default: return r.bcc;
  }
}

MHD_ADDRESS* AddressOf(MHD_ITEM* r) {
  switch (r->kind) {
    case MHD_FROM: return &r->from;
    case MHD_TO: return &r->to;
    case MHD_CC: return &r->cc;
    default: return &r->bcc;
  }
}

bool ItemFromRecord(const MHD_ITEM& r, StreamItem* out) {
  *out = StreamItem();
  out->kind = r.kind;
  switch (r.kind) {
    case MHD_BEGIN_MAIN_MESSAGE:
    case MHD_END_MAIN_MESSAGE:
    case MHD_BEGIN_ATTACH_MESSAGE:
    case MHD_END_ATTACH_MESSAGE:
      return true;
    case MHD_BODY:
      // A length without data is refused, while a null pointer with length 0 gives an empty text.
      if (r.cbText > 0 && !r.pText) return false;
      // Copies exactly the given length, so embedded NULs are kept and no terminator is needed.
      out->a.assign(r.pText ? r.pText : "", r.cbText);
      return true;
    case MHD_HTML:
      if (r.cbHtml > 0 && !r.pHtml) return false;
      out->a.assign(r.pHtml ? r.pHtml : "", r.cbHtml);
      return true;
    case MHD_ATTACHMENT:
      if (r.cbContent > 0 && !r.pContent) return false;
      // The file name is NUL-terminated, but the content is counted by cbContent.
      out->a = Text(r.pszFileName);
      out->b.assign(r.pContent ? r.pContent : "", r.cbContent);
      return true;
    case MHD_DATE:
      out->date = r.ftDate;
      return true;
    case MHD_SUBJECT:
      out->a = Text(r.pszSubject);
      return true;
    default:
      // Besides the four address kinds, the default also receives MHD_RESERVED_12 and unknown
      // kinds, and those are refused here.
      if (!IsAddress(r.kind)) return false;
      const MHD_ADDRESS& addr = AddressOf(r);
      out->a = Text(addr.pszType);
      out->b = Text(addr.pszName);
      out->c = Text(addr.pszAddr);
      return true;
  }
}

void RecordFromItem(const StreamItem& item, MHD_ITEM* out) {
  // Zeroing leaves the reserved fields and the fields of other kinds at zero, as the record layout
  // expects; marker kinds get only their kind.
  std::memset(out, 0, sizeof *out);
  out->kind = item.kind;
  switch (item.kind) {
    case MHD_BODY:
      out->pText = item.a.c_str();
      out->cbText = static_cast<uint32_t>(item.a.size());
      break;
    case MHD_HTML:
      out->pHtml = item.a.c_str();
      out->cbHtml = static_cast<uint32_t>(item.a.size());
      break;
    case MHD_ATTACHMENT:
      // The fixed values that engine_items.h documents for attachment records.
      out->dwAttOne = 1;
      out->dwAttAll = 0xFFFFFFFF;
      out->pszFileName = item.a.c_str();
      out->pContent = item.b.data();
      out->cbContent = static_cast<uint32_t>(item.b.size());
      break;
    case MHD_DATE:
      out->ftDate = item.date;
      break;
    case MHD_SUBJECT:
      out->pszSubject = item.a.c_str();
      break;
    default:
      if (IsAddress(item.kind)) {
        MHD_ADDRESS* addr = AddressOf(out);
        addr->pszType = item.a.c_str();
        addr->pszName = item.b.c_str();
        addr->pszAddr = item.c.c_str();
      }
      break;
  }
}

// For example, mode 3 gives "STZI" 01 00 00 00 03 00 00 00.
std::string StreamHeader(uint32_t mode) {
  std::string h(kMagic, sizeof kMagic);
  PutU32(&h, kVersion);
  PutU32(&h, mode);
  return h;
}

void AppendItem(const StreamItem& item, std::string* stream) {
  // The body is built apart so its length can be written before it. Example: subject "Hi" becomes
  // 0B 00 00 00, 06 00 00 00, 02 00 00 00, 'H' 'i'. Markers and unknown kinds get a zero-length
  // body.
  std::string body;
  switch (item.kind) {
    case MHD_BODY: case MHD_HTML: case MHD_SUBJECT:
      PutField(&body, item.a);
      break;
    case MHD_ATTACHMENT:
      PutField(&body, item.a);
      PutField(&body, item.b);
      break;
    case MHD_DATE:
      PutU64(&body, item.date);
      break;
    default:
      if (IsAddress(item.kind)) {
        PutField(&body, item.a);
        PutField(&body, item.b);
        PutField(&body, item.c);
      }
      break;
  }
  PutU32(stream, item.kind);
  PutU32(stream, static_cast<uint32_t>(body.size()));
  stream->append(body);
}

bool ParseItemStream(std::string_view stream, uint32_t* mode, std::vector<StreamItem>* items) {
  // On failure *items keeps the records parsed before the error, and *mode may already be set.
  items->clear();
  Reader in(stream);
  std::string_view magic;
  uint32_t version;
  // Mode bits outside kModeAll make the whole stream malformed.
  if (!in.Bytes(sizeof kMagic, &magic) || magic != std::string_view(kMagic, sizeof kMagic) ||
      !in.U32(&version) || version != kVersion || !in.U32(mode) || (*mode & ~kModeAll) != 0)
    return false;
  // Counts open attached messages. The 32nd nested begin passes and the 33rd fails; an end at
  // depth 0 is accepted but does not lower the count below zero.
  uint32_t depth = 0;
  while (!in.empty()) {
    uint32_t kind, length;
    std::string_view body;
    // The record length is checked against the remaining input, so an oversized length fails
    // instead of reading past the end.
    if (!in.U32(&kind) || !in.U32(&length) || !in.Bytes(length, &body)) return false;
    Reader fields(body);
    StreamItem item;
    item.kind = kind;
    bool ok = true;
    switch (kind) {
      case MHD_BEGIN_MAIN_MESSAGE: case MHD_END_MAIN_MESSAGE: case MHD_END_ATTACH_MESSAGE:
        break;
      case MHD_BEGIN_ATTACH_MESSAGE:
        ok = ++depth <= kMaxNesting;
        break;
      case MHD_BODY: case MHD_HTML: case MHD_SUBJECT:
        ok = fields.Field(&item.a);
        break;
      case MHD_ATTACHMENT:
        ok = fields.Field(&item.a) && fields.Field(&item.b);
        break;
      case MHD_DATE:
        ok = fields.U64(&item.date);
        break;
      default:
        // The body was already consumed by Bytes, so parsing resumes at the next record; skipped
        // records are not added to items.
        if (!IsAddress(kind)) continue;  // kind 12 and kinds to come
        ok = fields.Field(&item.a) && fields.Field(&item.b) && fields.Field(&item.c);
        break;
    }
    // Bytes left over in a body are refused too, including any body on a marker record.
    if (!ok || !fields.empty()) return false;
    if (kind == MHD_END_ATTACH_MESSAGE && depth > 0) --depth;
    items->push_back(std::move(item));
  }
  return true;
}

}  // namespace stz::engine
