/*
 * Parses and rebuilds the body of a Content-Type field. Parse() reads "type/subtype" with a
 * tokenizer that skips comments, hands the rest of the text to the parameter list, and maps both
 * names to enums through case-insensitive table lookups. Assemble() writes the text back only when
 * a setter has marked the node modified. The setters keep each enum and its text in step and mark
 * the whole ancestor chain modified. Boundary() and Name() read the parameter list on every call
 * into mutable caches, so the reference they return stays valid only until the next call.
 */
#include "mime/media_type.h"

#include <iterator>

#include "mime/boundary.h"
#include "mime/tokenizer.h"

namespace stz::mime {
namespace {

// Index = enum value; the texts the enums are written as (the parse
// compares ignoring case).
constexpr const char* kTypeTexts[] = {"",      "unknown", "text",  "multipart", "message",
                                      "application", "image", "audio", "video", "model"};
// The order must match MimeSubtype exactly, because the index is the enum value. The static_assert
// below catches a table that is shorter or longer than the enum, but not two entries that are
// swapped.
constexpr const char* kSubtypeTexts[] = {
    "",           "Unknown",      "Plain",          "Richtext",        "Enriched",
    "HTML",       "Mixed",        "alternative",    "digest",          "parallel",
    "rfc822",     "partial",      "external-body",  "postscript",      "octet-stream",
    "ms-tnef",    "pkcs7-signature", "x-pkcs7-signature", "pkcs7-mime", "x-pkcs7-mime",
    "jpeg",       "gif",          "basic",          "mpeg",            "signed",
    "encrypted",  "rfc822-headers", "report",       "delivery-status", "related",
    "appledouble", "applefile",   "calendar",       "disposition-notification"};
static_assert(std::size(kSubtypeTexts) == kMimeSubtypeDispositionNotification + 1);

// Maps a name to its table index: empty text gives 0 (Null) and any unlisted name gives 1
// (Unknown). The search starts at 2, so the Null and Unknown entries never match; "unknown"
// therefore also yields 1, through the fallback. Example: "MULTIPART" against kTypeTexts matches
// index 3.
template <size_t N>
int32_t LookUp(const char* const (&table)[N], const MimeString& text) {
  if (text.IsEmpty()) return 0;
  for (size_t i = 2; i < N; ++i)
    if (text.EqualsNoCase(table[i])) return static_cast<int32_t>(i);
  return 1;
}

}  // namespace

MimeMediaType::MimeMediaType() : MimeMediaType(MimeString(), nullptr) {}

MimeMediaType::MimeMediaType(const MimeString& text, MimeMessageComponent* parent)
    : MimeFieldBody(text, parent, kMimeMediaTypeClass, "MimeMediaType") {}

MimeMediaType::~MimeMediaType() = default;

// The texts and parameters are cleared first, so a text with no leading token, such as ";
// charset=x", ends with both enums at 0 (Null).
void MimeMediaType::Parse() {
  ClearModified();
  type_text_ = MimeString();
  subtype_text_ = MimeString();
  params_.Clear();
  MimeTspecialTokenizer tok(text_);
  int32_t kind = tok.Next();
  while (kind == kTokenComment) kind = tok.Next();
  if (kind == kTokenToken) {
    type_text_ = tok.Token();
    kind = tok.Next();
    while (kind == kTokenComment) kind = tok.Next();
    // Without a slash the tokenizer is rewound to the start of the token just read, so the
    // parameter parse begins there. For "text; a=b" the type is "text", the subtype stays empty
    // and the parameters start at ";".
    if (tok.IsSpecial('/')) {
      kind = tok.Next();
      while (kind == kTokenComment) kind = tok.Next();
      if (kind == kTokenToken) subtype_text_ = tok.Token();
      else tok.SetPosition(tok.TokenStart());
    } else {
      tok.SetPosition(tok.TokenStart());
    }
  } else {
    tok.SetPosition(tok.TokenStart());
  }
  // For "text/plain; charset=us-ascii" the tokenizer stands right after "plain", so the parameter
  // list parses "; charset=us-ascii".
  params_.ParseFrom(text_, tok.Position(), this);
  type_ = TypeTextToEnum(type_text_);
  subtype_ = SubtypeTextToEnum(subtype_text_);
}

void MimeMediaType::Assemble() {
  // An unmodified node keeps its parsed text byte for byte, comments included.
  if (!IsModified()) return;
  MimeString out;
  // If either name is empty, the whole text becomes empty, parameters included.
  if (!type_text_.IsEmpty() && !subtype_text_.IsEmpty()) {
    out = type_text_;
    out += "/";
    out += subtype_text_;
    params_.AppendAssembled(&out);
  }
  text_ = out;
  ClearModified();
}

MimeMediaType* MimeMediaType::Clone() const {
  // The clone has no parent, and its parameter list is copied with the clone passed in, not this
  // node.
  auto* copy = new MimeMediaType(text_, nullptr);
  copy->CopyStateFrom(*this);
  copy->type_ = type_;
  copy->subtype_ = subtype_;
  copy->type_text_ = type_text_;
  copy->subtype_text_ = subtype_text_;
  copy->params_.CopyFrom(params_, copy);
  return copy;
}

void MimeMediaType::CreateBoundary(int level) { SetBoundary(NewBoundary(level)); }

MimeString MimeMediaType::TypeEnumToText(int32_t type) const {
  // Any value outside the table, negative or past kMimeTypeModel, is written as "unknown";
  // SetType(42) therefore stores 42 with the text "unknown".
  if (type < 0 || static_cast<size_t>(type) >= std::size(kTypeTexts)) type = kMimeTypeUnknown;
  return kTypeTexts[type];
}

int32_t MimeMediaType::TypeTextToEnum(const MimeString& text) const { return LookUp(kTypeTexts, text); }

MimeString MimeMediaType::SubtypeEnumToText(int32_t subtype) const {
  if (subtype < 0 || static_cast<size_t>(subtype) >= std::size(kSubtypeTexts)) subtype = kMimeSubtypeUnknown;
  return kSubtypeTexts[subtype];
}

int32_t MimeMediaType::SubtypeTextToEnum(const MimeString& text) const {
  return LookUp(kSubtypeTexts, text);
}

void MimeMediaType::SetType(int32_t type) {
  type_ = type;
  type_text_ = TypeEnumToText(type);
  SetModified();
}

void MimeMediaType::SetTypeText(const MimeString& text) {
  type_text_ = text;
  type_ = TypeTextToEnum(text);
  SetModified();
}

void MimeMediaType::SetSubtype(int32_t subtype) {
  subtype_ = subtype;
  subtype_text_ = SubtypeEnumToText(subtype);
  SetModified();
}

void MimeMediaType::SetSubtypeText(const MimeString& text) {
  subtype_text_ = text;
  subtype_ = SubtypeTextToEnum(text);
  SetModified();
}

// The value is looked up afresh on each call, so a parameter parsed or appended since the last
// call is seen. With no "boundary" parameter the cache becomes empty.
const MimeString& MimeMediaType::Boundary() const {
  const MimeParameter* p = params_.Find("boundary");
  boundary_ = p ? p->Value() : MimeString();
  return boundary_;
}

void MimeMediaType::SetBoundary(const MimeString& boundary) {
  boundary_ = boundary;
  params_.SetValue("boundary", "boundary", boundary, this);
  SetModified();
}

// Refreshed on every call, like Boundary().
const MimeString& MimeMediaType::Name() const {
  name_ = params_.JoinedValue("name");
  return name_;
}

void MimeMediaType::SetName(const MimeString& name) {
  name_ = name;
  params_.SetValue("name", "name", name, this);
  SetModified();
}

// The list owns the parameter from here on, and the modified mark makes the next Assemble() write
// it out.
void MimeMediaType::AppendParameter(MimeParameter* parameter) {
  params_.Append(parameter, this);
  SetModified();
}

}  // namespace stz::mime
