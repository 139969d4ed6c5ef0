// Reads any bytes as a TNEF stream, and as the MAPI property block of an
// attachment. Nothing may crash or read out of bounds, and a stream not read
// to its end must always be passed on whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pipeline/tnef_properties.h"
#include "pipeline/tnef_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const stz::pipeline::TnefContents contents = stz::pipeline::ReadTnef(bytes);
  if (!contents.read_to_end && !contents.pass_stream) std::abort();
  size_t total = 0;
  for (const auto& file : contents.attachments) total += file.data.size();
  if (total > size) std::abort();

  const stz::pipeline::AttachmentProperties properties = stz::pipeline::ReadAttachmentProperties(bytes);
  if (properties.data && properties.data->size() > size) std::abort();
  return 0;
}
