// MimeEntity: a header block and a body, the common form of a whole message
// (MimeMessage) and of one part of a multipart body (MimeBodyPart).
// Owns its MimeHeaders and MimeBody (both always present); one thread at a time.
#pragma once

#include <memory>

#include "mime/assembly_plan.h"
#include "mime/message_component.h"

namespace stz::mime {

class MimeHeaders;
class MimeBody;

class MimeEntity : public MimeMessageComponent {
 public:
  MimeEntity();
  MimeEntity(const MimeString& text, MimeMessageComponent* parent);
  ~MimeEntity() override;

  // Splits the text into the header block and the body and parses both
  // (headers first: the body reads the Content-Type).
  void Parse() override;
  // Body, then headers; text = headers + CRLF (unless the body already
  // starts with CRLF) + body. The whole text is written into one buffer
  // (assembly_plan.h).
  void Assemble() override;
  // Assemble, into storage's buffer when it can take the text
  // (AssembleInOneBuffer); storage is left holding an empty string.
  void AssembleReusing(MimeString* storage);
  // The two steps of Assemble, also run by the body that holds this entity:
  // PlanAssembly assembles the headers and tells the coming text;
  // WriteAssembly writes that text at `at`, which lies inside `whole`, makes
  // the text a view of those bytes and returns the end of what it wrote.
  AssemblyPlan PlanAssembly();
  char* WriteAssembly(const MimeString& whole, char* at);
  MimeEntity* Clone() const override;

  MimeHeaders& Headers() const { return *headers_; }
  MimeBody& Body() const { return *body_; }

 protected:
  MimeEntity(const MimeString& text, MimeMessageComponent* parent, int32_t class_id,
             const char* class_name);
  // Copies text, flag, headers and body of `this` into `copy` (for Clone).
  void CloneInto(MimeEntity* copy) const;

 private:
  std::unique_ptr<MimeHeaders> headers_;
  std::unique_ptr<MimeBody> body_;
  bool blank_line_planned_ = false;  // WriteAssembly puts CRLF between headers and body
};

// Where the header block of an entity text ends and its body begins.
struct EntitySplit {
  size_t headers_end;  // the header block is text[0, headers_end)
  size_t body_begin;   // the body is text[body_begin, end)
};
EntitySplit SplitEntity(const MimeString& text);

}  // namespace stz::mime
