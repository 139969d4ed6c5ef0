// MimeUudecoder: finds a uuencoded file in a text and decodes it. Holds the
// file name, the mode and the decoded bytes of the last Decode. Not
// thread-safe; one decoder per thread.
#pragma once

#include <cstdint>

#include "mime/mime_string.h"

namespace stz::mime {

class MimeUudecoder {
 public:
  static constexpr size_t kMaxFileName = 255;
  static constexpr uint32_t kDefaultMode = 0644;

  // Looks for "begin <octal mode> <name>" at the start of the text or of a
  // line and decodes the lines after it up to a line of count 0. Returns 0
  // when "end" follows, else -1 (what was decoded is kept).
  int Decode(const MimeString& text);

  const MimeString& FileName() const { return file_name_; }
  uint32_t Mode() const { return mode_; }
  const MimeString& Bytes() const { return bytes_; }

 private:
  MimeString file_name_;
  uint32_t mode_ = kDefaultMode;
  MimeString bytes_;
};

}  // namespace stz::mime
