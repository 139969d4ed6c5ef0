// Recognition of S/MIME content: the CMS kind of a body, and the S/MIME kind
// of a message from its MIME headers. Reentrant; never throws.
#pragma once

#include <cstdint>

#include "mime/entity.h"
#include "mime/mime_string.h"

// Content kinds told by QSM_AnalyseContent.
constexpr int32_t kQsmNotSmime = 0;
constexpr int32_t kQsmMultipartSigned = 1;
constexpr int32_t kQsmEnveloped = 2;
constexpr int32_t kQsmOpaqueSigned = 4;
constexpr int32_t kQsmCertsOnly = 8;
constexpr int32_t kQsmForEngine = 16;
constexpr int32_t kQsmNoContentType = 32;
constexpr int32_t kQsmMalformed = -1;

// Decodes the message's body (by its transfer encoding) as a CMS message:
// a signed message must verify, an enveloped one must name a certificate of
// the "My" stores as a recipient. *message_type receives the outer type
// (2 signed, 3 enveloped, ...) once the body parses. FALSE when neither "My"
// store exists or the body does not pass.
bool QSM_GetFlags(const stz::mime::MimeEntity& message, uint32_t* message_type);

// The S/MIME kind of the message text (kQsm* above).
int32_t QSM_AnalyseContent(const stz::mime::MimeString& text);
