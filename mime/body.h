// MimeBody: the body of an entity. For multipart types it holds the parts
// (with preamble and epilogue), for message types one nested MimeMessage;
// any other body is kept as opaque text. The boundary is not stored here:
// it is read from the parent entity's Content-Type at every parse and
// assemble. Owns its parts and nested message; one thread at a time.
#pragma once

#include <memory>
#include <vector>

#include "mime/assembly_plan.h"
#include "mime/message_component.h"

namespace stz::mime {

class MimeBodyPart;
class MimeEntity;
class MimeMessage;

// Entities nested deeper than this (counting the root as 1) are not broken
// down: their body stays opaque text. Bounds the recursion of Parse on
// hostile input; the text still round-trips unchanged.
constexpr int kMimeMaxNestingDepth = 64;

class MimeBody : public MimeMessageComponent {
 public:
  MimeBody();
  MimeBody(const MimeString& text, MimeMessageComponent* parent);
  ~MimeBody() override;

  // Drops the parts and the nested message, then rebuilds them according
  // to the parent entity's Content-Type (multipart split, or message).
  void Parse() override;
  // Multipart and message bodies are rebuilt from their parts or message,
  // written into one buffer (assembly_plan.h); others keep their text.
  void Assemble() override;
  // The two steps of Assemble, also run by the entity that holds this body;
  // as MimeEntity::PlanAssembly and WriteAssembly.
  AssemblyPlan PlanAssembly();
  char* WriteAssembly(const MimeString& whole, char* at);
  MimeBody* Clone() const override;

  // The text becomes the base64 form of `bytes` (lines of 76 characters,
  // each ending in CRLF), as FromString of EncodeBase64's output followed by
  // Parse would make it. The text is made when first read, or written
  // straight into the buffer of the next assembly, so that a large
  // attachment is encoded once and not copied again. Until then the body
  // shares `bytes`: a borrowed string's buffer must outlive that moment.
  void FromBase64Of(const MimeString& bytes);

  int BodyPartCount() const { return static_cast<int>(parts_.size()); }
  // MimeBoundsException outside [0, BodyPartCount()).
  MimeBodyPart& BodyPartAt(int index) const;
  void AppendBodyPart(std::unique_ptr<MimeBodyPart> part);
  // Hands the part to the caller; the parts after it move up.
  std::unique_ptr<MimeBodyPart> RemoveBodyPartAt(int index);
  void DeleteAllBodyParts();

  const MimeString& Preamble() const { return preamble_; }
  void SetPreamble(const MimeString& text);
  const MimeString& Epilogue() const { return epilogue_; }
  void SetEpilogue(const MimeString& text);

  MimeMessage* Message() const { return message_.get(); }
  // Replaces (and deletes) the previous nested message.
  void SetMessage(std::unique_ptr<MimeMessage> message);

 private:
  MimeEntity* ParentEntity() const;
  // What Assemble rebuilds: the parts (boundary set), the message, or nothing.
  enum class Rebuild { kNothing, kParts, kMessage };
  Rebuild RebuildKind(MimeString* boundary) const;
  void MakeDeferredText() const override;
  void DropDeferredText() override;

  MimeString preamble_;
  MimeString epilogue_;
  std::vector<std::unique_ptr<MimeBodyPart>> parts_;
  std::unique_ptr<MimeMessage> message_;
  // The bytes whose base64 form the deferred text is (FromBase64Of).
  mutable MimeString base64_source_;
};

}  // namespace stz::mime
