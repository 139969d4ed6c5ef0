// Parses any bytes as a message and assembles it back: the unchanged tree
// must give back the input exactly; a tree changed everywhere must still
// assemble and parse again without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/message.h"

namespace {

using namespace stz::mime;

// Marks every field and body of the tree modified.
void Touch(MimeEntity& entity) {
  MimeHeaders& headers = entity.Headers();
  for (int i = 0; i < headers.FieldCount(); ++i) {
    MimeField& field = headers.FieldAt(i);
    if (field.FieldBody() != nullptr) field.FieldBody()->SetModified();
    field.SetModified();
  }
  MimeBody& body = entity.Body();
  body.SetModified();
  for (int i = 0; i < body.BodyPartCount(); ++i) Touch(body.BodyPartAt(i));
  if (body.Message() != nullptr) Touch(*body.Message());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString text = MimeString::Borrow(reinterpret_cast<const char*>(data), size);
  auto message = NewMessage(text, nullptr);
  message->Parse();
  message->Assemble();
  const MimeString& out = message->AsString();
  if (out.Length() != size || (size != 0 && std::memcmp(out.Data(), data, size) != 0)) std::abort();

  std::unique_ptr<MimeMessage> copy(message->Clone());
  Touch(*copy);
  copy->Assemble();
  auto again = NewMessage(copy->AsString(), nullptr);
  again->Parse();
  again->Assemble();
  return 0;
}
