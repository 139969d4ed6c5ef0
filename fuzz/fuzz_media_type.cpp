// Parses any bytes as a Content-Type and as a Content-Disposition; both
// written back from their parts must read back to the same type and
// parameter count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/disposition_type.h"
#include "mime/media_type.h"

using namespace stz::mime;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString text = MimeString::Borrow(reinterpret_cast<const char*>(data), size);

  MimeMediaType type(text, nullptr);
  type.Parse();
  (void)type.Boundary();
  (void)type.Name();
  // Every parameter is marked modified, so Assemble writes each one back from its parts.
  for (size_t i = 0; i < type.ParameterCount(); ++i) type.ParameterAt(i).SetModified();
  type.Assemble();
  // The round trip is required only when both type and subtype were read; other inputs need only
  // not crash.
  if (!type.TypeText().IsEmpty() && !type.SubtypeText().IsEmpty()) {
    MimeMediaType back(type.AsString(), nullptr);
    back.Parse();
    // Aborts when the rewritten text reads back to another type, subtype or parameter count.
    if (!(back.TypeText() == type.TypeText()) || !(back.SubtypeText() == type.SubtypeText()) ||
        back.ParameterCount() != type.ParameterCount())
      abort();
  }

  MimeDispositionType disposition(text, nullptr);
  disposition.Parse();
  (void)disposition.FileName();
  for (size_t i = 0; i < disposition.ParameterCount(); ++i) disposition.ParameterAt(i).SetModified();
  disposition.Assemble();
  // The same check for the disposition, run only when a disposition word was read; it compares the
  // Disposition() value rather than its text, along with the parameter count.
  if (!disposition.DispositionText().IsEmpty()) {
    MimeDispositionType back(disposition.AsString(), nullptr);
    back.Parse();
    if (back.Disposition() != disposition.Disposition() ||
        back.ParameterCount() != disposition.ParameterCount())
      abort();
  }
  return 0;
}
