// The MIME benchmark's job on one message, shared by the benchmarks that
// compare against it: parse, walk every part (into message/rfc822 too),
// decode every leaf body, read From, To, Cc and Subject decoded, assemble
// back to text. Counts tell that two programs did the same work.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime/address_list.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/codec_strings.h"
#include "mime/factory.h"
#include "mime/group.h"
#include "mime/headers.h"
#include "mime/mailbox.h"
#include "mime/mailbox_list.h"
#include "mime/mechanism.h"
#include "mime/message.h"
#include "mime/text.h"

namespace stz_bench {

using namespace stz::mime;

struct Counts {
  size_t files = 0, in_bytes = 0, leaves = 0, decoded_bytes = 0, header_chars = 0, out_bytes = 0, errors = 0;
};

inline size_t MailboxChars(const MimeMailbox& m) {
  const size_t name = m.DecodedFullName().Length();
  return name + (name ? 3 : 2) + m.LocalPart().Length() + 1 + m.Domain().Length();
}

inline size_t ListChars(const MimeFieldBody* body) {
  if (body == nullptr) return 0;
  size_t chars = 0;
  if (body->ClassId() == kMimeMailboxListClass) {
    const auto& list = static_cast<const MimeMailboxList&>(*body);
    for (size_t i = 0; i < list.Count(); ++i) chars += MailboxChars(list.At(i));
  } else if (body->ClassId() == kMimeAddressListClass) {
    const auto& list = static_cast<const MimeAddressList&>(*body);
    for (size_t i = 0; i < list.Count(); ++i) {
      const MimeAddress& address = list.At(i);
      if (address.IsGroup()) {
        const MimeMailboxList& members = static_cast<const MimeGroup&>(address).Members();
        for (size_t k = 0; k < members.Count(); ++k) chars += MailboxChars(members.At(k));
      } else {
        chars += MailboxChars(static_cast<const MimeMailbox&>(address));
      }
    }
  }
  return chars;
}

// Reads without creating fields: the accessors that create would change
// the message and force a rebuild.
inline void ReadAddresses(const MimeHeaders& headers, Counts* c) {
  for (const char* name : {"from", "to", "cc"}) {
    const MimeField* field = headers.FindField(name);
    if (field != nullptr) c->header_chars += ListChars(field->FieldBody());
  }
  const MimeField* subject = headers.FindField("subject");
  if (subject != nullptr && subject->FieldBody() != nullptr &&
      subject->FieldBody()->ClassId() == kMimeTextClass) {
    c->header_chars += static_cast<const MimeText*>(subject->FieldBody())->DecodedText().Length();
  }
}

inline void Walk(const MimeEntity& entity, Counts* c) {
  const MimeBody& body = entity.Body();
  if (body.Message() != nullptr) {
    ReadAddresses(body.Message()->Headers(), c);
    Walk(*body.Message(), c);
    return;
  }
  if (body.BodyPartCount() > 0) {
    for (int i = 0; i < body.BodyPartCount(); ++i) Walk(body.BodyPartAt(i), c);
    return;
  }
  ++c->leaves;
  int32_t encoding = kMimeEncodingNull;
  const MimeField* cte = entity.Headers().FindField("content-transfer-encoding");
  if (cte != nullptr && cte->FieldBody() != nullptr && cte->FieldBody()->ClassId() == kMimeMechanismClass) {
    encoding = static_cast<const MimeMechanism*>(cte->FieldBody())->Encoding();
  }
  MimeString decoded;
  if (encoding == kMimeEncodingBase64) {
    DecodeBase64(body.AsString(), &decoded);
    c->decoded_bytes += decoded.Length();
  } else if (encoding == kMimeEncodingQuotedPrintable) {
    DecodeQuotedPrintable(body.AsString(), &decoded);
    c->decoded_bytes += decoded.Length();
  } else {
    c->decoded_bytes += body.AsString().Length();
  }
}

// The whole job on one message held in `data`.
inline void ProcessMessage(const char* data, size_t size, Counts* c) {
  ++c->files;
  c->in_bytes += size;
  auto message = NewMessage(MimeString::Borrow(data, size), nullptr);
  message->Parse();
  ReadAddresses(message->Headers(), c);
  Walk(*message, c);
  message->Assemble();
  c->out_bytes += message->AsString().Length();
}

}  // namespace stz_bench
