/*
 * Builds test mail messages around a packed container with the MIME library. WrapContainer either
 * makes the container the message's own body, or attaches it base64-encoded as an octet-stream
 * part after an empty text part, directly or inside a second multipart. MessageWithPart builds a
 * multipart with one part parsed from given text. Both set the same envelope fields and assemble
 * the message before turning it into a string.
 */
#include "tests/platform/engine/wrapped_container.h"

#include <memory>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/factory.h"
#include "mime/media_type.h"
#include "mime/message.h"

namespace stz::engine {
namespace {

using mime::MimeString;

void SetField(mime::MimeEntity& entity, const char* name, const std::string& body) {
  // FieldBodyFor is called first so that the field exists when FindField looks it up.
  entity.Headers().FieldBodyFor(name);
  entity.Headers().FindField(name)->SetFieldBodyText(MimeString(body));
}

void SetContainerFields(mime::MimeEntity& entity) {
  SetField(entity, "Content-Type", "application/octet-stream; name=\"sln$vlzh.qnt\"");
  SetField(entity, "Content-Disposition", "attachment; filename=\"sln$vlzh.qnt\"");
}

void MakeMultipart(mime::MimeEntity& entity, int level) {
  mime::MimeMediaType& type = entity.Headers().ContentType();
  type.SetType(mime::kMimeTypeMultipart);
  type.SetSubtype(mime::kMimeSubtypeMixed);
  // Level 0 is used for the message and level 1 for the nested multipart.
  type.CreateBoundary(level);
}

std::unique_ptr<mime::MimeBodyPart> ContainerPart(const std::string& container) {
  auto part = std::make_unique<mime::MimeBodyPart>();
  SetField(*part, "Content-Transfer-Encoding", "base64");
  SetContainerFields(*part);
  // Stores the container base64-encoded, matching the transfer encoding set above.
  part->Body().FromBase64Of(MimeString(container));
  return part;
}

std::unique_ptr<mime::MimeBodyPart> EmptyTextPart() {
  auto part = mime::NewBodyPart(
      MimeString("Content-Transfer-Encoding: base64\r\nContent-Type: text/plain; charset=\"windows-1251\"\r\n\r\n"),
      nullptr);
  // The part is built from raw text and parsed, so its headers and empty body are read.
  part->Parse();
  return part;
}

void SetEnvelope(mime::MimeMessage& message) {
  SetField(message, "From", "sender@peer.test");
  SetField(message, "To", "gateway2@stz.test");
  SetField(message, "Message-ID", "<1@peer.test>");
  SetField(message, "Subject", "wrapped");
}

}  // namespace

std::string WrapContainer(const std::string& container, Wrap how) {
  mime::MimeMessage message;
  SetEnvelope(message);
  if (how == Wrap::kWholeBody) {
    SetContainerFields(message);
    // The unencoded container is the whole body; in this case no MIME-Version or multipart type is
    // set.
    message.Body().FromString(MimeString(container));
  } else {
    SetField(message, "MIME-Version", "1.0");
    MakeMultipart(message, 0);
    message.Body().AppendBodyPart(EmptyTextPart());
    if (how == Wrap::kMultipart) {
      message.Body().AppendBodyPart(ContainerPart(container));
    } else {
      auto inner = std::make_unique<mime::MimeBodyPart>();
      MakeMultipart(*inner, 1);
      inner->Body().AppendBodyPart(ContainerPart(container));
      message.Body().AppendBodyPart(std::move(inner));
    }
  }
  message.Assemble();
  return message.AsString().ToStdString();
}

std::string MessageWithPart(const std::string& part_headers, const std::string& part_body) {
  mime::MimeMessage message;
  SetEnvelope(message);
  MakeMultipart(message, 0);
  // The blank line separates the given header lines from the body.
  auto part = mime::NewBodyPart(MimeString(part_headers + "\r\n" + part_body), nullptr);
  part->Parse();
  message.Body().AppendBodyPart(std::move(part));
  message.Assemble();
  return message.AsString().ToStdString();
}

}  // namespace stz::engine
