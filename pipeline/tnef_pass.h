// The files of an application/ms-tnef part handed to the engine's encoding
// session as ordinary attachments. One thread per engine handle.
#pragma once

#include <cstdint>
#include <string_view>

namespace stz::pipeline {

// One MHD_ATTACHMENT item per file of the stream, in stream order, then the
// stream itself under kTnefStreamName when the reader could not vouch for
// having taken everything out (TnefContents::pass_stream). 0, or
// kStatusRefused when the engine refused an item (reported).
int32_t PassAttachmentsFromTnef(uint64_t engine, std::string_view stream);

}  // namespace stz::pipeline
