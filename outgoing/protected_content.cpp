/*
 * Looks for protected content inside a MIME entity tree and puts its bytes into *out. p7m_from_msg
 * descends into every part of a multipart body and considers only application parts. Such a part
 * is taken either as a TNEF container holding an attachment the engine reports as S/MIME, or by
 * its attachment file name. CheckTnef feeds each TNEF attachment to MHA_smime_info and stops at
 * the first one the engine answers.
 */
#include "outgoing/protected_content.h"

#include "message/mime_access.h"
#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/entity_access.h"
#include "mime/media_type.h"
#include "pipeline/tnef_reader.h"
#include "pipeline/transport_wrapper.h"
#include "platform/engine/engine_api.h"
#include "platform/qncom/qncom.h"
#include "zudovi/trace_scope.h"

namespace stz::outgoing {

using mime::MimeString;
using pipeline::kContainerFileName;
using pipeline::ReadTnef;
using pipeline::TnefAttachment;

bool CheckTnef(uint64_t engine, const mime::MimeEntity& entity, std::optional<MimeString>* out) {
  int32_t result = 0;
  TraceScope scope("CheckTnef", &result);
  const mime::MimeMediaType* type = mime::ContentTypeOf(entity);
  if (!type || type->Type() != mime::kMimeTypeApplication || type->Subtype() != mime::kMimeSubtypeMsTnef)
    return false;
  const MimeString stream = mime::DecodedBodyOf(entity);
  // Attachments are tried in stream order; empty ones are skipped without asking the engine.
  for (const TnefAttachment& file : ReadTnef(stream.View()).attachments) {
    if (file.data.empty()) continue;
    MHA_SMIME record{};
    record.pData = file.data.data();
    record.cbData = static_cast<uint32_t>(file.data.size());
    uint32_t flags = 0;
    // A nonzero return means the engine would not inspect this attachment, so the next one is
    // tried instead.
    if (MHA_smime_info(engine, &record, &flags) != 0) {
      SLN_SetEventMode(3);  // drops what the refusal recorded
      continue;
    }
    // The first attachment the engine answers decides: flags 0 means it is not protected, and
    // later attachments are not tried.
    if (flags == 0) return false;
    *out = MimeString(file.data);
    result = 1;
    return true;
  }
  return false;
}

int32_t p7m_from_msg(uint64_t engine, const mime::MimeEntity& entity, std::optional<MimeString>* out) {
  int32_t result = 0;
  TraceScope scope("p7m_from_msg", &result);
  const mime::MimeMediaType* type = mime::ContentTypeOf(entity);
  if (!type) return result;
  if (type->Type() == mime::kMimeTypeMultipart) {
    // A TNEF part is looked into by the application case.
    for (int i = 0; i < entity.Body().BodyPartCount(); ++i) p7m_from_msg(engine, entity.Body().BodyPartAt(i), out);
    return result;
  }
  // A TNEF part whose attachment was taken ends the search here. One that yielded nothing still
  // has its file name checked below.
  if (type->Type() != mime::kMimeTypeApplication || CheckTnef(engine, entity, out)) return result;
  // Both names are compared case-insensitively, and the whole decoded body becomes the content.
  const MimeString name(message::AttachmentFileNameOf(entity));
  if (name.EqualsNoCase(kSmimeFileName) || name.EqualsNoCase(kContainerFileName)) {
    *out = mime::DecodedBodyOf(entity);
    result = 1;
  }
  return result;
}

}  // namespace stz::outgoing
