// The search of a received message for its protected content: an S/MIME
// blob or the engine's transport container, also inside a TNEF part. One
// thread at a time, like the MIME trees.
#pragma once

#include <cstdint>
#include <optional>

#include "mime/entity.h"
#include "mime/mime_string.h"

namespace stz::pipeline {

inline constexpr char kSmimeFileName[] = "smime.p7m";

// The protected content of a received message, for the inbox processing:
// an application part named kSmimeFileName or engine::kContainerFileName,
// by its Content-Disposition filename, else its Content-Type name, in any
// case, decoded by its transfer encoding; or the
// first file of an application/ms-tnef part that the engine recognises
// (CheckTnef). Every part of a multipart is searched; a later find replaces
// an earlier one in *out. Returns 1 when `entity` itself was taken by its
// file name, else 0 (*out may still have been set further down). Throws
// only MIME library exceptions and std::bad_alloc.
int32_t p7m_from_msg(uint64_t engine, const mime::MimeEntity& entity, std::optional<mime::MimeString>* out);

// For an application/ms-tnef entity: the first file of its TNEF stream
// that MHA_smime_info of the engine takes, into *out; true when found.
bool CheckTnef(uint64_t engine, const mime::MimeEntity& entity, std::optional<mime::MimeString>* out);

}  // namespace stz::pipeline
