#include "pipeline/tnef_reader.h"

#include <cstdint>
#include <optional>

#include "pipeline/byte_cursor.h"
#include "pipeline/tnef_properties.h"

namespace stz::pipeline {
namespace {

constexpr uint32_t kSignature = 0x223E9F78;
constexpr uint8_t kLevelMessage = 0x01;
constexpr uint8_t kLevelAttachment = 0x02;
constexpr uint32_t kAttachRendering = 0x00069002;
constexpr uint32_t kAttachTitle = 0x00018010;
constexpr uint32_t kAttachData = 0x0006800F;
constexpr uint32_t kAttachment = 0x00069005;

struct Attribute {
  uint8_t level = 0;
  uint32_t id = 0;
  std::string_view data;
};

enum class Next { kAttribute, kEnd, kDamaged };

Next ReadAttribute(ByteCursor& in, Attribute* out) {
  if (in.Remaining() == 0) return Next::kEnd;
  uint32_t length = 0;
  uint16_t checksum = 0;
  if (!in.U8(&out->level) || !in.U32(&out->id) || !in.U32(&length) || !in.Take(length, &out->data) ||
      !in.U16(&checksum))
    return Next::kDamaged;
  if (out->level != kLevelMessage && out->level != kLevelAttachment) return Next::kDamaged;
  uint16_t sum = 0;
  for (char c : out->data) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  return sum == checksum ? Next::kAttribute : Next::kDamaged;
}

// What the attributes of one attachment told so far.
struct OpenAttachment {
  std::optional<std::string> title;
  std::optional<std::string_view> data;
  std::optional<AttachmentProperties> properties;

  // false when the attribute repeats one already read: the attributes of
  // two attachments have run together, which only damage does.
  bool Take(const Attribute& a) {
    if (a.id == kAttachTitle) {
      if (title) return false;
      // Bounded by the attribute; the NUL may be missing.
      title = std::string(a.data.substr(0, a.data.find('\0')));
    } else if (a.id == kAttachData) {
      if (data) return false;
      data = a.data;
    } else if (a.id == kAttachment) {
      if (properties) return false;
      properties = ReadAttachmentProperties(a.data);
    }
    return true;
  }

  // Adds the file to out; false when something of it may be missed.
  bool Close(TnefContents* out) const {
    std::optional<std::string_view> content = data;
    if (!content && properties) content = properties->data;
    if (content) {
      std::string name = properties ? properties->Name() : std::string();
      if (name.empty() && title) name = *title;
      out->attachments.push_back({std::move(name), std::string(*content)});
    }
    return content && (!properties || properties->complete);
  }
};

}  // namespace

TnefContents ReadTnef(std::string_view stream) {
  TnefContents out;
  ByteCursor in(stream);
  uint32_t signature = 0;
  uint16_t key = 0;
  if (!in.U32(&signature) || signature != kSignature || !in.U16(&key)) return out;

  bool sound = true;  // no attachment so far lacked anything
  std::optional<OpenAttachment> open;
  Attribute a;
  Next next;
  while ((next = ReadAttribute(in, &a)) == Next::kAttribute) {
    if (a.level != kLevelAttachment) continue;  // the message's own, not a file
    if (a.id == kAttachRendering || !open) {
      if (open) sound = open->Close(&out) && sound;
      open.emplace();
    }
    if (!open->Take(a)) {
      next = Next::kDamaged;
      break;
    }
  }
  if (open) sound = open->Close(&out) && sound;
  out.read_to_end = next == Next::kEnd;
  out.pass_stream = !out.read_to_end || !sound || out.attachments.empty();
  return out;
}

}  // namespace stz::pipeline
