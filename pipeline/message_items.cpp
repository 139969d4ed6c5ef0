/*
 * Flattens a GwMessage into the engine's stream items, recursing into embedded messages. Addresses
 * get their type and, for Exchange and Notes, their native form. Display names, the subject and
 * both bodies pass through message::Cyrillic from their recorded charset.
 */
#include "pipeline/message_items.h"

#include "message/address_forms.h"
#include "message/text_fixups.h"
#include "mime/mime_string.h"
#include "platform/engine/engine_items.h"
#include "platform/os/file_time.h"

namespace stz::pipeline {
namespace {

using engine::StreamItem;

std::string Windows1251(const std::string& text, const std::string& charset) {
  mime::MimeString s(text);
  message::Cyrillic(s, s, charset);
  return s.ToStdString();
}

// Type and native form of an address, as the gateway hands it to the engine.
StreamItem AddressItem(uint32_t kind, const message::GwAddress& a) {
  StreamItem item;
  item.kind = kind;
  item.a = message::AddressType(a.address.c_str());
  item.b = Windows1251(a.name, a.charset);
  // The buffer is zero-filled, so an address the converter writes nothing for gives an empty
  // native form.
  char native[message::kEncapsulatedSize] = {};
  if (item.a == "EX") {
    message::SMTP2EXAddr(a.address.c_str(), native, sizeof native);
    item.c = native;
  } else if (item.a == "NOTES") {
    message::SMTP2LNAddr(a.address.c_str(), native, sizeof native);
    item.c = native;
  } else {
    item.c = a.address;
  }
  return item;
}

}  // namespace

void MessageItems(const message::GwMessage& m, std::vector<StreamItem>* out) {
  out->push_back(AddressItem(MHD_FROM, m.sender));
  for (const auto& a : m.to) out->push_back(AddressItem(MHD_TO, a));
  for (const auto& a : m.cc) out->push_back(AddressItem(MHD_CC, a));
  for (const auto& a : m.bcc) out->push_back(AddressItem(MHD_BCC, a));
  // An empty subject, memo or HTML text produces no item at all.
  if (!m.subject.text.empty()) out->push_back({MHD_SUBJECT, Windows1251(m.subject.text, m.subject.charset), "", "", 0});
  StreamItem date{MHD_DATE, "", "", "", 0};
  // The date is the message's own date, converted from Unix seconds to a file time.
  date.date = platform::UnixToFileTime(m.date.ToUnix());
  out->push_back(date);
  if (!m.memo.text.empty()) out->push_back({MHD_BODY, Windows1251(m.memo.text, m.memo.charset), "", "", 0});
  if (!m.html.text.empty()) out->push_back({MHD_HTML, Windows1251(m.html.text, m.html.charset), "", "", 0});
  for (const auto& att : m.attachments) out->push_back({MHD_ATTACHMENT, att.file_name, att.content.ToStdString(), "", 0});
  // Embedded messages follow all other items, each one between a begin marker and an end marker,
  // and each is flattened by the same routine.
  for (const auto& inner : m.embedded) {
    out->push_back({MHD_BEGIN_ATTACH_MESSAGE, "", "", "", 0});
    MessageItems(inner, out);
    out->push_back({MHD_END_ATTACH_MESSAGE, "", "", "", 0});
  }
}

}  // namespace stz::pipeline
