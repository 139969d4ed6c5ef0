/*
 * Finds the transport container either as the whole input or as a named part of a MIME message.
 * LocateContainer tries the bare form first, then parses the data as a message and walks its
 * entity tree with FindInEntity. The decoded body of a located part is copied into the caller's
 * storage, which the returned view then points at.
 */
#include "platform/engine/container_in_message.h"

#include <exception>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/disposition_type.h"
#include "mime/entity_access.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "platform/engine/container.h"

namespace stz::engine {
namespace {

bool IsContainerName(const mime::MimeString& name) { return name.EqualsNoCase(kContainerFileName); }

// Depth first through multiparts. A message/* body is another message, whose
// container is not this one's.
bool FindInEntity(const mime::MimeEntity& entity, std::string* storage, uint32_t* mode) {
  const mime::MimeMediaType* type = mime::ContentTypeOf(entity);
  if (type && type->Type() == mime::kMimeTypeMultipart) {
    const mime::MimeBody& body = entity.Body();
    for (int i = 0; i < body.BodyPartCount(); ++i)
      if (FindInEntity(body.BodyPartAt(i), storage, mode)) return true;
    return false;
  }
  const mime::MimeDispositionType* disposition = mime::DispositionOf(entity);
  // A part qualifies by the file name of its disposition or by the name parameter of its content
  // type.
  if (!(disposition && IsContainerName(disposition->FileName())) && !(type && IsContainerName(type->Name())))
    return false;
  mime::MimeString decoded = mime::DecodedBodyOf(entity);
  if (!ProbeContainerHeader(decoded.View(), mode)) return false;
  storage->assign(decoded.View());
  return true;
}

}  // namespace

Located LocateContainer(std::string_view data, std::string* storage, std::string_view* container, uint32_t* mode) {
  *container = {};
  *mode = 0;
  if (ProbeContainer(data, mode)) {
    *container = data;
    return Located::kBare;
  }
  try {
    mime::MimeMessage message(mime::MimeString::Borrow(data.data(), data.size()), nullptr);
    message.Parse();
    if (!FindInEntity(message, storage, mode)) return Located::kNone;
  } catch (const std::exception&) {
    storage->clear();
    return Located::kFailed;
  }
  *container = *storage;
  return Located::kInMessage;
}

}  // namespace stz::engine
