/*
 * Classifies a message as one of the kQsm* S/MIME kinds and probes the CMS type of a body.
 * QSM_AnalyseContent parses the text, and AnalyseParsed decides from the Content-Type: first the
 * type and subtype, then the smime-type or protocol and micalg parameters, then the extension of
 * the type's name or the disposition's file name. Where these do not settle the kind, CmsProbe
 * calls QSM_GetFlags. That function decodes the body and needs a "My" store to verify a signed
 * body or to find the recipient of an enveloped one. Exceptions become kQsmMalformed or false.
 */
#include "smime/content_analysis.h"

#include <string>

#include "mime/disposition_type.h"
#include "mime/field.h"
#include "mime/headers.h"
#include "mime/media_type.h"
#include "mime/message.h"
#include "mime/parameter.h"
#include "platform/crypto/cms.h"
#include "platform/crypto/cert_store.h"
#include "smime/qsm_log.h"
#include "smime/qsm_mime.h"
#include "smime/system_stores.h"
#include "zudovi/trace_scope.h"

using stz::mime::MimeMediaType;
using stz::mime::MimeString;
using stz::smime::QsmError;
using stz::smime::QsmTrace;

namespace {

bool NoCase(const std::string& a, const char* b) { return MimeString(a).EqualsNoCase(b); }

// The kind that a file name's extension tells; 0 when it tells nothing.
// "p7m" needs a look at the body, told by needs_probe.
int32_t KindOfExtension(const MimeString& file_name, bool* decided, bool* needs_probe) {
  // The extension is the text after the last dot, so "smime.p7m" gives "p7m"; the comparisons
  // below ignore case.
  std::string ext = stz::smime::Extension(file_name);
  *decided = true;
  // decided stays true for p7m, so a caller must look at needs_probe before trusting the returned
  // 0.
  if (NoCase(ext, "p7m")) {
    *needs_probe = true;
    return 0;
  }
  if (NoCase(ext, "p7c")) return kQsmCertsOnly;
  if (NoCase(ext, "p7s")) return kQsmMalformed;
  if (NoCase(ext, "qnt")) return kQsmForEngine;
  *decided = false;
  return kQsmNotSmime;
}

int32_t CmsProbe(const stz::mime::MimeMessage& message) {
  uint32_t type = 0;
  // A body that fails QSM_GetFlags is malformed even if its outer type parsed, since a signed body
  // must verify and an enveloped one must name a recipient in the My stores.
  if (!QSM_GetFlags(message, &type)) return kQsmMalformed;
  if (type == stz::crypto::kCmsSigned) return kQsmOpaqueSigned;
  if (type == stz::crypto::kCmsEnveloped) return kQsmEnveloped;
  // Any CMS type other than signed or enveloped is also malformed.
  return kQsmMalformed;
}

// The name of the Content-Type, then the file name of the
// Content-Disposition; *decided false when neither tells anything.
int32_t KindOfNames(const stz::mime::MimeMessage& message, const MimeMediaType& type, bool* decided) {
  bool probe = false;
  int32_t kind = KindOfExtension(type.Name(), decided, &probe);
  // The Content-Type name takes precedence; the disposition file name is read only when the name
  // decides nothing, e.g. name "body.txt" with filename "smime.p7s" gives kQsmMalformed.
  if (!*decided) {
    const stz::mime::MimeField* cd = message.Headers().FindField("content-disposition");
    auto* disposition = cd ? dynamic_cast<const stz::mime::MimeDispositionType*>(cd->FieldBody()) : nullptr;
    if (disposition) kind = KindOfExtension(disposition->FileName(), decided, &probe);
  }
  // When either lookup asked for a probe, the body decides, whatever kind was returned.
  return probe ? CmsProbe(message) : kind;
}

int32_t AnalyseParsed(const stz::mime::MimeMessage& message) {
  const stz::mime::MimeField* field = message.Headers().FindField("content-type");
  auto* type = field ? dynamic_cast<const MimeMediaType*>(field->FieldBody()) : nullptr;
  if (!type) {
    QsmError("No content type");
    return kQsmNoContentType;
  }
  const std::string type_text = type->TypeText().ToStdString();
  const std::string subtype_text = type->SubtypeText().ToStdString();
  // Unknown and absent types are treated as not S/MIME rather than malformed.
  if (type->Type() == stz::mime::kMimeTypeUnknown || type->Type() == stz::mime::kMimeTypeNull) {
    QsmTrace("Unknown content type");
    return kQsmNotSmime;
  }
  const bool application = type->Type() == stz::mime::kMimeTypeApplication;
  const bool multipart = type->Type() == stz::mime::kMimeTypeMultipart;
  if (!application && !multipart) {
    QsmTrace("No S/MIME can be of type %s", type_text.c_str());
    QsmTrace("No S/MIME can have content type %s/%s", type_text.c_str(), subtype_text.c_str());
    return kQsmNotSmime;
  }
  if (type->Subtype() == stz::mime::kMimeSubtypeUnknown || type->Subtype() == stz::mime::kMimeSubtypeNull) {
    QsmTrace("Unknown content subtype");
    return kQsmNotSmime;
  }
  // Used when a subtype appears under the wrong top-level type, e.g. multipart/pkcs7-mime.
  auto wrong_pair = [&] {
    QsmError("%s type cannot have %s subtype", type_text.c_str(), subtype_text.c_str());
    return kQsmMalformed;
  };
  switch (type->Subtype()) {
    case stz::mime::kMimeSubtypeOctetStream: {
      if (!application) return wrong_pair();
      bool decided = false;
      // For octet-stream the names alone decide; when they tell nothing, the result is
      // kQsmNotSmime because decided is not consulted here.
      return KindOfNames(message, *type, &decided);
    }
    case stz::mime::kMimeSubtypePkcs7Mime:
    case stz::mime::kMimeSubtypeXPkcs7Mime: {
      if (!application) return wrong_pair();
      // The first smime-type parameter with one of the three known values wins; unknown values are
      // skipped and later parameters are still examined.
      for (size_t i = 0; i < type->ParameterCount(); ++i) {
        const auto& p = type->ParameterAt(i);
        if (!p.Attribute().EqualsNoCase("smime-type")) continue;
        if (p.Value().EqualsNoCase("enveloped-data")) return kQsmEnveloped;
        if (p.Value().EqualsNoCase("signed-data")) return kQsmOpaqueSigned;
        if (p.Value().EqualsNoCase("certs-only")) return kQsmCertsOnly;
      }
      bool decided = false;
      int32_t kind = KindOfNames(message, *type, &decided);
      // Without a decisive parameter or name, the body is probed, so an unlabelled pkcs7-mime part
      // relies on its CMS content.
      return decided ? kind : CmsProbe(message);
    }
    case stz::mime::kMimeSubtypeSigned: {
      if (!multipart) return wrong_pair();
      bool protocol = false, micalg = false;
      // Both parameters must appear, in any order; a protocol with another value makes the message
      // malformed at once.
      for (size_t i = 0; i < type->ParameterCount(); ++i) {
        const auto& p = type->ParameterAt(i);
        if (p.Attribute().EqualsNoCase("protocol")) {
          if (!p.Value().EqualsNoCase("application/pkcs7-signature") &&
              !p.Value().EqualsNoCase("application/x-pkcs7-signature")) {
            QsmError("Bad protocol value");
            return kQsmMalformed;
          }
          protocol = true;
        } else if (p.Attribute().EqualsNoCase("micalg")) {
          micalg = true;
        }
        if (protocol && micalg) return kQsmMultipartSigned;
      }
      // A multipart/signed message missing either parameter is passed to the engine rather than
      // rejected.
      return kQsmForEngine;
    }
    default:
      QsmTrace("No S/MIME can have content type %s/%s", type_text.c_str(), subtype_text.c_str());
      return kQsmNotSmime;
  }
}

}  // namespace

bool QSM_GetFlags(const stz::mime::MimeEntity& message, uint32_t* message_type) {
  int32_t result = 0;
  stz::TraceScope scope("QSM_GetFlags", &result);
  try {
    std::string body = stz::smime::DecodedBody(message);
    // The My stores are opened before the body is probed, so without them even a parseable body
    // returns false.
    stz::smime::SystemStores stores = stz::smime::OpenSystemStores(stz::crypto::kStoreMy);
    if (!stores.any()) return false;
    uint32_t type = 0;
    if (!stz::crypto::ProbeMessageType(body, &type)) return false;
    *message_type = type;
    if (type == stz::crypto::kCmsSigned) {
      stz::crypto::Certificate signer;
      result = stz::crypto::VerifyAttached(body, nullptr, &signer);
    } else if (type == stz::crypto::kCmsEnveloped) {
      stz::crypto::Certificate recipient;
      result = stz::crypto::FindRecipient(body, stores.All(), &recipient);
    } else {
      // Other CMS types count as passing once they parse.
      result = 1;
    }
    return result != 0;
  } catch (...) {
    return false;
  }
}

int32_t QSM_AnalyseContent(const MimeString& text) {
  // Starts as kQsmMalformed, so the trace scope reports that value if parsing throws.
  int32_t result = kQsmMalformed;
  stz::TraceScope scope("QSM_AnalyseContent", &result);
  try {
    auto message = stz::smime::ParseMessage(text);
    result = AnalyseParsed(*message);
  } catch (...) {
    result = kQsmMalformed;
  }
  return result;
}
